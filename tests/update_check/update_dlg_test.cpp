// The update dialog: its widgets and texts, plain-text network texts, paragraph margins, its artwork, the
// updater launch (and staying when it fails), and dragging by the background.
#include "core/app_log.h"
#include "core/process_state.h"
#include "recording_updater.h"
#include "update/update_dlg.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// The lookup matches the object name and the type together and gives null if either differs. T may
// be a base class, so QWidget finds every widget of the geometry table whatever its real class.
template <typename T>
T* child(const QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

TEST(UpdateDialog, WidgetsTextsAndGeometry)
{
    updateDlg dialog(QStringLiteral("V2.0"), QStringLiteral("notes"));
    dialog.show();
    // Showing a window is asynchronous, so the sizes and positions are read once it is really on
    // the screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

    EXPECT_EQ(dialog.objectName(), "updateDlg");
    EXPECT_EQ(dialog.size(), QSize(375, 304));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(dialog.windowIcon().isNull());

    struct Case {
        const char* name;
        // Positions are relative to the parent. The two lower buttons lie on the page, which
        // starts at (10, 50), so "uninstallButton" at (260, 210) is found at (270, 260) in the
        // dialog.
        QRect geometry;
        QString text;
    };
    const Case cases[] = {
        {"btn_closeSetuper", {350, 5, 15, 15}, ""},
        {"lb_text", {10, 110, 140, 20}, "V2.0"},
        {"textEdit", {2, 100, 345, 100}, ""},
        {"cancelButton", {155, 210, 94, 30}, QStringLiteral("下次提醒")},
        {"uninstallButton", {260, 210, 94, 30}, QStringLiteral("开始升级")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = child<QWidget>(dialog, c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), c.geometry);
        // The cast gives null for another class, so a row is compared as a button or as a label.
        // The text box matches neither, and its content has a test of its own.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), c.text);
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), c.text);
        }
    }
    auto* stack = dialog.findChild<QStackedWidget*>();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->geometry(), QRect(10, 50, 355, 284));
    ASSERT_NE(stack->currentWidget(), nullptr);
    EXPECT_EQ(stack->currentWidget()->objectName(), "pageFirst");
    // The page is larger than the stack that holds it, 580 by 310 against 355 by 284, so the part
    // beyond the stack is clipped.
    EXPECT_EQ(stack->currentWidget()->size(), QSize(580, 310));
    EXPECT_TRUE(child<QTextEdit>(dialog, "textEdit")->isReadOnly());
    // The page lies above the label where they overlap.
    EXPECT_EQ(dialog.childAt(20, 115), stack->currentWidget());
}

TEST(UpdateDialog, ArtworkAndStyleResourcesExist)
{
    updateDlg dialog{QString(), QString()}; // loads the resources
    struct Case {
        const char* path;
        bool styled; // named by the dialog's style sheet (the others are painted or set in code)
    };
    const Case cases[] = {
        {":/image/bg_update", false},      {":/quenmar/icon.png", false},    {":/image/close_normal", true},
        {":/image/close_hover", true},     {":/image/close_press", true},    {":/image/cancel_n", true},
        {":/image/cancel_h", true},        {":/image/cancel_p", true},       {":/image/uninstall_n", true},
        {":/image/uninstall_h", true},     {":/image/uninstall_p", true},    {":/image/textEditbackground", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(QPixmap(QString::fromLatin1(c.path)).isNull());
        // The closing bracket is part of the search, so a path cannot match as the beginning of a
        // longer one. A false row also requires that the style sheet does not name the picture.
        EXPECT_EQ(dialog.styleSheet().contains(QStringLiteral("url(%1)").arg(QString::fromLatin1(c.path))), c.styled);
    }
    // The background has exactly the size of the dialog, so one of them cannot change without the
    // other.
    EXPECT_EQ(QPixmap(":/image/bg_update").size(), QSize(375, 304));
}

TEST(UpdateDialog, NetworkTextsArePlainTextWithParagraphMargins)
{
    // Both texts hold tags that Qt would render if it took them for rich text, so the tags
    // surviving as characters is the proof of plain text.
    const QString number = QStringLiteral("<b>V2.0</b><img src=x>");
    const QString description = QStringLiteral("<i>first</i>\nsecond & <a href='x'>third</a>\nlast");
    updateDlg dialog(number, description);

    auto* label = child<QLabel>(dialog, "lb_text");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), number);

    auto* text = child<QTextEdit>(dialog, "textEdit");
    EXPECT_EQ(text->toPlainText(), description);
    QStringList paragraphs;
    // A text document holds one block per line, so the two line breaks of the description make
    // three blocks, each with its own margin to check.
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next()) {
        paragraphs << block.text();
        EXPECT_EQ(block.blockFormat().bottomMargin(), 10.0);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A tag that had been interpreted would leave its trace in the character format, so
            // italics and links are looked for there as well as in the text.
            EXPECT_FALSE(it.fragment().charFormat().fontItalic());
            EXPECT_FALSE(it.fragment().charFormat().isAnchor());
        }
    }
    EXPECT_EQ(paragraphs.size(), 3);
}

TEST(UpdateDialog, CloseButtonsOnlyRejectTheDialog)
{
    for (const char* name : {"btn_closeSetuper", "cancelButton"}) {
        SCOPED_TRACE(name);
        updateDlg dialog{QString(), QString()};
        int closes = 0;
        dialog.setCloseApplication([&closes] { ++closes; });
        dialog.show();
        child<QPushButton>(dialog, name)->click();
        // Rejected is also the result of a QDialog that nobody has closed yet, so this line proves
        // little alone; the visibility check shows that the click did close the dialog.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(closes, 0);
    }
}

class UpdaterStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The updater is looked for in the application folder, so the folder is moved to the
        // temporary one before a dialog can start anything.
        recordingupdater::useApplicationFolder(dir.path());
        applog::setLogFile(dir.filePath(QStringLiteral("app.log")));
    }
    void TearDown() override
    {
        // The log is pointed elsewhere while the folder still exists, since dir removes it when
        // the fixture is destroyed after TearDown.
        applog::setLogFile(QStringLiteral("app.log"));
        resetProcessState();
    }

    // The updater is put in place on request and not in SetUp, because the test of a failed start
    // depends on its absence.
    void installUpdater() { ASSERT_TRUE(recordingupdater::install(dir.filePath(QStringLiteral("Updater.exe")))); }
    QStringList waitForRecord()
    {
        return recordingupdater::waitForRecord(dir.filePath(QStringLiteral("record.txt")), 5000);
    }

    QString log() const
    {
        // A log that cannot be opened reads as an empty text, so the search for an entry fails in
        // the test that makes it.
        QFile file(dir.filePath(QStringLiteral("app.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
};

TEST_F(UpdaterStartTest, StartsTheUpdaterWithOneArgumentPerSwitchAndQuits)
{
    installUpdater();
    updateDlg dialog{QString(), QString()};
    int closes = 0;
    dialog.setCloseApplication([&closes] { ++closes; });
    QJsonObject ret;
    // Given to a shell, this text would be cut at the space and the part after the semicolon run
    // as a command; as one argument it arrives unchanged.
    ret.insert(QStringLiteral("package"), QStringLiteral("https://h/a b.pkg; touch pwned"));
    ret.insert(QStringLiteral("deployment"), QStringLiteral("D \"x\""));
    dialog.setInfo(ret, QStringLiteral("F 1"));
    dialog.show();
    child<QPushButton>(dialog, "uninstallButton")->click();

    // The updater is a process of its own, so what it received is known only after it has written
    // its record.
    const QStringList got = waitForRecord();
    // The record holds the working directory first and then the four arguments, which makes five.
    ASSERT_EQ(got.size(), 5) << got.join('|').toStdString();
    // Canonical paths are compared because a temporary folder may be reached through a symbolic
    // link and would then have two spellings.
    EXPECT_EQ(QDir(got[0]).canonicalPath(), QDir(dir.path()).canonicalPath());
    EXPECT_EQ(got.mid(1), QStringList({"--update=VelkorTessarine", "--down=https://h/a b.pkg; touch pwned",
                                       "--deployment=D \"x\"", "--version=F 1"}));
    // The updater runs in this folder, so a shell that executed the second command would have
    // created the file here.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("pwned"))));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const QString executing =
        QStringLiteral("Application Info: executing %1Updater.exe --update=VelkorTessarine "
                       "--down=https://h/a b.pkg; touch pwned --deployment=D \"x\" --version=F 1");
    // The log shows the arguments separated by spaces and without quotes, so it cannot prove where
    // one ends; the record above does that. The folder must end in a separator, as the file name
    // follows it directly.
    EXPECT_TRUE(log().contains(executing.arg(updaterDirectory())));
}

TEST_F(UpdaterStartTest, AFailedStartIsLoggedAndTheProgramStays)
{
    updateDlg dialog{QString(), QString()};
    int closes = 0;
    dialog.setCloseApplication([&closes] { ++closes; });
    // No updater is installed here, so the start fails. The empty object leaves --down and
    // --deployment in the command with empty values.
    dialog.setInfo(QJsonObject(), QStringLiteral("F"));
    dialog.show();
    child<QPushButton>(dialog, "uninstallButton")->click();

    // Closing the program depends on a successful start: after a failure the callback is not
    // called and the dialog stays open for another try.
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(log().contains(QStringLiteral("Application Info: executing %1Updater.exe --update=VelkorTessarine "
                                              "--down= --deployment= --version=F")
                                   .arg(updaterDirectory())));
    // The comparison stops after "result: ", so the reason for the failure is left open.
    EXPECT_TRUE(log().contains(
        QStringLiteral("Application Error: failed to execute %1Updater.exe, working directory: '%2', result: ")
            .arg(updaterDirectory(), appDirectory())));
}

TEST(UpdateDialog, DraggedByItsBackgroundAndTheEmptyPage)
{
    struct Case {
        const char* name;
        QPoint press; // dialog coordinates
        bool moves;
    };
    // Points are in dialog coordinates, and the page starts at (10, 50). The point (50, 170) is
    // therefore (40, 120) on the page, inside the text box, while (300, 100) is (290, 50), above
    // it. The left margin at x = 4 lies outside the page and belongs to the dialog itself.
    const Case cases[] = {
        {"title band", {100, 20}, true},
        {"empty part of the page", {300, 100}, true},
        {"left margin", {4, 200}, true},
        {"start button", {300, 270}, false},
        {"remind button", {200, 275}, false},
        {"text box", {50, 170}, false},
        {"close button", {356, 10}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        updateDlg dialog{QString(), QString()};
        dialog.move(200, 150);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        // The position is read back and not taken as (200, 150), because a window manager may
        // place the window differently.
        const QPoint start = dialog.pos();

        // Over the bare background childAt finds no child and gives null; the dialog is then the
        // receiver.
        QWidget* target = dialog.childAt(c.press);
        QWidget* receiver = target ? target : &dialog;
        const QPoint local = receiver->mapFrom(&dialog, c.press);
        QTest::mousePress(receiver, Qt::LeftButton, Qt::NoModifier, local);
        // Mouse moves with the button held, delivered where a real pointer grab would send them.
        QWidget* grabber = QWidget::mouseGrabber() ? QWidget::mouseGrabber() : receiver;
        // The start is fixed in screen coordinates before the first move, because the receiver
        // travels with the dialog and a local point would drift along with it.
        const QPoint globalStart = receiver->mapToGlobal(local);
        for (int step = 1; step <= 3; ++step) {
            const QPoint global = globalStart + QPoint(10 * step, 15 * step);
            // The local position is worked out anew in each step, as the dialog may have moved in
            // the step before. A move event names no button as its cause; the held left button is
            // passed in the set of pressed buttons.
            QMouseEvent move(QEvent::MouseMove, grabber->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(grabber, &move);
        }
        QTest::mouseRelease(grabber, Qt::LeftButton, Qt::NoModifier,
                            grabber->mapFromGlobal(globalStart + QPoint(30, 45)));

        // The last step is 3 * (10, 15) = (30, 45), so a dragged dialog ends exactly that far from
        // its start. Adding up the three steps instead would give (60, 90).
        EXPECT_EQ(dialog.pos(), c.moves ? start + QPoint(30, 45) : start);
    }
}

} // namespace
