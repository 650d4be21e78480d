// "RGBMusicPlay" through the main window's dispatcher, and where the spectrum events go.
#include "app/music_wiring.h"
#include "cefclient/client_handler.h"
#include "tests/music/music_test_support.h"
#include "tests/window/window_fixture.h"
#include "window/window.h"

#include <QJsonDocument>

using namespace music_test;

namespace {
// Sends "RGBMusicPlay" through the window and follows the spectrum from the source to whoever
// should hear it. The fixture's build prepares the options, lets the wiring fill the hooks before
// the window is made from them, and attaches the wiring once the window exists. Events then end up
// in a RecordingSender, or, when no sender is given, go through the process-wide ClientHandler to
// recording browsers. The song is a real MP3, but its position comes from a shared ManualClock,
// and the tests tick the source by hand.
const QString kLoadPath = QStringLiteral("http://client.example:8080/local/Brisvale/login.html");
const QString kMusicKey = QStringLiteral("http://client.example:8080/local/device/WKZ-350RGB/setting.html");

// A browser without a page that records the events it is handed.
class RecordingBrowser : public BrowserHandle {
public:
    // Keeps the name and drops the arguments: these tests ask who was reached and how often, not
    // with what.
    void deliverEvent(const QString& name, const QJsonArray&) override { events << name; }
    QStringList events;
};
} // namespace

class MusicWiringTest : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        songFolder = appFolder() + QStringLiteral("/音乐 Ünïcode");
        ASSERT_TRUE(QDir().mkpath(songFolder));
    }
    void TearDown() override
    {
        // The base goes first, so that the wiring which filled the hooks still exists while the
        // base cleans up.
        WindowFixture::TearDown();
        wiring.reset();
        // The handler is shared by the whole process and would otherwise reach into the next test.
        setClientHandler({});
    }

    // The window with the music wiring; `sender` empty: the process-wide ClientHandler's sender.
    void build(AudioData::Sender sender = {})
    {
        // The address is read through a callback because it is supplied only by makeWindow,
        // further down.
        MusicWiring::Options options = MusicWiring::standardOptions([this] { return config.value("LoadPath"); });
        options.appFolder = songFolder;
        if (sender)
            options.sender = std::move(sender);
        // The output made here belongs to the music side; the shared clock lets the test steer it
        // and still read it after the output is gone.
        options.makeOutput = [this] { return std::make_unique<ManualOutput>(clock); };
        wiring = std::make_unique<MusicWiring>(std::move(options));
        wiring->fillHooks(hooks);
        makeWindow({{"LoadPath", kLoadPath}});
        wiring->attach(window.get());
    }

    bool writeTtd()
    {
        // One second long, so the positions the tests set, up to 500 ms, all lie inside the song.
        return writeSong(songFolder + QStringLiteral("/ttd.mp3"), sine(1000.0, 16000, 1.0), 16000, 1,
                         SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    }

    QString songFolder;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RecordingSender sender;
    std::unique_ptr<MusicWiring> wiring;
};

TEST_F(MusicWiringTest, RgbMusicPlayAnswersWhetherTheSongPlays)
{
    build(sender.sender());
    AudioData* source = wiring->spectrumSource();
    ASSERT_NE(source, nullptr);
    // The key keeps port 8080 of the load path and replaces everything after it.
    EXPECT_EQ(source->pageKey().toStdString(), kMusicKey.toStdString());

    // No song in the application folder: a failure, and nothing plays.
    EXPECT_EQ(call("RGBMusicPlay"), Reply::failure("RGBMusicPlay failed: file open failed"));
    EXPECT_FALSE(source->isRefreshing());
    EXPECT_EQ(clock->starts, 0);

    // The song in a folder whose name is not Latin-1 plays.
    ASSERT_TRUE(writeTtd());
    EXPECT_EQ(call("RGBMusicPlay"), Reply::success("RGBMusicPlay success"));
    EXPECT_TRUE(source->isRefreshing());
    EXPECT_EQ(clock->starts, 1);
    clock->positionMs = 500;
    source->refreshDatas();
    ASSERT_EQ(sender.events.size(), 1U);
    EXPECT_EQ(sender.events.front().pageKey.toStdString(), kMusicKey.toStdString());
    EXPECT_EQ(sender.events.front().peakBin(), 32);

    // Again: the song starts over.
    EXPECT_EQ(call("RGBMusicPlay"), Reply::success("RGBMusicPlay success"));
    EXPECT_EQ(clock->starts, 2);

    // A song that can no longer be read: failure, and the one that plays goes on.
    QFile::resize(songFolder + QStringLiteral("/ttd.mp3"), 0);
    // The file is still there but empty, and the answer is the same as for a missing one.
    EXPECT_EQ(call("RGBMusicPlay"), Reply::failure("RGBMusicPlay failed: file open failed"));
    EXPECT_TRUE(source->isRefreshing());
}

TEST_F(MusicWiringTest, TheSourceLivesAsLongAsTheWindow)
{
    build(sender.sender());
    ASSERT_TRUE(writeTtd());
    EXPECT_EQ(call("RGBMusicPlay"), Reply::success("RGBMusicPlay success"));
    window.reset();
    // The wiring outlives the window here, and has to report null rather than a source that has
    // been destroyed.
    EXPECT_EQ(wiring->spectrumSource(), nullptr);
    // Destroying the window must also silence the output, not just drop the source.
    EXPECT_TRUE(clock->stopped);
}

TEST_F(MusicWiringTest, OnlyTheBrowserUnderTheMusicPageKeyHearsTheSpectrum)
{
    auto handler = QSharedPointer<ClientHandler>::create(QStringList{"client"});
    // Has to be in place before the song plays, since build is called without a sender and the
    // events go through this handler.
    setClientHandler(handler);
    const auto music = QSharedPointer<RecordingBrowser>::create();
    const auto main = QSharedPointer<RecordingBrowser>::create();
    const auto lookalike = QSharedPointer<RecordingBrowser>::create();
    // The lookalikes share the music page's path but not its origin: one has another scheme and
    // host, the other lacks port 8080. A match on the path alone would reach them.
    const std::pair<QString, QSharedPointer<RecordingBrowser>> filed[] = {
        {kLoadPath, main},
        {kMusicKey, music},
        {"quenmar://local/device/WKZ-350RGB/setting.html", lookalike},
        {"http://client.example/local/device/WKZ-350RGB/setting.html", lookalike}, // another port
    };
    // SetCurrentPage takes a key but no browser, so the pairing rests on order: each browser
    // finishes its three calls before the next begins.
    for (const auto& [key, browser] : filed) {
        handler->OnAfterCreated(browser, false);
        handler->SetCurrentPage(key);
        handler->OnLoadEnd(browser);
    }

    build();
    ASSERT_TRUE(writeTtd());
    EXPECT_EQ(call("RGBMusicPlay"), Reply::success("RGBMusicPlay success"));
    for (const qint64 positionMs : {100, 200, 300}) {
        clock->positionMs = positionMs;
        wiring->spectrumSource()->refreshDatas();
    }
    // Three ticks by hand, three events: nothing is lost or sent twice on the way.
    EXPECT_EQ(music->events, (QStringList{"OnRGBMusicData", "OnRGBMusicData", "OnRGBMusicData"}));
    EXPECT_TRUE(main->events.isEmpty());
    EXPECT_TRUE(lookalike->events.isEmpty());
}
