// Playback of sounds and music files for the page.
#pragma once

#include <QUrl>

class QMediaPlayer;

class MediaOutput {
public:
    virtual ~MediaOutput() = default;
    // Replaces what is playing by the file and plays it. A missing file or no sound device: nothing happens.
    virtual void play(const QUrl& file) = 0;
    // Stops playback, when a player was ever made.
    virtual void stop() = 0;
};

// One QMediaPlayer, made on the first play and reused afterwards. Its errors are not reported to anybody.
class QtMediaOutput : public MediaOutput {
public:
    QtMediaOutput();
    ~QtMediaOutput() override;
    void play(const QUrl& file) override;
    void stop() override;
    QMediaPlayer* player() const { return m_player; }

private:
    QMediaPlayer* m_player = nullptr;
};
