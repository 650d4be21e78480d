// The music spectrum source: when it sends, what it sends, and that it stops when the song ends.
#include "tests/music/music_test_support.h"
#include "tests/window/window_fakes.h"
#include "window/audio_data.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace music_test;

namespace {
// Runs AudioData on real WAV files, mostly with an output whose position the test sets, so that
// the test decides which part of the song a tick analyses. In the fixture, a test loads the song,
// usually starts it, and then either ticks by hand through refreshDatas or lets the source's own
// timer run. What was sent is read back from RecordingSender, and the output's state from the
// shared ManualClock. The last two tests do without the fixture and depend on real time passing.
const QString kKey = QStringLiteral("http://pages.example/local/device/WKZ-350RGB/setting.html");
constexpr int kWaitMs = 3000;
} // namespace

TEST(MusicPageKey, TakesTheOriginOfThePageAddress)
{
    // The second address shows what is kept: the host is lowered to pages.example and port 8443
    // stays, while path, query and fragment go. An empty address leaves the bare path.
    const std::pair<const char*, const char*> cases[] = {
        {"http://client.quenmar.net/local/Brisvale/login.html",
         "http://client.quenmar.net/local/device/WKZ-350RGB/setting.html"},
        {"https://Pages.Example:8443/local/a/b.html?lang=en#top",
         "https://pages.example:8443/local/device/WKZ-350RGB/setting.html"},
        {"", "/local/device/WKZ-350RGB/setting.html"},
    };
    for (const auto& [loadPath, key] : cases)
        EXPECT_EQ(musicPageKey(loadPath).toStdString(), key) << loadPath;
}

class SpectrumSource : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Half a second of 1 kHz (bin 32 at 16 kHz), then half a second of 3 kHz (bin 96).
        std::vector<float> song = sine(1000.0, 16000, 0.5, 0.8);
        const std::vector<float> second = sine(3000.0, 16000, 0.5, 0.8);
        // The tones meet at 500 ms, so a position tells which peak to expect: 300 lies in the
        // first, 700 in the second.
        song.insert(song.end(), second.begin(), second.end());
        ASSERT_TRUE(writeSong(songPath(), song, 16000));
        source = std::make_unique<AudioData>(kKey, sender.sender(), std::make_unique<ManualOutput>(clock));
    }

    QString songPath() const { return QDir(dir.path()).filePath(QStringLiteral("song.wav")); }

    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RecordingSender sender;
    // Declared after sender and so destroyed before it: the callable the source holds points at
    // sender.
    std::unique_ptr<AudioData> source;
};

TEST_F(SpectrumSource, NothingIsSentBeforePlay)
{
    ASSERT_TRUE(source->setSource(songPath()));
    // qWait runs the event loop; at 50 ticks a second, a timer started by mistake would fire about
    // five times here.
    QTest::qWait(100);
    source->refreshDatas(); // a stray tick sends nothing either
    EXPECT_TRUE(sender.events.empty());
    EXPECT_FALSE(source->isRefreshing());
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SpectrumSource, EachTickSendsTheSpectrumAtThePlayPosition)
{
    ASSERT_TRUE(source->setSource(songPath()));
    QSignalSpy playing(source.get(), &AudioData::isPlayingChanged);
    QSignalSpy position(source.get(), &AudioData::positionChanged);
    QSignalSpy data(source.get(), &AudioData::pcmDataChanged);
    source->playMusic();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->isRefreshing());
    EXPECT_EQ(playing.count(), 1);

    struct Step {
        qint64 positionMs;
        int peakBin;
    };
    for (const Step& step : {Step{100, 32}, Step{300, 32}, Step{700, 96}, Step{950, 96}}) {
        clock->positionMs = step.positionMs;
        // Cleared so that the count and the first event below belong to this tick alone.
        sender.events.clear();
        source->refreshDatas();
        ASSERT_EQ(sender.events.size(), 1U) << step.positionMs;
        const MusicEvent& event = sender.events.front();
        EXPECT_EQ(event.pageKey.toStdString(), kKey.toStdString());
        // 257 values fit a 512-sample transform, 512 / 2 + 1. At 16 kHz its bins are 31.25 Hz
        // apart, which puts 1000 Hz at bin 32 and 3000 Hz at bin 96.
        EXPECT_EQ(event.data().size(), 257) << step.positionMs;
        EXPECT_EQ(event.peakBin(), step.peakBin) << step.positionMs;
        EXPECT_EQ(source->position(), step.positionMs);
        EXPECT_EQ(event.text, source->pcmData());
    }
    // Four ticks at four different positions, hence one signal of each kind per tick.
    EXPECT_EQ(position.count(), 4);
    EXPECT_EQ(data.count(), 4);

    // The text is an object with the one member "data", in Qt's indented layout, every value an integer.
    const QJsonObject object = QJsonDocument::fromJson(source->pcmData().toUtf8()).object();
    EXPECT_EQ(object.keys(), QStringList{"data"});
    // Qt indents by four spaces a level, and the array's values sit two levels deep.
    EXPECT_TRUE(source->pcmData().contains(QLatin1String("\n        ")));
    // toInt gives 0 for a number that is not whole, so a value of 3.5 would be compared with 0 and
    // fail.
    for (const QJsonValue& value : object.value("data").toArray())
        ASSERT_EQ(value.toDouble(), double(value.toInt()));
}

TEST_F(SpectrumSource, TheTimerSendsUntilTheSongEndsAndThenStops)
{
    ASSERT_TRUE(source->setSource(songPath()));
    QSignalSpy playing(source.get(), &AudioData::isPlayingChanged);
    source->playMusic();
    clock->positionMs = 200;
    // Several events are awaited because a single one would not show that the timer repeats.
    ASSERT_TRUE(waitFor([&] { return sender.events.size() >= 3; }, kWaitMs));

    clock->positionMs = clock->durationMs; // the song has ended
    ASSERT_TRUE(waitFor([&] { return !source->isRefreshing(); }, kWaitMs));
    // Counted once refreshing is off; any tick during the following 100 ms would raise it.
    const std::size_t sent = sender.events.size();
    QTest::qWait(100);
    EXPECT_EQ(sender.events.size(), sent);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(playing.count(), 2); // on, then off

    // Playing again starts the song from its beginning.
    source->playMusic();
    // ManualOutput's start sets the position back to 0, so both checks show that the output was
    // really started again.
    EXPECT_EQ(clock->starts, 2);
    EXPECT_EQ(clock->positionMs, 0);
    EXPECT_TRUE(source->isRefreshing());
}

TEST_F(SpectrumSource, AFileThatCannotBeOpenedChangesNothing)
{
    // Without any song, play does nothing.
    source->playMusic();
    EXPECT_FALSE(source->isRefreshing());
    EXPECT_EQ(clock->starts, 0);

    ASSERT_TRUE(source->setSource(songPath()));
    source->playMusic();
    clock->positionMs = 700;
    EXPECT_FALSE(source->setSource(QDir(dir.path()).filePath(QStringLiteral("missing.mp3"))));
    // The song that plays goes on.
    EXPECT_TRUE(source->isRefreshing());
    EXPECT_FALSE(clock->stopped);
    source->refreshDatas();
    ASSERT_EQ(sender.events.size(), 1U);
    // 700 ms lies in the 3 kHz half, so bin 96 shows that the samples and the position of the
    // first song are still in use.
    EXPECT_EQ(sender.events.front().peakBin(), 96);
}

TEST_F(SpectrumSource, ANewSourceStopsTheSongThatPlays)
{
    ASSERT_TRUE(source->setSource(songPath()));
    source->playMusic();
    // Loading the very same file counts as a new source too: the playing stops and has to be asked
    // for again.
    ASSERT_TRUE(source->setSource(songPath()));
    EXPECT_TRUE(clock->stopped);
    EXPECT_FALSE(source->isRefreshing());
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(source->position(), 0);
}

// The output of the running program. This machine has no sound device, so the silent clock keeps time; with
// a device the song plays aloud and ends at the same length.
TEST(SpectrumSourceOutput, TheSongEndsAtItsLength)
{
    QTemporaryDir dir;
    const QString song = QDir(dir.path()).filePath(QStringLiteral("short.wav"));
    ASSERT_TRUE(writeSong(song, sine(1000.0, 16000, 0.3), 16000));
    RecordingSender sender;
    AudioData source(kKey, sender.sender());
    ASSERT_TRUE(source.setSource(song));
    source.playMusic();
    ASSERT_TRUE(waitFor([&] { return !source.isRefreshing(); }, 5000));
    EXPECT_FALSE(source.isPlaying());
    ASSERT_FALSE(sender.events.empty());
    // The song is a single tone, so the peak is the same wherever the first tick falls.
    EXPECT_EQ(sender.events.front().peakBin(), 32);
    // 4800 samples at 16 kHz last 300 ms, and the position must not run past them.
    EXPECT_LE(source.position(), 300);
}

TEST(SilentClock, CountsFromStartToTheLength)
{
    DecodedAudio audio;
    audio.sampleRate = 1000;
    audio.samples.assign(60, 0.0F); // 60 ms
    SilentClockOutput clock;
    EXPECT_FALSE(clock.isPlaying());
    clock.start(audio);
    EXPECT_TRUE(clock.isPlaying());
    ASSERT_TRUE(waitFor([&] { return !clock.isPlaying(); }, kWaitMs));
    // The wait may notice the end late, yet the position has to stay at exactly 60.
    EXPECT_EQ(clock.positionMs(), 60);

    // Sets the clock going at 50 ms of a 60 ms length. Real time runs on, so only a lower bound
    // can be checked.
    clock.resumeAt(50, 60);
    EXPECT_GE(clock.positionMs(), 50);
    clock.stop();
    EXPECT_FALSE(clock.isPlaying());
    // Unlike running out, which leaves the position at the length, stop takes it back to 0.
    EXPECT_EQ(clock.positionMs(), 0);
}
