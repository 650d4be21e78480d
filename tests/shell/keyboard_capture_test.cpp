// The keyboard capture under Xvfb: keys typed through XTest while a probe X client holds the focus reach the
// page of the capturing window and not the probe; after the capture ends they reach the probe again.
#include "tests/support/wait_for.h"
#include "window/x11_keyboard_capture.h"

#include <QTest>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

// Xlib last: its macros would clash with the headers above.
#include "tests/shell/x_probe.h"

namespace {
using testsupport::waitFor;

// The keys the page heard, as event.code.
QStringList pageKeys(QWebEnginePage* page)
{
    QStringList keys;
    bool done = false;
    page->runJavaScript("window.keys || []", [&](const QVariant& value) {
        keys = value.toStringList();
        done = true;
    });
    waitFor([&] { return done; });
    return keys;
}

const char recorderPage[] = "<html><body><script>window.keys = [];"
                            "document.addEventListener('keydown', function (e) { window.keys.push(e.code); });"
                            "</script>keys</body></html>";

// The main window's view holds its browser view inside, and tells when a load starts.
class HostView : public QWidget {
    Q_OBJECT
public:
    explicit HostView(QWidget* parent) : QWidget(parent), browser(new QWebEngineView(this))
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        connect(browser, &QWebEngineView::loadStarted, this, &HostView::loadStarted);
    }
    QWebEngineView* browser;

signals:
    void loadStarted();
};

class KeyboardCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(probe.display, nullptr);
        host = new HostView(&window);
        view = host->browser;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(host);
        window.resize(400, 300);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        loadRecorder();
        capture.attach(&window, host);
        probe.takeFocus();
    }
    void loadRecorder()
    {
        bool loaded = false;
        auto connection = QObject::connect(view, &QWebEngineView::loadFinished, [&](bool) { loaded = true; });
        view->setHtml(recorderPage);
        ASSERT_TRUE(waitFor([&] { return loaded; }, 20000));
        QObject::disconnect(connection);
        ASSERT_TRUE(waitFor([&] { return view->focusProxy() != nullptr; }));
    }
    bool pageHeard(const QString& code)
    {
        return waitFor([&] { return pageKeys(view->page()).contains(code); }, 3000);
    }

    shell_test::ProbeClient probe;
    QWidget window;
    HostView* host = nullptr;
    QWebEngineView* view = nullptr;
    X11KeyboardCapture capture;
};
} // namespace

TEST_F(KeyboardCaptureTest, ThePageGetsEveryKeyAndTheFocusedProgramNone)
{
    // Without the capture the focused probe gets the keys.
    probe.type(XK_q);
    EXPECT_EQ(probe.takeKeyPresses(), 1);

    // Started twice: one grab, which one stop ends.
    ASSERT_TRUE(capture.install());
    ASSERT_TRUE(capture.install());
    EXPECT_TRUE(capture.active());
    probe.type(XK_a);
    probe.type(XK_Return);
    EXPECT_TRUE(pageHeard("KeyA"));
    EXPECT_TRUE(pageHeard("Enter"));
    EXPECT_EQ(probe.takeKeyPresses(), 0);

    EXPECT_EQ(capture.remove(), QString());
    EXPECT_FALSE(capture.active());
    probe.takeFocus();
    probe.type(XK_b);
    EXPECT_EQ(probe.takeKeyPresses(), 1);
    EXPECT_FALSE(pageKeys(view->page()).contains("KeyB"));
    // Stopping again does nothing.
    EXPECT_EQ(capture.remove(), QString());
}

TEST_F(KeyboardCaptureTest, AHiddenWindowOrAnotherGrabRefusesTheCapture)
{
    ASSERT_TRUE(probe.grabKeyboard());
    EXPECT_FALSE(capture.install());
    EXPECT_FALSE(capture.active());
    probe.ungrabKeyboard();

    window.hide();
    EXPECT_FALSE(capture.install());
    EXPECT_FALSE(capture.active());
    probe.takeFocus();
    probe.type(XK_c);
    EXPECT_EQ(probe.takeKeyPresses(), 1);
}

TEST_F(KeyboardCaptureTest, AForgottenCaptureEndsOnHideCloseAndANewLoad)
{
    const struct {
        const char* name;
        std::function<void()> end;
    } cases[] = {
        {"hide", [&] { window.hide(); }},
        {"close", [&] { window.close(); }},
        {"new load", [&] { view->setHtml(recorderPage); }},
    };
    for (const auto& c : cases) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(capture.install()) << c.name;
        c.end();
        EXPECT_TRUE(waitFor([&] { return !capture.active(); })) << c.name;
        probe.takeFocus();
        probe.type(XK_d);
        EXPECT_EQ(probe.takeKeyPresses(), 1) << c.name;
    }
}

#include "keyboard_capture_test.moc"
