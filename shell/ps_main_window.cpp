// The frameless window layer; see ps_main_window.h.
#include "shell/ps_main_window.h"

#include "shell/main_window_shadow.h"
#include "shell/shadow_paint.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>

// Creates the shadow object early but leaves it unbuilt until showFirstTime() calls init(), when
// the window is about to be used. From then on the shadow is driven by updates, which it ignores
// until m_positionInitialised is set. The shadow pointer must never be null, as it is dereferenced
// unchecked.
PsMainWindow::PsMainWindow(QWidget* parent)
    : QWidget(parent), m_shadow(std::make_unique<MainWindowShadow>(this))
{
}

PsMainWindow::~PsMainWindow()
{
    m_shadow->destroy();
}

void PsMainWindow::applyFramelessFlags()
{
    setWindowFlags(framelessFlags);
}

void PsMainWindow::applyMinimumSize()
{
    setMinimumSize(minimumWindowSize());
}

void PsMainWindow::showFirstTime(bool startHidden)
{
    m_shadow->init(activeShadowColor());
    m_shadowsInactive = false;
    updateMargins();
    m_shadow->update(shadow_paint::Hidden);
    if (startHidden) {
        setWindowState(Qt::WindowMinimized);
        hide();
        m_hiddenStartHeld = true;
        // No placing follows on this path, so the flag is set now; otherwise the shadow would
        // ignore the later Show event.
        m_positionInitialised = true;
        return;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->geometry().size() : QSize();
    // Centres by the minimum size, not the current one: on a 1920 by 1080 screen the corner lands
    // at (710, 340).
    move((screenSize.width() - minimumWindowSize().width()) / 2,
         (screenSize.height() - minimumWindowSize().height()) / 2);
    show();
    // Set after show(), so shadow updates raised during it are ignored and the explicit one below
    // does the first layout.
    m_positionInitialised = true;
    m_shadow->update(shadow_paint::Moved | shadow_paint::Resized | shadow_paint::Shown);
}

void PsMainWindow::hideToTray()
{
    if (QSystemTrayIcon::isSystemTrayAvailable())
        hide();
    else
        showMinimized();
}

void PsMainWindow::setShadow(std::unique_ptr<WindowShadow> shadow)
{
    // The old shadow is ended before it is replaced; the new one must be non-null and is not
    // initialised here.
    m_shadow->destroy();
    m_shadow = std::move(shadow);
}
