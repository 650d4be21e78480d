// The shell widgets: the tray menu by language and its signals by tray mode, and the pop-up window's view,
// activation rule and address normalisation.
#include "core/conf_ini.h"
#include "core/process_state.h"
#include "shell/pop_widget.h"
#include "shell/system_tray.h"
#include "tests/window/window_fakes.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A separator takes its place in the list as "--", so one comparison covers the labels, their
// order and the divider between them.
QStringList menuTexts(const SystemTray& tray)
{
    QStringList texts;
    for (QAction* action : tray.menu()->actions())
        texts << (action->isSeparator() ? QString("--") : action->text());
    return texts;
}
} // namespace

TEST(SystemTrayTest, MenuLabelsFollowTheLanguageSetting)
{
    const QString chineseOpen = QString::fromUtf8("打开");
    const QString chineseExit = QString::fromUtf8("退出");
    const struct {
        const char* language;  // nullptr: no conf.ini
        QStringList expected;
    } cases[] = {
        {"en", {"OPEN", "--", "EXIT"}},
        {"fr", {chineseOpen, "--", chineseExit}},
        {"EN", {chineseOpen, "--", chineseExit}},
        {"zh", {chineseOpen, "--", chineseExit}},
        {nullptr, {chineseOpen, "--", chineseExit}},
    };
    // Every case gets a fresh folder, so a language stored for one cannot reach the next. Only the
    // exact "en" gives English labels; "EN" and "fr" give the same Chinese ones as no setting.
    for (const auto& c : cases) {
        QTemporaryDir dir;
        if (c.language) {
            ASSERT_TRUE(ConfIni(dir.path()).setValue("Language", c.language));
        }
        // Declared before the tray so that it is destroyed after it: a QObject parent that goes
        // first deletes its children, which must not happen to one on the stack.
        QWidget parent;
        SystemTray tray(&parent, dir.path());
        // The menu has not been opened yet, so the labels must be right from construction.
        EXPECT_EQ(menuTexts(tray), c.expected) << (c.language ? c.language : "(none)");
        EXPECT_EQ(tray.toolTip(), "LP40 Pro Wired and wireless dual mode mouse");
        EXPECT_EQ(tray.contextMenu(), tray.menu());
    }
}

// The page sets the language while the client runs: the menu shows it the next time it opens.
TEST(SystemTrayTest, MenuTakesALanguageSetLaterWhenItOpens)
{
    QTemporaryDir dir;
    QWidget parent;
    SystemTray tray(&parent, dir.path());
    ASSERT_EQ(menuTexts(tray).first(), QString::fromUtf8("打开"));
    ASSERT_TRUE(ConfIni(dir.path()).setValue("Language", "en"));
    // Emitting the signal by hand stands in for opening the menu.
    emit tray.menu()->aboutToShow();
    EXPECT_EQ(menuTexts(tray), (QStringList{"OPEN", "--", "EXIT"}));
}

TEST(SystemTrayTest, OpenItemActsOnlyInEnableTrayModeExitAlways)
{
    // The tray mode is process-wide state: without a reset here and at the end, one test's mode
    // would carry over into another.
    resetProcessState();
    QTemporaryDir dir;
    SystemTray tray(nullptr, dir.path());
    QSignalSpy shown(&tray, &SystemTray::showWidget);
    QSignalSpy closed(&tray, &SystemTray::closeApp);
    // The match is exact: an empty mode and the lower-case "enabletray" keep the open item as
    // silent as "DisableTray" does.
    for (const char* mode : {"", "DisableTray", "enabletray"}) {
        trayMode() = mode;
        tray.openAction()->trigger();
    }
    EXPECT_EQ(shown.count(), 0);
    trayMode() = "EnableTray";
    tray.openAction()->trigger();
    EXPECT_EQ(shown.count(), 1);
    // The mode that silenced the open item above must not silence the exit item.
    trayMode() = "DisableTray";
    tray.exitAction()->trigger();
    EXPECT_EQ(closed.count(), 1);
    resetProcessState();
}

TEST(PopWidgetTest, NormalisesAddressesAsTheBrowserHostFilesThem)
{
    // In the second address "//" shrinks to "/", "./" drops out and "a/../" cancels itself, which
    // leaves /local/pop.html. The https address is expected with a single slash after its scheme.
    const QPair<QString, QString> cases[] = {
        {"http://pages.example/local/pop.html", "http://pages.example/local/pop.html"},
        {"http://pages.example//local/./a/../pop.html", "http://pages.example/local/pop.html"},
        {"https://pages.example/local/pop.html", "https:/pages.example/local/pop.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PopWidget::normaliseUrl(c.first), c.second) << c.first.toStdString();
    // A name without a scheme is taken as a file relative to the current folder.
    EXPECT_EQ(PopWidget::normaliseUrl("pop.html"), QDir::current().absoluteFilePath("pop.html"));
}

TEST(PopWidgetTest, ViewFollowsThePopupAndActivationMakesItTheListener)
{
    FakeBrowserPort browser;
    QWidget owner;
    PopWidget popup("http://pages.example/local/pop.html", 320, 240, browser, &owner);
    ASSERT_NE(popup.view(), nullptr);
    // Masked to the two flags under test, because Qt may add window flags of its own.
    EXPECT_EQ(popup.windowFlags() & (Qt::Dialog | Qt::FramelessWindowHint), Qt::Dialog | Qt::FramelessWindowHint);
    EXPECT_EQ(popup.size(), QSize(320, 240));
    EXPECT_EQ(popup.view()->size(), QSize(320, 240));
    EXPECT_FALSE(qobject_cast<FakeView*>(popup.view())->popup);
    EXPECT_EQ(qobject_cast<FakeView*>(popup.view())->loads, QList<QUrl>({QUrl("http://pages.example/local/pop.html")}));
    EXPECT_EQ(browser.mainWindow(), &popup);

    // Qt holds back a hidden widget's resize event until it is shown, so the view's size is
    // checked only after show() and a pass of the event loop.
    popup.resize(500, 400);
    QCoreApplication::processEvents();
    popup.show();
    popup.resize(500, 400);
    QCoreApplication::processEvents();
    EXPECT_EQ(popup.view()->size(), QSize(500, 400));

    // Construction already made the pop-up the main window. Clearing the listener and naming
    // another window ensures that the checks below see the work of the activation.
    browser.setListener(nullptr);
    browser.setMainWindow(&owner);
    QSignalSpy activated(&popup, &PopWidget::activated);
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers the event directly, so the test needs no real focus change from a window
    // manager.
    EXPECT_TRUE(QCoreApplication::sendEvent(&popup, &activate));
    EXPECT_EQ(activated.count(), 1);
    EXPECT_EQ(browser.listener, popup.view());
    EXPECT_EQ(browser.mainWindow(), &popup);

    QEvent other(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(&popup, &other);
    EXPECT_EQ(activated.count(), 1);
}
