// The main window's downloads list and its start of a firmware update after a download.
#include "tests/window/window_fixture.h"

#include <QPointer>

namespace {

// Calls the window's slots and methods directly, with plain QObjects standing in for downloads,
// and checks the events, hook calls and object lifetimes that result.
class WindowDownloadsTest : public WindowFixture {};

TEST_F(WindowDownloadsTest, AFirmwareDownloadWithoutAFirmwareWorkerTellsThePageItFailed)
{
    Window& window = makeWindow();
    QStringList events;
    window.setFirmwareEventSender([&events](const QString& text) { events.append(text); });
    // With no startFirmwareUpdate hook set here, this slot and the direct call below each add one
    // "updatefailed".
    window.slot_downBinFinish();
    window.startFirmwareUpdate(QStringLiteral("/x/fw.img"), true, false);
    EXPECT_EQ(events, (QStringList{"updatefailed", "updatefailed"}));
}

TEST_F(WindowDownloadsTest, AFirmwareDownloadHandsTheImageToTheFirmwareWorker)
{
    QStringList updates;
    hooks.startFirmwareUpdate = [&updates](const QString& path, bool noBin, bool afterDownload) {
        updates.append(QStringLiteral("%1|%2|%3").arg(path).arg(noBin).arg(afterDownload));
    };
    Window& window = makeWindow();
    QStringList events;
    window.setFirmwareEventSender([&events](const QString& text) { events.append(text); });
    window.slot_downBinFinish();
    // QString::arg turns the bools into digits, so 0|1 means noBin false and afterDownload true.
    EXPECT_EQ(updates, QStringList{appFolder() + "/update.bin|0|1"});
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(WindowDownloadsTest, DownloadsAreChildrenUntilTheyGo)
{
    Window& window = makeWindow();
    // QPointer becomes null when its object is destroyed, so the last check never touches a
    // deleted object.
    QPointer<QObject> finished = new QObject;
    QPointer<QObject> running = new QObject;
    window.addDownload(finished);
    window.addDownload(running);
    EXPECT_EQ(finished->parent(), &window);
    EXPECT_EQ(window.downloads(), (QList<QObject*>{finished, running}));

    delete finished;
    EXPECT_EQ(window.downloads(), QList<QObject*>{running});
    // The local reference hides the fixture's member, hence this->; the reference dangles after
    // the reset.
    this->window.reset();
    EXPECT_TRUE(running.isNull()) << "the window takes its downloads with it";
}

} // namespace
