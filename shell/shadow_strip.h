// One of the four shadow strips around the main window: a translucent window that no window manager places or
// decorates and that never takes the focus; it shows its part of the shadow bitmap and works as a resize grip
// of the main window.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

class ShadowStrip : public QWidget {
    Q_OBJECT
public:
    // index: 0 top, 1 right, 2 bottom, 3 left. edgesAt answers the main window's edges a press at a global y
    // on this strip takes.
    ShadowStrip(int index, QWidget* mainWindow, std::function<Qt::Edges(int)> edgesAt);

    int index() const { return m_index; }
    // The bitmap the strip shows from its top-left corner.
    void setImage(const QImage* image);
    // Stacks the strip directly below the main window (below the frame a window manager put it in).
    void stackBelowMain();

    // The main window's edges a press at globalY on a strip takes: top and bottom strips their edge; the
    // right and left strips their side, or a corner within size of the shadow's top or bottom.
    static Qt::Edges gripEdges(int index, int globalY, int shadowY, int shadowH, int size);
    // The geometry of a window resized by hand from start, its edges dragged by delta: each dragged edge moves
    // while the size stays within minimum and maximum, and the opposite edges stay where they are.
    static QRect handResize(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum,
                            const QSize& maximum);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int m_index;
    QPointer<QWidget> m_mainWindow;
    std::function<Qt::Edges(int)> m_edgesAt;
    const QImage* m_image = nullptr;
    // A resize by hand, when the window manager cannot take it.
    Qt::Edges m_dragEdges;
    QPoint m_pressPos;
    QRect m_startGeometry;
};
