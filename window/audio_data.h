// The music spectrum source: plays one song and, every 20 ms while it plays, sends the music lighting page
// the song's current spectrum as "OnRGBMusicData".
#pragma once

#include "window/audio_data_decoder.h"
#include "window/audio_data_output.h"
#include "window/audio_data_spectrum.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

// Texts and names the page and the application folder see.
namespace music_texts {
inline constexpr char rgbMusicPlaySuccess[] = "RGBMusicPlay success";
inline constexpr char rgbMusicPlayFailed[] = "RGBMusicPlay failed: file open failed";
// The song of "RGBMusicPlay", in the application folder.
inline constexpr char songFile[] = "ttd.mp3";
// The page that hears the spectrum: this path on the host of the edition's page address.
inline constexpr char musicPagePath[] = "/local/device/WKZ-350RGB/setting.html";
} // namespace music_texts

// The page key of the music lighting page for the edition's page address ("LoadPath"): its scheme, host and
// port followed by the music page's path, e.g. http://client.example/local/device/WKZ-350RGB/setting.html.
QString musicPageKey(const QString& loadPath);

class AudioData : public QObject {
    Q_OBJECT
public:
    // Delivers the page event "OnRGBMusicData" with the spectrum text to the browsers filed under pageKey.
    using Sender = std::function<void(const QString& pageKey, const QString& text)>;
    static constexpr int kRefreshIntervalMs = 20;

    // `output` null: the default sound device, or the silent clock when none opens.
    AudioData(QString pageKey, Sender sender, std::unique_ptr<MusicOutput> output = nullptr);
    ~AudioData() override;

    // Opens and decodes the song; what played before stops. False when the file cannot be opened or holds
    // no sound: the debug line "file open failed" with the reason, and nothing else changes.
    bool setSource(const QString& source);
    // Plays the song from its start and starts the refresh timer. Without a song nothing happens.
    void playMusic();

    // {"data":[257 levels]} in Qt's indented JSON layout; the scale is SpectrumAnalyzer's.
    QString pcmData() const;
    int position() const { return m_position; }
    bool isPlaying() const { return m_isPlaying; }
    bool isRefreshing() const { return m_timer.isActive(); }
    const QString& pageKey() const { return m_pageKey; }

signals:
    void amplitudeChanged();
    void positionChanged();
    void isPlayingChanged();
    void pcmDataChanged();

public slots:
    // One tick: while the song plays, read the position, take the spectrum there and send it to the page;
    // once it has ended, stop the timer.
    void refreshDatas();

private:
    void setPlaying(bool playing);

    QString m_pageKey;
    Sender m_sender;
    std::unique_ptr<MusicOutput> m_output;
    QTimer m_timer;
    SpectrumAnalyzer m_analyzer;
    DecodedAudio m_song;
    SpectrumAnalyzer::Spectrum m_spectrum{};
    int m_position = 0;
    bool m_isPlaying = false;
};
