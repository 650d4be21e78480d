// The real client under Xvfb with its emulated devices, showing the shipped per-key lighting and firmware
// pages with a small driver script each: the colours reach the keyboard, and an update runs from
// "ExecuteUpdate--" to "updated" while the page follows it.
#include "firmware_test_support.h"
#include "tests/support/client_process.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a page package whose start page drives itself, runs the client on it, then compares what
// the drivers stored with what the emulated keyboard received. The helpers locate and rewrite the
// shipped pages, and the fixture keeps the copies in a temporary folder. Packing has to come
// before the client starts, and the lighting record is awaited before the firmware one.
QString source(const QString& relative)
{
    return QDir(qEnvironmentVariable("QUENMAR_SOURCE_DIR")).filePath(relative);
}

// A file that can't be opened gives the same empty result as an empty file, so a missing page
// shows up later, as a record that never arrives.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

class PagesInClient : public clienttest::ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_TRUE(pagesDir.isValid());
    }

    // The shipped pages, with the edition's start page replaced by the lighting page plus its driver and a
    // second page holding the firmware page plus its driver; packed into the application's skn.dat.
    void packDrivenPages()
    {
        const QString shipped = source("pages/Brisvale");
        const QString target = pagesDir.filePath("Brisvale");
        QDirIterator it(shipped, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            const QString copy = target + "/" + QDir(shipped).relativeFilePath(file);
            QDir().mkpath(QFileInfo(copy).absolutePath());
            // QFile::copy refuses to overwrite, so each target name must still be free.
            ASSERT_TRUE(QFile::copy(file, copy)) << copy.toStdString();
        }
        // Nothing here creates the js folder; it exists because the loop above copied the pages'
        // own scripts into it.
        for (const char* driver : {"rgb_driver.js", "firmware_driver.js"})
            ASSERT_TRUE(QFile::copy(source(QStringLiteral("tests/firmware/e2e/") + driver),
                                    target + "/js/" + driver));
        auto withDriver = [&](const QString& page, const QString& driver) {
            QByteArray html = readAll(shipped + "/" + page);
            // The driver goes in last, after the page's elements and scripts are parsed. A page
            // without this closing tag would be written without its driver.
            html.replace("</body>", "<script src=\"js/" + driver.toUtf8() + "\"></script>\n</body>");
            return html;
        };
        ASSERT_TRUE(writeAll(target + "/login.html", withDriver("rgb.html", "rgb_driver.js")));
        ASSERT_TRUE(writeAll(target + "/fwtest.html", withDriver("firmware.html", "firmware_driver.js")));

        ASSERT_TRUE(packPages(pagesDir.path()));
    }

    QTemporaryDir pagesDir;
};

TEST_F(PagesInClient, LightingReachesTheKeyboardAndFirmwareUpdates)
{
    packDrivenPages();
    // A failed ASSERT inside the helper only returns from the helper; this check ends the test
    // too.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(firmwaretest::writeImageFile(app("fw-e2e.bin")));
    ASSERT_TRUE(start());

    const QJsonObject rgb = waitForRecord("e2e_rgb", 90000).object();
    ASSERT_FALSE(rgb.isEmpty()) << "the lighting page stored nothing";
    EXPECT_TRUE(rgb.value("keyboardListed").toBool());
    EXPECT_EQ(rgb.value("lit").toInt(), 2);
    EXPECT_EQ(rgb.value("applied").toString(), "Colours sent to the keyboard.");
    EXPECT_TRUE(rgb.value("unknown").toString().contains("WriteRGBDevice failed")) << rgb.value("unknown").toString().toStdString();
    const QString packet = usbctl({"rgb", "258AB202"});
    EXPECT_TRUE(packet.contains("05 02 bb aa 07 00 f8 01 ff 00 00 00 00 00 00 ff 00 00 00 00")) << packet.toStdString();

    const QJsonObject firmware = waitForRecord("e2e_firmware", 90000).object();
    ASSERT_FALSE(firmware.isEmpty()) << "the firmware page stored nothing";
    auto lines = [&](const char* key) {
        // Compact JSON lets one comparison cover entries, order and count; a missing key gives
        // "[]".
        return QString::fromUtf8(QJsonDocument(firmware.value(key).toArray()).toJson(QJsonDocument::Compact));
    };
    EXPECT_EQ(lines("refused"), R"(["StartUpdate","updatefailed"])");
    EXPECT_TRUE(firmware.value("updated").toBool());
    // The list is cumulative: the refused attempt's two entries stay ahead of the successful run's
    // two.
    EXPECT_EQ(lines("progress"), R"(["StartUpdate","updatefailed","StartUpdate","updated"])");
    EXPECT_TRUE(firmware.value("notice").toString().startsWith("Firmware updated"));
    EXPECT_FALSE(firmware.value("warningShown").toBool()) << "the warning goes when the update is over";
    EXPECT_EQ(firmware.value("finalCount").toString(), "6");
    EXPECT_TRUE(QFile::exists(app("fw-e2e.bin"))) << "an image the page names is only read";
    // Removing spaces makes the match independent of JSON layout, and the trailing comma keeps 1
    // from matching 10. The refused attempt isn't counted.
    EXPECT_TRUE(usbctl({"state", "258AB202"}).remove(' ').contains("\"firmwareUpdates\":1,")) << usbctl({"state", "258AB202"}).toStdString();
}

} // namespace
