// The silent clock and the Qt Multimedia sound output with its fall-back to the clock.
#include "window/audio_data_output.h"

#include <QAudioDeviceInfo>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QLoggingCategory>

#include <algorithm>
#include <cmath>

// Keeps the time of a song, with sound or without. QtMusicOutput::start tries startDevice and,
// when that answers false, starts its silent clock instead. Whether m_audio is set tells which of
// the two is in charge: positionMs and isPlaying ask the device while it is held and the clock
// otherwise. If the device stops with an error, deviceStateChanged drops it and lets the clock
// continue from the same position.
Q_LOGGING_CATEGORY(musicOutputLog, "quenmar.music", QtInfoMsg)

// --- SilentClockOutput ------------------------------------------------------------------------------------------
void SilentClockOutput::start(const DecodedAudio& audio)
{
    resumeAt(0, audio.durationMs());
}

void SilentClockOutput::resumeAt(qint64 positionMs, qint64 durationMs)
{
    m_offsetMs = positionMs;
    m_durationMs = durationMs;
    m_running = true;
    m_clock.start();
}

void SilentClockOutput::stop()
{
    m_running = false;
    m_offsetMs = 0;
}

qint64 SilentClockOutput::positionMs() const
{
    if (!m_running)
        return m_offsetMs;
    // Resumed at 30000 ms with 500 ms elapsed, this gives 30500; the cap holds the position at the
    // song's length once it has passed.
    return std::min(m_offsetMs + m_clock.elapsed(), m_durationMs);
}

bool SilentClockOutput::isPlaying() const
{
    return m_running && m_offsetMs + m_clock.elapsed() < m_durationMs;
}

// --- QtMusicOutput ----------------------------------------------------------------------------------------------
QtMusicOutput::QtMusicOutput() = default;

QtMusicOutput::~QtMusicOutput()
{
    stop();
}

void QtMusicOutput::start(const DecodedAudio& audio)
{
    // The old playback must end first: QBuffer refuses a new array while it is open, and the old
    // device would still be reading m_pcm.
    stop();
    m_durationMs = audio.durationMs();
    if (!startDevice(audio)) {
        qCInfo(musicOutputLog) << "no sound device; the music plays silently";
        m_clock.start(audio);
    }
}

bool QtMusicOutput::startDevice(const DecodedAudio& audio)
{
    const QAudioDeviceInfo device = QAudioDeviceInfo::defaultOutputDevice();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(audio.sampleRate);
    format.setChannelCount(1);
    format.setSampleSize(16);
    format.setSampleType(QAudioFormat::SignedInt);
    format.setByteOrder(QAudioFormat::LittleEndian);
    format.setCodec(QStringLiteral("audio/pcm"));
    if (!device.isFormatSupported(format))
        return false;

    m_pcm.resize(int(audio.samples.size() * sizeof(qint16)));
    auto* pcm = reinterpret_cast<qint16*>(m_pcm.data());
    // Clamping comes before scaling because decoded samples can exceed full scale and would
    // overflow 16 bits: 1.2 becomes 32767, while 0.5 becomes 16384.
    for (std::size_t i = 0; i < audio.samples.size(); ++i)
        pcm[i] = qint16(std::lround(std::clamp(audio.samples[i], -1.0F, 1.0F) * 32767.0F));
    // The buffer keeps a pointer to m_pcm rather than a copy, so the array must stay unchanged
    // while the device reads from it.
    m_buffer.setBuffer(&m_pcm);
    if (!m_buffer.open(QIODevice::ReadOnly))
        return false;

    m_audio = std::make_unique<QAudioOutput>(device, format);
    m_audio->start(&m_buffer);
    if (m_audio->state() == QAudio::StoppedState || m_audio->error() != QAudio::NoError) {
        m_audio.reset();
        m_buffer.close();
        m_pcm.clear();
        return false;
    }
    // Watched only once it plays, so a failed start is handled above and only a later failure below.
    QObject::connect(m_audio.get(), &QAudioOutput::stateChanged, m_audio.get(), [this] { deviceStateChanged(); });
    return true;
}

void QtMusicOutput::deviceStateChanged()
{
    // An ordinary stop arrives here without an error and is ignored, as are changes to any state
    // other than stopped.
    if (!m_audio || m_audio->state() != QAudio::StoppedState || m_audio->error() == QAudio::NoError)
        return;
    // The device failed in the middle of the song: the clock runs on from where the sound stopped.
    const qint64 reached = positionMs();
    qCInfo(musicOutputLog) << "sound device failed at" << reached << "ms; the music goes on silently";
    // This runs inside a signal of the same object, so deletion waits for the event loop.
    // Releasing the pointer also switches the queries to the clock, which is why the position is
    // read beforehand.
    m_audio.release()->deleteLater();
    m_buffer.close();
    m_clock.resumeAt(reached, m_durationMs);
}

void QtMusicOutput::stop()
{
    if (m_audio) {
        // The device stops before its buffer is closed and its samples are cleared, since it reads
        // from both.
        m_audio->stop();
        m_audio.reset();
    }
    m_buffer.close();
    m_pcm.clear();
    m_clock.stop();
}

qint64 QtMusicOutput::positionMs() const
{
    if (m_audio)
        return std::min(m_audio->processedUSecs() / 1000, m_durationMs);
    return m_clock.positionMs();
}

bool QtMusicOutput::isPlaying() const
{
    if (!m_audio)
        return m_clock.isPlaying();
    const QAudio::State state = m_audio->state();
    // Idle alone does not mean the end, because a device that is short of data is idle too; the
    // buffer must also be used up.
    if (state == QAudio::StoppedState)
        return false;
    // Idle after the last byte was handed over: the song has ended.
    return !(state == QAudio::IdleState && m_buffer.atEnd());
}
