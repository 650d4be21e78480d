// The main window's shadow; see main_window_shadow.h.
#include "shell/main_window_shadow.h"

#include "shell/ps_main_window.h"
#include "shell/shadow_strip.h"
#include "shell/x11_window_tree.h"

#include <QGuiApplication>
#include <QScreen>
#include <QX11Info>

using namespace shadow_paint;

// The sprite lives in this static library: register its resources explicitly.
static void initShellResources()
{
    Q_INIT_RESOURCE(shell);
}

namespace {
// Floor for the strip bitmaps in init(); these sizes also apply when there is no primary screen to
// measure.
constexpr int minimumBitmapW = 500;
constexpr int minimumBitmapH = 400;
} // namespace

// The size comes from Qt and only the top-left corner is replaced by the X server's answer.
// internalWinId() does not create a native window, so before one exists, or off X11, Qt's geometry
// is returned unchanged.
QRect MainWindowShadow::windowRect() const
{
    QRect r = m_window->geometry();
    const WId window = m_window->internalWinId();
    if (!window || !QX11Info::isPlatformX11())
        return r;
    if (const auto place = x11tree::rootPosition(QX11Info::connection(), static_cast<xcb_window_t>(window),
                                                 QX11Info::appRootWindow()))
        r.moveTopLeft(*place);
    return r;
}

// The platform test comes first so that the X11 query runs only when Qt is on X11.
bool MainWindowShadow::compositingRunning()
{
    return QX11Info::isPlatformX11() && QX11Info::isCompositingManagerRunning();
}

MainWindowShadow::MainWindowShadow(PsMainWindow* window, CompositingCheck compositing)
    : m_window(window), m_compositing(std::move(compositing))
{
}

MainWindowShadow::~MainWindowShadow()
{
    destroy();
}

// Can be called again: the old strips are dropped before new ones are built. On a false return no
// strip exists, so active() is false and later update() calls do nothing.
bool MainWindowShadow::init(const QColor& color)
{
    initShellResources();
    destroy();
    m_pattern = patternFromTile(tileAlphas(QImage(QStringLiteral(":/image/sprite"))));
    // With the strips just destroyed, this only stores the colour; the painting waits for the
    // bitmaps made below.
    setColor(color);
    if (!m_pattern.isValid() || !m_window || !m_compositing || !m_compositing())
        return false;

    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize available = screen ? screen->availableGeometry().size() : QSize();
    // Bitmaps cover the available screen area from the start, so resizing within it repaints
    // existing pixels instead of allocating. Without a screen the invalid QSize is -1 by -1 and
    // the floors win, giving 500 by 400.
    m_maxW = qMax(available.width(), minimumBitmapW);
    m_maxH = qMax(available.height(), minimumBitmapH);
    m_bitmaps = makeBitmaps(m_pattern, m_maxW, m_maxH);

    m_window->winId();  // the strips are transient for the main window's native window
    for (int i = 0; i < 4; ++i) {
        // The strip index, the bitmap index and the Strip enumerators must agree. The callback
        // reads m_y, m_h and the pattern size when it is called, so it follows later updates
        // without being replaced.
        m_strips[static_cast<size_t>(i)] = std::make_unique<ShadowStrip>(
            i, m_window, [this, i](int globalY) {
                return ShadowStrip::gripEdges(i, globalY, m_y, m_h, m_pattern.size);
            });
        m_strips[static_cast<size_t>(i)]->setImage(&m_bitmaps[static_cast<size_t>(i)]);
    }
    paintCorners(m_pattern, 3, m_bitmaps, m_color);
    return true;
}

// Alpha is dropped; transparency comes from the pattern. The used parts of the bitmaps are first
// reset to the base alpha, then the remembered rectangle is zeroed: without that, update() would
// find the size unchanged and only move the strips, keeping the old colour. Hidden strips stay
// hidden because Shown is not passed.
void MainWindowShadow::setColor(const QColor& color)
{
    m_color = QColor(color.red(), color.green(), color.blue());
    if (!active())
        return;
    const int size = m_pattern.size;
    if (m_w != 0)
        fillBase(Top, Bottom, QRect(0, 0, m_w, size));
    if (m_h != 0)
        fillBase(Right, Left, QRect(0, 0, size, m_h));
    paintCorners(m_pattern, 3, m_bitmaps, m_color);
    m_x = m_y = m_w = m_h = 0;
    update(Moved | Resized);
}

void MainWindowShadow::update(int changes)
{
    if (!active() || !m_window)
        return;
    // An exact comparison: Activate restacks only when it is the sole flag.
    if (changes == Activate) {
        stackBelowMain();
        return;
    }
    // Hidden outranks other flags, so Resized | Hidden only hides. The geometry is not refreshed
    // here; a later update with Shown recomputes it before the strips appear.
    if (changes & Hidden) {
        if (!m_hidden) {
            m_hidden = true;
            for (auto& strip : m_strips)
                strip->hide();
        }
        return;
    }
    if (!m_window->positionInitialised())
        return;

    const int size = m_pattern.size;
    const QRect r = windowRect();
    // The shadow rectangle is the window grown by size on each side: with size 10, a window at
    // (100, 50) of 800 by 600 gives (90, 40) and 820 by 620. The pattern minimums keep a tiny
    // window from going below what the pattern needs.
    const int x = r.left() - size;
    const int y = r.top() - size;
    const int w = qMax(r.width() + 2 * size, m_pattern.minimumWidth());
    const int h = qMax(r.height() + 2 * size, m_pattern.minimumHeight());

    // Both calls compare the new rectangle with the remembered one, so the members may be assigned
    // only after both have run.
    updateHorizontal(x, y, w, h);
    updateVertical(x, y, w, h);
    m_x = x;
    m_y = y;
    m_w = w;
    m_h = h;

    // Showing follows the layout, so the strips appear already in place and painted.
    if (m_hidden && (changes & Shown)) {
        for (auto& strip : m_strips)
            strip->show();
        stackBelowMain();
        m_hidden = false;
    }
}

void MainWindowShadow::updateHorizontal(int x, int y, int w, int h)
{
    const Pattern& p = m_pattern;
    const int size = p.size;
    ShadowStrip* top = m_strips[Top].get();
    ShadowStrip* bottom = m_strips[Bottom].get();
    // Same width means the same pixels, so moving is enough. A height change alone shifts only the
    // bottom strip, as the top strip's place does not depend on h.
    if (w == m_w) {
        if (x != m_x || y != m_y) {
            top->move(x + size, y);
            bottom->move(x + size, y + h - size);
        } else if (h != m_h) {
            bottom->move(x + size, y + h - size);
        }
        return;
    }
    // Only the newly exposed middle is painted when widening. For example, with size 10, fullsize
    // 30 and shift 4, growing w from 600 to 700 gives from 556 and to 656. The offsets are strip
    // coordinates, which start size pixels right of the shadow rectangle.
    int from = m_w > p.minimumWidth() ? m_w - size - p.fullsize - p.shift : p.fullsize + p.shift - size;
    const int to = w - size - p.fullsize - p.shift;
    if (w > m_maxW) {
        // Grow until the window fits, however far it outgrew the bitmaps at once.
        from = p.fullsize + p.shift - size;
        // The replacement bitmaps hold nothing painted earlier, so the span restarts at its left
        // end, the corners are redone and the strips are pointed at the new images.
        m_maxW = grownLength(m_maxW, w);
        m_bitmaps[Top] = makeHorizontal(p, m_maxW);
        m_bitmaps[Bottom] = makeHorizontal(p, m_maxW);
        paintCorners(p, 1, m_bitmaps, m_color);
        top->setImage(&m_bitmaps[Top]);
        bottom->setImage(&m_bitmaps[Bottom]);
    }
    paintHorizontalSpan(p, from, to, m_bitmaps[Top], m_bitmaps[Bottom], m_color);
    // When narrowing, the new end lies over old middle pixels, which are reset before the edge is
    // painted. With the same pattern numbers and w 500, columns 456 to 479 are filled, exactly up
    // to the strip's width of 480.
    if (w < m_w)
        fillBase(Top, Bottom, QRect(w - size - p.fullsize - p.shift, 0, p.fullsize + p.shift - size, size));
    paintHorizontalEdges(p, w, m_bitmaps[Top], m_bitmaps[Bottom], m_color);
    top->setGeometry(x + size, y, w - 2 * size, size);
    bottom->setGeometry(x + size, y + h - size, w - 2 * size, size);
    top->QWidget::update();
    bottom->QWidget::update();
}

void MainWindowShadow::updateVertical(int x, int y, int w, int h)
{
    const Pattern& p = m_pattern;
    const int size = p.size;
    ShadowStrip* right = m_strips[Right].get();
    ShadowStrip* left = m_strips[Left].get();
    // The mirror of the horizontal case: a width change alone moves only the right strip.
    if (h == m_h) {
        if (x != m_x || y != m_y) {
            right->move(x + w - size, y);
            left->move(x, y);
        } else if (w != m_w) {
            right->move(x + w - size, y);
        }
        return;
    }
    // Vertical strips run the full height, corners included, so no size is subtracted. With
    // fullsize 30, growing h from 500 to 620 paints from 470 to 590.
    int from = m_h > p.minimumHeight() ? m_h - p.fullsize : p.fullsize + 2 * p.shift;
    const int to = h - p.fullsize;
    if (h > m_maxH) {
        from = p.fullsize + 2 * p.shift;
        m_maxH = grownLength(m_maxH, h);
        m_bitmaps[Right] = makeVertical(p, m_maxH);
        m_bitmaps[Left] = makeVertical(p, m_maxH);
        paintCorners(p, 2, m_bitmaps, m_color);
        right->setImage(&m_bitmaps[Right]);
        left->setImage(&m_bitmaps[Left]);
    }
    paintVerticalSpan(p, from, to, m_bitmaps[Right], m_bitmaps[Left], m_color);
    // Clears the last fullsize rows for the new lower end; shrinking to h 400 with fullsize 30
    // resets rows 370 to 399.
    if (h < m_h)
        fillBase(Right, Left, QRect(0, h - p.fullsize, size, p.fullsize));
    paintVerticalEdges(p, h, m_bitmaps[Right], m_bitmaps[Left], m_color);
    right->setGeometry(x + w - size, y, size, h);
    left->setGeometry(x, y, size, h);
    right->QWidget::update();
    left->QWidget::update();
}

void MainWindowShadow::fillBase(Strip first, Strip second, const QRect& rect)
{
    const int base = m_pattern.alphas.value(0);
    fill(m_bitmaps[first], rect, m_color, base);
    fill(m_bitmaps[second], rect, m_color, base);
}

void MainWindowShadow::stackBelowMain()
{
    for (auto& strip : m_strips) {
        if (strip)
            strip->stackBelowMain();
    }
}

// Also works when nothing was built. The zeroed rectangle makes the first update after a new
// init() paint in full, and m_hidden returns to true so that the next Shown really shows the new
// strips.
void MainWindowShadow::destroy()
{
    for (auto& strip : m_strips)
        strip.reset();
    m_bitmaps = {};
    m_x = m_y = m_w = m_h = 0;
    m_hidden = true;
}
