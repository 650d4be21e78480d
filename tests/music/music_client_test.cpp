// The real client under Xvfb: a page opens the music page under its fixed address, which plays "ttd.mp3" and
// hears the spectrum until the song ends; the main page hears none of it.
#include "tests/music/music_test_support.h"
#include "tests/support/client_process.h"

#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

namespace {

using MusicClient = clienttest::ClientTest;

TEST_F(MusicClient, TheMusicPageHearsTheSongUntilItEnds)
{
    ASSERT_TRUE(packPages(TEST_PAGES_DIR));
    // A song of a second and a half.
    ASSERT_TRUE(music_test::writeSong(app("ttd.mp3"), music_test::sine(880.0, 44100, 1.5, 0.5), 44100, 1,
                                      SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));

    ASSERT_TRUE(start());
    const QJsonObject page = waitForRecord("e2e_music_page", 90000).object();
    ASSERT_FALSE(page.isEmpty()) << "the music page stored no record";
    EXPECT_EQ(page.value("reply").toObject().value("kind").toString(), "success");
    EXPECT_EQ(page.value("reply").toObject().value("text").toString(), "RGBMusicPlay success");
    // 50 events a second for 1.5 s; the timer of a busy machine may drop some, never add any.
    const int events = page.value("events").toInt();
    EXPECT_GE(events, 20);
    EXPECT_LE(events, 80);
    EXPECT_EQ(page.value("bad").toInt(), 0);
    EXPECT_LE(page.value("spanMs").toInt(), 3000);

    // The main page is not the music page: it heard nothing.
    QThread::msleep(700);
    const QJsonObject main = waitForRecord("e2e_music_main", 10000).object();
    ASSERT_FALSE(main.isEmpty());
    EXPECT_EQ(main.value("heard").toInt(), 0);
}

} // namespace
