// Where the music goes while the spectrum follows it: the sound device, or a silent clock when none opens.
#pragma once

#include "window/audio_data_decoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QElapsedTimer>

#include <memory>

class QAudioOutput;

// Plays one song and tells how far it got.
class MusicOutput {
public:
    virtual ~MusicOutput() = default;
    // Plays the song from its start, replacing whatever played before.
    virtual void start(const DecodedAudio& audio) = 0;
    virtual void stop() = 0;
    // Milliseconds of the song played so far.
    virtual qint64 positionMs() const = 0;
    // True from start until the song has played to its end (or stop).
    virtual bool isPlaying() const = 0;
};

// Plays nothing: the position is the time since start, and the song ends when its length has passed.
class SilentClockOutput : public MusicOutput {
public:
    void start(const DecodedAudio& audio) override;
    void stop() override;
    qint64 positionMs() const override;
    bool isPlaying() const override;

    // Runs on from the given position (the sound device went away in the middle of the song).
    void resumeAt(qint64 positionMs, qint64 durationMs);

private:
    QElapsedTimer m_clock;
    qint64 m_offsetMs = 0;
    qint64 m_durationMs = 0;
    bool m_running = false;
};

// The default sound device through Qt Multimedia, as 16-bit mono PCM at the song's rate. When no device is
// there, the format is refused or the device fails to open, the silent clock keeps time instead, so the
// lighting follows the song all the same; a device that fails in the middle hands over to the clock at the
// position reached.
class QtMusicOutput : public MusicOutput {
public:
    QtMusicOutput();
    ~QtMusicOutput() override;
    void start(const DecodedAudio& audio) override;
    void stop() override;
    qint64 positionMs() const override;
    bool isPlaying() const override;

private:
    bool startDevice(const DecodedAudio& audio);
    void deviceStateChanged();

    std::unique_ptr<QAudioOutput> m_audio;
    QByteArray m_pcm;
    QBuffer m_buffer;
    qint64 m_durationMs = 0;
    SilentClockOutput m_clock;
};
