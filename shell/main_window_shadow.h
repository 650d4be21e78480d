// The main window's shadow: four strip windows (top, right, bottom, left) that follow the window's moves,
// resizes, activation and state, painted from the sprite's shadow tile. The strips hug the window itself,
// not the frame extents a window manager may add around a frameless window.
#pragma once

#include "shell/shadow_paint.h"
#include "shell/window_shadow.h"

#include <QColor>
#include <QRect>

#include <array>
#include <functional>
#include <memory>

class PsMainWindow;
class ShadowStrip;

class MainWindowShadow : public WindowShadow {
public:
    // Per-pixel alpha needs a compositing manager; without one init fails and the shadow stays off.
    using CompositingCheck = std::function<bool()>;
    static bool compositingRunning();

    explicit MainWindowShadow(PsMainWindow* window, CompositingCheck compositing = &MainWindowShadow::compositingRunning);
    ~MainWindowShadow() override;

    bool init(const QColor& color) override;
    void setColor(const QColor& color) override;
    void update(int changes) override;
    void destroy() override;

    bool active() const { return m_strips[0] != nullptr; }
    bool hidden() const { return m_hidden; }
    const shadow_paint::Pattern& pattern() const { return m_pattern; }
    const shadow_paint::Bitmaps& bitmaps() const { return m_bitmaps; }
    // The shadow rectangle last applied: the main window's rectangle grown by the shadow's size.
    QRect shadowRect() const { return QRect(m_x, m_y, m_w, m_h); }
    int maxW() const { return m_maxW; }
    int maxH() const { return m_maxH; }
    ShadowStrip* strip(int index) const { return m_strips.at(static_cast<size_t>(index)).get(); }

private:
    // The main window's rectangle on the screen. Its place is asked of the X server: a window manager's
    // report of where it put the window can be wrong (weston's XWayland manager reports the window's place
    // in its own frame), and Qt's geometry believes it.
    QRect windowRect() const;
    void updateHorizontal(int x, int y, int w, int h);
    void updateVertical(int x, int y, int w, int h);
    // Fills rect of two strips' bitmaps with the shadow's colour at the outermost alpha.
    void fillBase(shadow_paint::Strip first, shadow_paint::Strip second, const QRect& rect);
    void stackBelowMain();

    PsMainWindow* m_window;
    CompositingCheck m_compositing;
    shadow_paint::Pattern m_pattern;
    shadow_paint::Bitmaps m_bitmaps;
    std::array<std::unique_ptr<ShadowStrip>, 4> m_strips;
    int m_x = 0;
    int m_y = 0;
    int m_w = 0;
    int m_h = 0;
    int m_maxW = 0;
    int m_maxH = 0;
    bool m_hidden = true;
    QColor m_color = Qt::black;
};
