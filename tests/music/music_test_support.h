// Songs written on the fly, a sound output whose clock the test moves, and a sender that records events.
#pragma once

#include "window/audio_data.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace music_test {

constexpr double kPi = 3.14159265358979323846;

// `seconds` of a sine of the given frequency and amplitude.
inline std::vector<float> sine(double frequency, int sampleRate, double seconds, double amplitude = 1.0)
{
    std::vector<float> samples(std::size_t(seconds * sampleRate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(amplitude * std::sin(2.0 * kPi * frequency * double(i) / sampleRate));
    return samples;
}

// Writes interleaved frames of `channels` channels; the format is WAV (16-bit) unless given.
inline bool writeSong(const QString& path, const std::vector<float>& interleaved, int sampleRate, int channels = 1,
                      int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = sf_count_t(interleaved.size()) / channels;
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// A sound output whose position the test sets; it plays until the position reaches the song's length.
struct ManualClock {
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    int starts = 0;
    bool stopped = false;
};

class ManualOutput : public MusicOutput {
public:
    explicit ManualOutput(std::shared_ptr<ManualClock> clock) : m_clock(std::move(clock)) {}
    void start(const DecodedAudio& audio) override
    {
        m_clock->durationMs = audio.durationMs();
        m_clock->positionMs = 0;
        m_clock->stopped = false;
        ++m_clock->starts;
    }
    void stop() override { m_clock->stopped = true; }
    qint64 positionMs() const override { return m_clock->positionMs; }
    bool isPlaying() const override
    {
        return m_clock->starts > 0 && !m_clock->stopped && m_clock->positionMs < m_clock->durationMs;
    }

private:
    std::shared_ptr<ManualClock> m_clock;
};

// One "OnRGBMusicData" as the sender got it.
struct MusicEvent {
    QString pageKey;
    QString text;

    QJsonArray data() const
    {
        return QJsonDocument::fromJson(text.toUtf8()).object().value(QStringLiteral("data")).toArray();
    }
    int peakBin() const
    {
        const QJsonArray levels = data();
        int peak = 0;
        for (int k = 1; k < levels.size(); ++k) {
            if (levels[k].toInt() > levels[peak].toInt())
                peak = k;
        }
        return peak;
    }
};

struct RecordingSender {
    std::vector<MusicEvent> events;
    AudioData::Sender sender()
    {
        return [this](const QString& pageKey, const QString& text) { events.push_back({pageKey, text}); };
    }
};

} // namespace music_test
