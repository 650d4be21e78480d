// The music spectrum source: song, refresh timer, spectrum text and the page event.
#include "window/audio_data.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

// Paces the spectrum of one song to a single page. setSource decodes and stores the song,
// playMusic hands it to the output and starts the timer, and each timeout runs refreshDatas, which
// asks the output for the position, analyses the samples there and passes the JSON text to the
// sender. The output's position, not the number of ticks, decides the place in the song, so a late
// tick skips ahead instead of falling behind. playMusic does nothing until setSource has succeeded
// once.
QString musicPageKey(const QString& loadPath)
{
    const QUrl address(loadPath, QUrl::TolerantMode);
    QString origin;
    if (address.isValid() && !address.host().isEmpty()) {
        origin = address.scheme() + QStringLiteral("://") + address.host();
        // port() is -1 when the address names no port, so a default port is not spelled out in the
        // key.
        if (address.port() != -1)
            origin += QLatin1Char(':') + QString::number(address.port());
    }
    return origin + QLatin1String(music_texts::musicPagePath);
}

AudioData::AudioData(QString pageKey, Sender sender, std::unique_ptr<MusicOutput> output)
    : QObject(nullptr)
    , m_pageKey(std::move(pageKey))
    , m_sender(std::move(sender))
    , m_output(output ? std::move(output) : std::make_unique<QtMusicOutput>())
{
    m_timer.setInterval(kRefreshIntervalMs);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &AudioData::refreshDatas);
}

AudioData::~AudioData()
{
    m_timer.stop();
    m_output->stop();
}

bool AudioData::setSource(const QString& source)
{
    DecodedAudio song;
    QString error;
    // Decoding fills a local song first, so a failure leaves the current song, its position and
    // its playback untouched.
    if (!decodeAudioFile(source, song, &error)) {
        qDebug().noquote() << "file open failed" << error;
        return false;
    }
    m_timer.stop();
    m_output->stop();
    m_song = std::move(song);
    m_position = 0;
    setPlaying(false);
    return true;
}

void AudioData::playMusic()
{
    if (m_song.isEmpty()) {
        qDebug() << "no song to play";
        return;
    }
    m_output->start(m_song);
    m_position = 0;
    m_timer.start();
    setPlaying(true);
}

void AudioData::refreshDatas()
{
    if (!m_output->isPlaying()) {
        // The song has ended: nothing more to send, and the timer has no more work.
        m_timer.stop();
        setPlaying(false);
        return;
    }
    m_position = int(m_output->positionMs());
    emit positionChanged();

    // At 1000 ms in a 44100 Hz song the window starts at sample 44100 and covers 512 samples,
    // about 11.6 ms.
    m_spectrum = m_analyzer.analyse(m_song.samples.data(), m_song.samples.size(), m_song.sampleAt(m_position));
    emit amplitudeChanged();
    emit pcmDataChanged();

    if (m_sender)
        m_sender(m_pageKey, pcmData());
}

QString AudioData::pcmData() const
{
    // Before the first tick m_spectrum is zero-filled, so the text then holds 257 zeros.
    QJsonArray data;
    for (const int level : m_spectrum)
        data.append(level);
    return QString::fromUtf8(QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Indented));
}

void AudioData::setPlaying(bool playing)
{
    if (m_isPlaying == playing)
        return;
    m_isPlaying = playing;
    emit isPlayingChanged();
}
