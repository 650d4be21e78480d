// Media playback on QMediaPlayer.
#include "window/media_output.h"

#include <QMediaPlayer>

QtMediaOutput::QtMediaOutput() = default;

QtMediaOutput::~QtMediaOutput()
{
    delete m_player;
}

void QtMediaOutput::play(const QUrl& file)
{
    if (!m_player)
        m_player = new QMediaPlayer;
    // Without a multimedia service (no back end, no sound device) the player is unavailable: stay quiet.
    if (!m_player->isAvailable())
        return;
    m_player->setMedia(QMediaContent(file));
    m_player->play();
}

void QtMediaOutput::stop()
{
    if (m_player)
        m_player->stop();
}
