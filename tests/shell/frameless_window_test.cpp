// The frameless main window under Xvfb: flags and minimum size, the first show, the event filter's shadow
// updates, the shadow strips' geometry and painting, and the grips' resize by hand when no window manager
// takes it.
#include "tests/support/wait_for.h"
#include "shell/main_window_shadow.h"
#include "shell/ps_event_filter.h"
#include "shell/ps_main_window.h"
#include "shell/shadow_strip.h"

#include <QApplication>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace shadow_paint;

namespace {
using testsupport::waitFor;

// Records every call the window makes on its shadow.
class RecordingShadow : public WindowShadow {
public:
    // The window owns its shadow, so the log is shared: the test keeps its own hold on the list
    // and can read it without reaching into the window.
    explicit RecordingShadow(std::shared_ptr<QStringList> log) : m_log(std::move(log)) {}
    bool init(const QColor&) override
    {
        *m_log << "init";
        return true;
    }
    void setColor(const QColor&) override { *m_log << "color"; }
    // The argument is a set of flags written as a number. "update 3" therefore stands for the
    // flags 1 and 2 in one call, and "update 10" for 2 and 8.
    void update(int changes) override { *m_log << QString("update %1").arg(changes); }
    void destroy() override { *m_log << "destroy"; }

private:
    std::shared_ptr<QStringList> m_log;
};

// The log is declared before the window, so it exists before the shadow is built on it and
// outlives the window, whose destruction may still reach the shadow.
class RecordedWindow {
public:
    RecordedWindow() { window.setShadow(std::make_unique<RecordingShadow>(log)); }
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    PsMainWindow window;
};

// The filter installed on the application for the test's main window, removed again afterwards.
class InstalledFilter {
public:
    // The filter is given a function that returns the window, not a copy of anything, so the
    // window has to outlive this object.
    explicit InstalledFilter(PsMainWindow* window)
    {
        installNativeEventFilter(QCoreApplication::instance(), [window] { return window; });
    }
    ~InstalledFilter() { removeNativeEventFilter(QCoreApplication::instance()); }
};

// The full screen, not the area left over by panels, is what the centring is measured against.
QSize screenSize()
{
    return QGuiApplication::primaryScreen()->geometry().size();
}
} // namespace

TEST(FramelessWindowTest, FlagsAndMinimumSizeComeBeforeTheNativeWindow)
{
    PsMainWindow window;
    window.applyFramelessFlags();
    window.applyMinimumSize();
    // The value is the sum of Qt's flags for a window (0x1), no frame (0x800), a minimise button
    // (0x4000) and a maximise button (0x8000).
    EXPECT_EQ(int(window.windowFlags()), 0xC801);
    EXPECT_EQ(window.minimumSize(), QSize(500, 400));
    EXPECT_EQ(window.nativeHandle(), WId(0)) << "the flags must not make the native window";
    // winId() creates the native window on demand. It has to come after the check for a zero
    // handle, and the flags are read again to show that creation did not change them.
    window.winId();
    EXPECT_NE(window.nativeHandle(), WId(0));
    EXPECT_EQ(int(window.windowFlags()), 0xC801);
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_TRUE(window.windowHandle()->flags() & Qt::FramelessWindowHint);
}

TEST(FramelessWindowTest, FirstShowIsCentredOrHeldHidden)
{
    {
        RecordedWindow w;
        w.window.resize(500, 400);
        w.window.showFirstTime(false);
        const QSize screen = screenSize();
        // Without a frame pos() is also the corner of the contents, so half of the remaining space
        // is the exact expectation. On a screen 1280 wide, x would be (1280 - 500) / 2 = 390.
        EXPECT_EQ(w.window.pos(), QPoint((screen.width() - 500) / 2, (screen.height() - 400) / 2));
        EXPECT_TRUE(w.window.isVisible());
        EXPECT_TRUE(w.window.positionInitialised());
        EXPECT_FALSE(w.window.shadowsInactive());
        EXPECT_FALSE(w.window.hiddenStartHeld());
        // The order counts: the shadow is set up, told 8, then told 7, which is 1, 2 and 4
        // together. Calls after the third are left open.
        EXPECT_EQ(w.log->mid(0, 3), QStringList({"init", "update 8", "update 7"}));
    }
    {
        RecordedWindow w;
        // A hidden start still settles the position, but the window ends up minimised and
        // invisible.
        w.window.showFirstTime(true);
        EXPECT_FALSE(w.window.isVisible());
        EXPECT_TRUE(w.window.isMinimized());
        EXPECT_TRUE(w.window.positionInitialised());
        EXPECT_TRUE(w.window.hiddenStartHeld());
        // The whole log is compared here: the "update 7" of a visible start must be missing.
        EXPECT_EQ(*w.log, QStringList({"init", "update 8"}));
        // The hold lasts until it is released explicitly.
        w.window.releaseHiddenStart();
        EXPECT_FALSE(w.window.hiddenStartHeld());
    }
}

// Hands events straight to the filter's handler, without installing the filter. The same event
// gives different updates depending on the window's state: a resize is 3 on a normal window but 8
// on a maximised one.
TEST(FramelessWindowTest, WindowEventsBecomeShadowUpdates)
{
    RecordedWindow w;
    const auto normal = Qt::WindowNoState;
    const struct {
        const char* name;
        Qt::WindowStates state;  // the window's state when the event arrives
        bool visible;
        // A function rather than an event, so that each case gets a fresh object, made after the
        // window has been put into its state.
        std::function<QEvent*()> event;
        // Compared as a complete list, so an empty one demands that the event leaves the shadow
        // alone.
        QStringList calls;
    } cases[] = {
        {"move", normal, true, [] { return new QMoveEvent(QPoint(5, 5), QPoint(0, 0)); }, {"update 1"}},
        {"resize", normal, true, [] { return new QResizeEvent(QSize(600, 500), QSize(500, 400)); }, {"update 3"}},
        {"resize maximised", Qt::WindowMaximized, true,
         [] { return new QResizeEvent(QSize(1280, 1024), QSize(500, 400)); }, {"update 8"}},
        {"move minimised", Qt::WindowMinimized, true, [] { return new QMoveEvent(QPoint(5, 5), QPoint(0, 0)); },
         {"update 8"}},
        {"show", normal, true, [] { return new QShowEvent; }, {"update 6"}},
        {"show maximised", Qt::WindowMaximized, true, [] { return new QShowEvent; }, {"update 10"}},
        {"show minimised", Qt::WindowMinimized, true, [] { return new QShowEvent; }, {"update 10"}},
        {"hide", normal, false, [] { return new QHideEvent; }, {"update 10"}},
        {"minimise", Qt::WindowMinimized, true, [] { return new QWindowStateChangeEvent(Qt::WindowNoState); },
         {"update 8"}},
        {"maximise", Qt::WindowMaximized, true, [] { return new QWindowStateChangeEvent(Qt::WindowNoState); },
         {"update 8"}},
        {"restore", normal, true, [] { return new QWindowStateChangeEvent(Qt::WindowMinimized); }, {"update 6"}},
        {"restore hidden", normal, false, [] { return new QWindowStateChangeEvent(Qt::WindowMinimized); }, {}},
        {"deactivate", normal, true, [] { return new QEvent(QEvent::ActivationChange); }, {"color"}},
        {"paint", normal, true, [] { return new QEvent(QEvent::Paint); }, {}},
    };
    // A state change event carries the old state, while the new one is read from the window.
    // "restore" is therefore a normal window with an event that names Minimized, and the same
    // event on a hidden window gives no call.
    for (const auto& c : cases) {
        w.window.setVisible(c.visible);
        w.window.setWindowState(c.state);
        // Setting the visibility and state may queue events of its own. They are processed and the
        // log cleared first, so that what remains comes from the one call below.
        QCoreApplication::processEvents();
        w.log->clear();
        // Takes ownership of the raw pointer that the case returns.
        std::unique_ptr<QEvent> event(c.event());
        _PsEventFilter::handleMainWindowEvent(w.window, *event);
        EXPECT_EQ(*w.log, c.calls) << c.name;
    }
}

// Here real events pass through the application-wide filter, which sees those of both windows and
// has to pick out the main one.
TEST(FramelessWindowTest, TheInstalledFilterFollowsTheMainWindowOnly)
{
    RecordedWindow w;
    QWidget other;
    InstalledFilter filter(&w.window);
    w.window.resize(500, 400);
    w.window.showFirstTime(false);
    other.show();
    // Both windows have to be on screen before the log is cleared, or late events from their first
    // show would be taken for reactions to the steps below.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

    w.log->clear();
    other.move(10, 10);
    other.hide();
    // Nothing happening cannot be polled for, so a fixed wait gives a wrong update time to arrive.
    QTest::qWait(50);
    EXPECT_TRUE(w.log->isEmpty()) << w.log->join(", ").toStdString();

    w.window.move(100, 120);
    // Checks for one entry instead of the full list, since the number of events that a real move
    // causes depends on the X server.
    EXPECT_TRUE(waitFor([&] { return w.log->contains("update 1"); }));
    w.window.resize(640, 480);
    EXPECT_TRUE(waitFor([&] { return w.log->contains("update 3"); }));
    w.window.activateWindow();
    // Getting the focus is reported with a flag of its own, 16, separate from those that the move,
    // the resize and the hide cause.
    EXPECT_TRUE(waitFor([&] { return w.log->contains("update 16"); })) << w.log->join(", ").toStdString();
    w.window.hide();
    EXPECT_TRUE(waitFor([&] { return w.log->contains("update 10"); }));
}

// The real shadow, told that a compositing manager runs.
class ShadowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The second argument replaces the question whether a compositing manager runs. Bare Xvfb
        // has none, and the real answer would leave the shadow switched off.
        auto owned = std::make_unique<MainWindowShadow>(&window, [] { return true; });
        // The plain pointer is taken before the move that empties the unique_ptr. It stays usable
        // as long as the window keeps this shadow.
        shadow = owned.get();
        window.setShadow(std::move(owned));
        filter = std::make_unique<InstalledFilter>(&window);
    }
    // The filter refers to the window, so it is removed while the window still exists.
    void TearDown() override { filter.reset(); }

    // Places the window and waits until the shadow followed.
    void place(const QRect& geometry)
    {
        window.setGeometry(geometry);
        // Both conditions are needed: the window's geometry can be right before the shadow has
        // handled the event. A failed ASSERT here leaves only this helper, and the calling test
        // goes on.
        ASSERT_TRUE(waitFor([&] {
            return window.geometry() == geometry && shadow->shadowRect() == expectedShadow(geometry);
        })) << "window " << window.geometry().width() << "x" << window.geometry().height();
        // The X server confirms each strip's new geometry on its own time; the tests read it after that.
        waitFor([&] { return stripsPlaced(); });
    }
    // Whether the strips stand around the shadow's rectangle: the top and bottom between the corners, the left
    // and right at full height.
    bool stripsPlaced() const
    {
        // Without strips there is nothing to wait for, and true keeps place() from running into
        // its timeout.
        if (!shadow->active() || !shadow->strip(Top))
            return true;
        // QRect counts its last pixel in right() and bottom(), so subtracting 11 gives the start
        // of a 12 pixel strip. A window at 300,200 of 600 x 400 has a shadow at 288,188 of 624 x
        // 424: bottom() is 611 and the bottom strip starts at 600; right() is 911 and the right
        // strip starts at 900.
        const QRect r = shadow->shadowRect();
        return shadow->strip(Top)->geometry() == QRect(r.x() + 12, r.y(), r.width() - 24, 12)
            && shadow->strip(Bottom)->geometry() == QRect(r.x() + 12, r.bottom() - 11, r.width() - 24, 12)
            && shadow->strip(Left)->geometry() == QRect(r.x(), r.y(), 12, r.height())
            && shadow->strip(Right)->geometry() == QRect(r.right() - 11, r.y(), 12, r.height());
    }
    QRect expectedShadow(const QRect& geometry) const
    {
        // 12 pixels are added on each side. If the result is smaller than 50 x 50 it grows to the
        // right and downwards: a 10 x 10 window at 100,100 gives 34 x 34 at 88,88, which becomes
        // 50 x 50 at the same corner.
        const QRect grown = geometry.adjusted(-12, -12, 12, 12);
        return QRect(grown.topLeft(), grown.size().expandedTo(QSize(50, 50)));
    }
    void start(const QRect& geometry)
    {
        // The size is set before the first show, which centres the window; place() moves it to the
        // wanted position only after it is exposed.
        window.resize(geometry.size());
        window.showFirstTime(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        place(geometry);
    }

    PsMainWindow window;
    MainWindowShadow* shadow = nullptr;
    std::unique_ptr<InstalledFilter> filter;
};

TEST(ShadowOffTest, WithoutACompositingManagerTheWindowWorksWithoutShadow)
{
    PsMainWindow window;
    // Built without the second argument, so the shadow asks the real system whether a compositing
    // manager runs.
    auto owned = std::make_unique<MainWindowShadow>(&window);
    MainWindowShadow* shadow = owned.get();
    window.setShadow(std::move(owned));
    ASSERT_FALSE(MainWindowShadow::compositingRunning()) << "bare Xvfb runs no compositing manager";
    window.showFirstTime(false);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(shadow->active());
    // An update on an inactive shadow has to be harmless and must not create the strips late,
    // which the null strip below confirms.
    shadow->update(Moved | Resized | Shown);
    EXPECT_EQ(shadow->strip(0), nullptr);
}

TEST_F(ShadowFixture, StripsFollowMovesAndResizes)
{
    start(QRect(300, 200, 600, 400));
    EXPECT_FALSE(shadow->hidden());
    // The cases run in sequence on one window, so each starts from the geometry before it, and
    // growing and shrinking are both covered. In the last one the shadow is 50 wide, which leaves
    // 50 - 24 = 26 for the top strip and puts the right one at 88 + 50 - 12 = 126.
    const struct {
        QRect window;
        QRect top, right, bottom, left;
    } cases[] = {
        {QRect(300, 200, 600, 400), QRect(300, 188, 600, 12), QRect(900, 188, 12, 424), QRect(300, 600, 600, 12),
         QRect(288, 188, 12, 424)},
        // A move without resize.
        {QRect(350, 260, 600, 400), QRect(350, 248, 600, 12), QRect(950, 248, 12, 424), QRect(350, 660, 600, 12),
         QRect(338, 248, 12, 424)},
        // Wider and taller, then smaller.
        {QRect(350, 260, 700, 450), QRect(350, 248, 700, 12), QRect(1050, 248, 12, 474), QRect(350, 710, 700, 12),
         QRect(338, 248, 12, 474)},
        {QRect(100, 100, 520, 410), QRect(100, 88, 520, 12), QRect(620, 88, 12, 434), QRect(100, 510, 520, 12),
         QRect(88, 88, 12, 434)},
        // The shadow never gets smaller than 50 x 50.
        {QRect(100, 100, 10, 10), QRect(100, 88, 26, 12), QRect(126, 88, 12, 50), QRect(100, 126, 26, 12),
         QRect(88, 88, 12, 50)},
    };
    for (const auto& c : cases) {
        place(c.window);
        EXPECT_EQ(shadow->strip(Top)->geometry(), c.top) << c.window.x() << "," << c.window.width();
        EXPECT_EQ(shadow->strip(Right)->geometry(), c.right) << c.window.x() << "," << c.window.width();
        EXPECT_EQ(shadow->strip(Bottom)->geometry(), c.bottom) << c.window.x() << "," << c.window.width();
        EXPECT_EQ(shadow->strip(Left)->geometry(), c.left) << c.window.x() << "," << c.window.width();
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(shadow->strip(i)->isVisible()) << i;
            // The strips are separate top-level windows. These flags keep them from acting like
            // ones of their own: a tool window gets no taskbar entry, and it must not take the
            // focus from the main window.
            EXPECT_TRUE(shadow->strip(i)->windowFlags() & Qt::Tool);
            EXPECT_TRUE(shadow->strip(i)->windowFlags() & Qt::WindowDoesNotAcceptFocus);
            EXPECT_TRUE(shadow->strip(i)->testAttribute(Qt::WA_TranslucentBackground));
            // The transient parent tells the window system that the strip belongs to the main
            // window.
            EXPECT_EQ(shadow->strip(i)->windowHandle()->transientParent(), window.windowHandle());
        }
    }
}

TEST_F(ShadowFixture, ResizePaintsTheNewSpanAndFarEnds)
{
    start(QRect(100, 100, 500, 400));
    const QImage& top = shadow->bitmaps()[Top];
    const QImage& left = shadow->bitmaps()[Left];
    // A window of w x h has a shadow of (w + 24) x (h + 24). Top: the straight run (at runX), then the far end
    // piece up to (w + 24) - 2 * size - 1 = w - 1, nothing from w on. Left: the straight run (at runY) up to
    // (h + 24) - 25 = h - 1, then the far end fades into the bottom corner down to h + 23.
    const auto expectRunsAndFarEnds = [&](int w, int h, int runX, int runY) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // The strips are 12 pixels thick, so row 11 of the top one and column 11 of the left one
        // lie right against the window. The image is fetched anew for each pixel, which keeps the
        // reading correct after a later resize.
        auto topAlpha = [&](int x) { return qAlpha(shadow->bitmaps()[Top].pixel(x, 11)); };
        auto leftAlpha = [&](int y) { return qAlpha(shadow->bitmaps()[Left].pixel(11, y)); };
        EXPECT_EQ(topAlpha(runX), 79);
        EXPECT_EQ(topAlpha(w - 1), 79);
        EXPECT_EQ(topAlpha(w), 0);
        EXPECT_EQ(leftAlpha(runY), 96);
        EXPECT_EQ(leftAlpha(h - 1), 96);
        EXPECT_EQ(leftAlpha(h + 23), 8);
        EXPECT_EQ(leftAlpha(h + 24), 0);
    };
    // With 500 x 400 the shadow is 524 x 424. The top strip ends at pixel 499 and 500 is empty;
    // the left one is at full strength up to 399 and fades out to row 423.
    expectRunsAndFarEnds(500, 400, 200, 300);
    // The bitmaps are as large as the maximum rather than the current shadow, so there are pixels
    // past the end that have to stay transparent.
    EXPECT_EQ(top.width(), shadow->maxW());
    EXPECT_EQ(left.height(), shadow->maxH());

    place(QRect(100, 100, 700, 500));
    // The points 600 and 450 lie beyond the old window of 500 x 400, where nothing of the run had
    // been painted. They fail if a resize paints just the new far ends.
    expectRunsAndFarEnds(700, 500, 600, 450);
}

TEST_F(ShadowFixture, BitmapsGrowUntilTheWindowFits)
{
    start(QRect(0, 0, 600, 400));
    const int screenW = QGuiApplication::primaryScreen()->availableGeometry().width();
    // The first size comes from the available screen width, with 500 as the lower bound.
    EXPECT_EQ(shadow->maxW(), qMax(screenW, 500));
    const int wide = 5 * screenW;
    place(QRect(0, 0, wide, 400));
    int expected = qMax(screenW, 500);
    // The width doubles until the shadow, 24 wider than the window, fits. With a screen 1280 wide
    // the window is 6400 and the shadow 6424, so the size goes over 2560 and 5120 to 10240.
    while (expected < wide + 24)
        expected *= 2;
    EXPECT_EQ(shadow->maxW(), expected);
    EXPECT_EQ(shadow->bitmaps()[Top].width(), expected);
    // The shadow stays whole: near corner, run and far end.
    for (int x : {0, 20, wide / 2, wide - 1})
        EXPECT_EQ(qAlpha(shadow->bitmaps()[Top].pixel(x, 11)), 79) << x;
    // The strip itself follows the window, not the larger bitmap.
    EXPECT_EQ(shadow->strip(Top)->width(), wide);
}

TEST_F(ShadowFixture, HidingAndMinimisingHideTheStrips)
{
    start(QRect(200, 200, 600, 400));
    // The shadow learns of these changes through events, so each step waits for its effect before
    // the next. Otherwise a show could overtake the hide and the strips' disappearance would go
    // unseen.
    window.hide();
    EXPECT_TRUE(waitFor([&] { return shadow->hidden() && !shadow->strip(Top)->isVisible(); }));
    window.show();
    // Coming back has to clear the hidden state as well as show the strips again.
    EXPECT_TRUE(waitFor([&] { return !shadow->hidden() && shadow->strip(Left)->isVisible(); }));
    window.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(waitFor([&] { return shadow->hidden(); }));
}

TEST(ShadowGripTest, GripEdgesByStripAndHeight)
{
    // The shadow rectangle runs from y 100 for 300 pixels; the corner bands are 12 high.
    const struct {
        int index;
        // In the same coordinates as the shadow's top, 100, and not relative to the strip.
        int y;
        Qt::Edges edges;
    } cases[] = {
        {0, 150, Qt::TopEdge},
        {2, 150, Qt::BottomEdge},
        {1, 100, Qt::RightEdge | Qt::TopEdge},
        {1, 111, Qt::RightEdge | Qt::TopEdge},
        {1, 112, Qt::RightEdge},
        {1, 387, Qt::RightEdge},
        {1, 388, Qt::RightEdge | Qt::BottomEdge},
        {3, 105, Qt::LeftEdge | Qt::TopEdge},
        {3, 250, Qt::LeftEdge},
        {3, 399, Qt::LeftEdge | Qt::BottomEdge},
    };
    // The side strips cover the corners, so they alone yield two edges. From the top, rows 100 to
    // 111 are the corner and 112 is the first plain one; at the bottom the corner begins at 100 +
    // 300 - 12 = 388. The strips 0 and 2 give one edge at their tested height.
    for (const auto& c : cases)
        EXPECT_EQ(ShadowStrip::gripEdges(c.index, c.y, 100, 300, 12), c.edges) << c.index << " " << c.y;
}

TEST(ShadowGripTest, HandResizeMovesTheDraggedEdgesWithinTheSizeLimits)
{
    // The height equals the minimum, so any case that pushes the top or bottom edge inwards has no
    // room left.
    const QRect start(100, 100, 600, 400);
    const QSize minimum(500, 400);
    // QWIDGETSIZE_MAX is Qt's default maximum for a widget, which amounts to no limit.
    const QSize unlimited(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const struct {
        Qt::Edges edges;
        // The pointer's travel since the press. The part that does not belong to a dragged edge is
        // ignored, as the 5 in the first case shows.
        QPoint delta;
        QSize maximum;
        QRect expected;
    } cases[] = {
        {Qt::LeftEdge, QPoint(-30, 5), unlimited, QRect(70, 100, 630, 400)},
        {Qt::RightEdge, QPoint(40, 0), unlimited, QRect(100, 100, 640, 400)},
        {Qt::BottomEdge, QPoint(0, 50), unlimited, QRect(100, 100, 600, 450)},
        {Qt::TopEdge | Qt::LeftEdge, QPoint(-10, -20), unlimited, QRect(90, 80, 610, 420)},
        {Qt::LeftEdge, QPoint(300, 0), unlimited, QRect(200, 100, 500, 400)},   // stops at the minimum width
        {Qt::TopEdge, QPoint(0, 50), unlimited, QRect(100, 100, 600, 400)},     // already at the minimum height
        {Qt::RightEdge | Qt::BottomEdge, QPoint(-200, -10), unlimited, QRect(100, 100, 500, 400)},
        // The maximum holds the far edge where it is: the dragged edge stops, the window does not slide.
        {Qt::LeftEdge, QPoint(-80, 0), QSize(620, 450), QRect(80, 100, 620, 400)},
        {Qt::TopEdge | Qt::LeftEdge, QPoint(-80, -80), QSize(620, 450), QRect(80, 50, 620, 450)},
        {Qt::RightEdge | Qt::BottomEdge, QPoint(80, 80), QSize(620, 450), QRect(100, 100, 620, 450)},
        // At its largest already: an outward drag moves no edge.
        {Qt::TopEdge | Qt::LeftEdge, QPoint(-80, -80), QSize(600, 400), start},
        {Qt::BottomEdge | Qt::RightEdge, QPoint(80, 80), QSize(600, 400), start},
    };
    // A limit has to stop the dragged edge while the opposite one stays. In the case of the left
    // edge moved by 300, the right side is at 700 and the minimum is 500, so the edge stops at
    // 200. Moved by -80 with a maximum of 620 it stops at 700 - 620 = 80.
    for (const auto& c : cases)
        EXPECT_EQ(ShadowStrip::handResize(start, c.edges, c.delta, minimum, c.maximum), c.expected)
            << int(c.edges) << " " << c.delta.x() << "," << c.delta.y() << " max " << c.maximum.width();
}

TEST_F(ShadowFixture, GripDragResizesByHandWithoutAWindowManager)
{
    window.setMinimumSize(500, 400);
    start(QRect(300, 200, 600, 400));
    ShadowStrip* left = shadow->strip(Left);
    ASSERT_TRUE(left->isVisible());
    // A precondition: if a window manager accepted the resize, the strip would leave the drag to
    // it and the steps below would test nothing.
    ASSERT_FALSE(window.windowHandle()->startSystemResize(Qt::LeftEdge)) << "no window manager takes a resize here";

    // The middle of a strip 424 high is 212, far from the 12 pixel corner bands, so the press
    // grips the left edge alone.
    const QPoint local(6, left->height() / 2);
    const QPoint global = left->geometry().topLeft() + local;
    // Mouse events carry two button values: the one that caused the event and those held down. A
    // press has the left button in both, a move has it only as held, and a release only as the
    // cause.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the events can live on the stack and arrive in
    // exactly this order.
    QApplication::sendEvent(left, &press);
    QMouseEvent move(QEvent::MouseMove, local - QPoint(40, 0), global - QPoint(40, 0), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(left, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local - QPoint(40, 0), global - QPoint(40, 0), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(left, &release);
    // The left edge goes from 300 to 260 while the right one stays at 900, which makes the width
    // 640.
    EXPECT_TRUE(waitFor([&] { return window.geometry() == QRect(260, 200, 640, 400); }))
        << window.geometry().x() << "," << window.geometry().width();
    // The shadow has to follow a resize done by hand as well: 260 - 12 = 248.
    EXPECT_TRUE(waitFor([&] { return shadow->strip(Left)->geometry() == QRect(248, 188, 12, 424); }));

    // The bottom-right corner from the right strip's lower end; moves after the release do nothing.
    ShadowStrip* right = shadow->strip(Right);
    // Row 421 of 424 lies within the last 12, so this press grips the right and bottom edges
    // together.
    const QPoint corner(6, right->height() - 3);
    const QPoint cornerGlobal = right->geometry().topLeft() + corner;
    QMouseEvent pressCorner(QEvent::MouseButtonPress, corner, cornerGlobal, Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(right, &pressCorner);
    QMouseEvent drag(QEvent::MouseMove, corner + QPoint(20, 30), cornerGlobal + QPoint(20, 30), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right, &drag);
    // Released at the point of the press instead of the drag's end. The size has to stay as the
    // last move left it, so a release must not resize by its own position.
    QMouseEvent up(QEvent::MouseButtonRelease, corner, cornerGlobal, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(right, &up);
    // Claims that the button is still held, so it is the release that must have ended the drag. If
    // it were followed, the window would become 730 x 490 instead of 660 x 430.
    QMouseEvent after(QEvent::MouseMove, corner + QPoint(90, 90), cornerGlobal + QPoint(90, 90), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(right, &after);
    EXPECT_TRUE(waitFor([&] { return window.geometry() == QRect(260, 200, 660, 430); }))
        << window.geometry().width() << "x" << window.geometry().height();
}

TEST_F(ShadowFixture, GripDragOnAFixedSizeWindowMovesNothing)
{
    // Sets the minimum and the maximum to the same size, which leaves a drag no room in either
    // direction.
    window.setFixedSize(600, 400);
    start(QRect(300, 200, 600, 400));
    ASSERT_FALSE(window.windowHandle()->startSystemResize(Qt::LeftEdge)) << "no window manager takes a resize here";

    // Dragging each strip outwards and inwards: the size limits refuse every change, so nothing moves.
    const QRect before = window.geometry();
    const struct {
        Strip strip;
        QPoint delta;
    } drags[] = {
        {Left, QPoint(-80, 0)}, {Left, QPoint(60, 0)}, {Top, QPoint(0, -70)}, {Right, QPoint(50, 0)},
        {Bottom, QPoint(0, 40)},
    };
    for (const auto& d : drags) {
        ShadowStrip* strip = shadow->strip(d.strip);
        // The middle is clear of the corner bands, so each drag concerns one edge.
        const QPoint local(strip->width() / 2, strip->height() / 2);
        const QPoint global = strip->geometry().topLeft() + local;
        QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &press);
        QMouseEvent move(QEvent::MouseMove, local + d.delta, global + d.delta, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(strip, &move);
        QMouseEvent release(QEvent::MouseButtonRelease, local + d.delta, global + d.delta, Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &release);
        // Position and size are both compared. A left or top drag that kept the size but shifted
        // the window would slip past a check of the size alone.
        EXPECT_EQ(window.geometry(), before) << "strip " << d.strip << ": " << window.geometry().x() << ","
                                             << window.geometry().y() << " " << window.geometry().width() << "x"
                                             << window.geometry().height();
    }
}

TEST_F(ShadowFixture, ClosingAStripClosesTheMainWindow)
{
    start(QRect(300, 200, 600, 400));
    // The strips are windows that the system can close one by one. Such a request is meant to
    // reach the main window, so that it is not left with a gap in its shadow.
    shadow->strip(Top)->close();
    // Right after the call the strip may still be visible, or it may be gone because the whole
    // shadow is hidden. A single missing strip beside a visible shadow is the outcome that is
    // ruled out.
    EXPECT_TRUE(shadow->strip(Top)->isVisible() || shadow->hidden());
    // The main window may close later, from the event loop, so this is polled.
    EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }));
}
