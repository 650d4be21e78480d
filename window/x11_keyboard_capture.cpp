// The X11 keyboard capture; see x11_keyboard_capture.h.
#include "window/x11_keyboard_capture.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>
#include <QX11Info>

#include <X11/Xlib.h>

X11KeyboardCapture::X11KeyboardCapture()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &X11KeyboardCapture::release);
}

X11KeyboardCapture::~X11KeyboardCapture()
{
    remove();
}

void X11KeyboardCapture::attach(QWidget* window, QWidget* view)
{
    remove();
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_window = window;
    m_view = view;
    if (m_window)
        m_window->installEventFilter(this);
    // The browser view tells when it starts a new load; a page that never stopped its capture is gone then.
    if (m_view && m_view->metaObject()->indexOfSignal("loadStarted()") >= 0)
        connect(m_view, SIGNAL(loadStarted()), this, SLOT(release()));
}

// The widget that hands key events to the page: the browser view's focus proxy (the page's render widget), the
// view being the given widget or a browser view inside it.
QWidget* X11KeyboardCapture::keyReceiver() const
{
    if (!m_view)
        return m_window;
    QWidget* receiver = m_view;
    if (!receiver->inherits("QWebEngineView")) {
        const QList<QWidget*> children = m_view->findChildren<QWidget*>();
        for (QWidget* child : children) {
            if (child->inherits("QWebEngineView")) {
                receiver = child;
                break;
            }
        }
    }
    while (receiver->focusProxy())
        receiver = receiver->focusProxy();
    return receiver;
}

bool X11KeyboardCapture::install()
{
    remove();
    if (!m_window || !m_window->isVisible() || !m_window->windowHandle())
        return false;
    QWidget* receiver = keyReceiver();
    if (!receiver)
        return false;
    // The widget grab routes Qt's key events to the page's view; the window grab is the X server's answer.
    receiver->grabKeyboard();
    m_grabber = receiver;
    if (!m_window->windowHandle()->setKeyboardGrabEnabled(true)) {
        remove();
        return false;
    }
    return true;
}

QString X11KeyboardCapture::remove()
{
    if (QWidget* grabber = m_grabber) {
        grabber->releaseKeyboard();
        m_grabber = nullptr;
        if (m_window && m_window->windowHandle())
            m_window->windowHandle()->setKeyboardGrabEnabled(false);
        // Other programs get their keys back at once: the server has ended the grab when this returns, not
        // when the event loop next flushes its requests.
        if (QX11Info::isPlatformX11())
            XSync(QX11Info::display(), False);
    }
    return {};
}

void X11KeyboardCapture::release()
{
    remove();
}

bool X11KeyboardCapture::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && (event->type() == QEvent::Hide || event->type() == QEvent::Close))
        remove();
    return QObject::eventFilter(watched, event);
}
