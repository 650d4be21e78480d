// Shadow strips; see shadow_strip.h.
#include "shell/shadow_strip.h"

#include "shell/x11_window_tree.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

#include <cstdlib>

// The strips bypass the window manager: no manager places, frames or stacks them (a managed strip is put
// wherever the manager likes, away from the window); they follow the main window by themselves.
ShadowStrip::ShadowStrip(int index, QWidget* mainWindow, std::function<Qt::Edges(int)> edgesAt)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint
                           | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , m_index(index)
    , m_mainWindow(mainWindow)
    , m_edgesAt(std::move(edgesAt))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("LumaretShadow%1").arg(index));
    winId();
    if (m_mainWindow && m_mainWindow->windowHandle() && windowHandle())
        windowHandle()->setTransientParent(m_mainWindow->windowHandle());
}

void ShadowStrip::setImage(const QImage* image)
{
    m_image = image;
    QWidget::update();
}

void ShadowStrip::stackBelowMain()
{
    if (!m_mainWindow || !QX11Info::isPlatformX11() || !testAttribute(Qt::WA_WState_Created))
        return;
    // The strips are children of the root window; so is the main window, or the manager's frame it sits in:
    // the strip goes directly below that.
    xcb_connection_t* connection = QX11Info::connection();
    const xcb_window_t sibling = x11tree::topLevelOf(connection, static_cast<xcb_window_t>(m_mainWindow->winId()));
    if (sibling == XCB_WINDOW_NONE)
        return;
    const uint32_t values[] = {sibling, XCB_STACK_MODE_BELOW};
    const xcb_void_cookie_t cookie = xcb_configure_window_checked(
        connection, static_cast<xcb_window_t>(winId()), XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
        values);
    free(xcb_request_check(connection, cookie));
}

Qt::Edges ShadowStrip::gripEdges(int index, int globalY, int shadowY, int shadowH, int size)
{
    switch (index) {
    case 0:
        return Qt::TopEdge;
    case 2:
        return Qt::BottomEdge;
    default:
        break;
    }
    const Qt::Edges side = index == 1 ? Qt::RightEdge : Qt::LeftEdge;
    if (globalY < shadowY + size)
        return side | Qt::TopEdge;
    if (globalY < shadowY + shadowH - size)
        return side;
    return side | Qt::BottomEdge;
}

QRect ShadowStrip::handResize(const QRect& start, Qt::Edges edges, const QPoint& delta, const QSize& minimum,
                              const QSize& maximum)
{
    // A side's new length within the limits; a maximum below the minimum counts as the minimum.
    const auto length = [](int from, int by, int low, int high) { return qBound(low, from + by, qMax(low, high)); };
    QRect r = start;
    if (edges & Qt::LeftEdge)
        r.setLeft(start.right() + 1 - length(start.width(), -delta.x(), minimum.width(), maximum.width()));
    if (edges & Qt::RightEdge)
        r.setWidth(length(start.width(), delta.x(), minimum.width(), maximum.width()));
    if (edges & Qt::TopEdge)
        r.setTop(start.bottom() + 1 - length(start.height(), -delta.y(), minimum.height(), maximum.height()));
    if (edges & Qt::BottomEdge)
        r.setHeight(length(start.height(), delta.y(), minimum.height(), maximum.height()));
    return r;
}

void ShadowStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (m_image)
        painter.drawImage(QPoint(0, 0), *m_image, QRect(QPoint(0, 0), size()));
    else
        painter.fillRect(rect(), Qt::transparent);
}

void ShadowStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_mainWindow) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_mainWindow->activateWindow();
    const Qt::Edges edges = m_edgesAt(event->globalPos().y());
    QWindow* handle = m_mainWindow->windowHandle();
    if (handle && handle->startSystemResize(edges))
        return;
    // No window manager takes the resize: follow the mouse ourselves.
    m_dragEdges = edges;
    m_pressPos = event->globalPos();
    m_startGeometry = m_mainWindow->geometry();
}

void ShadowStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragEdges || !m_mainWindow || !(event->buttons() & Qt::LeftButton))
        return;
    m_mainWindow->setGeometry(handResize(m_startGeometry, m_dragEdges, event->globalPos() - m_pressPos,
                                         m_mainWindow->minimumSize(), m_mainWindow->maximumSize()));
}

void ShadowStrip::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_dragEdges = {};
    QWidget::mouseReleaseEvent(event);
}

void ShadowStrip::closeEvent(QCloseEvent* event)
{
    // Closing a strip closes the main window instead.
    event->ignore();
    if (m_mainWindow)
        m_mainWindow->close();
}
