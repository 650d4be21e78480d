// Base class of the main window: the frameless window layer. It sets the frameless flags and the minimum
// size before the native window exists, shows the window for the first time (or keeps it hidden for a start
// with "-autostart") and owns the window's shadow.
#pragma once

#include "shell/window_shadow.h"

#include <QColor>
#include <QSize>
#include <QWidget>

#include <memory>

class PsMainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr Qt::WindowFlags framelessFlags =
        Qt::Window | Qt::FramelessWindowHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint;
    static QSize minimumWindowSize() { return QSize(500, 400); }
    static QColor activeShadowColor() { return QColor(0, 0, 0, 255); }
    static QColor inactiveShadowColor() { return QColor(0, 0, 0, 255); }

    explicit PsMainWindow(QWidget* parent = nullptr);
    // Ends the shadow.
    ~PsMainWindow() override;

    // The native window, 0 until it is made.
    WId nativeHandle() const { return internalWinId(); }
    void applyFramelessFlags();
    void applyMinimumSize();
    // Pulls the frame into the client area. An X11 window without decorations has no frame to pull in, and a
    // maximised one is sized to the work area by whoever maximises it, so nothing is left to do here.
    void updateMargins() {}
    // Builds the shadow, then shows the window centred on the primary screen, or, when startHidden, minimises
    // and hides it and holds it hidden until the user asks for it (releaseHiddenStart).
    void showFirstTime(bool startHidden);
    // Set by the first show; until then the shadow stays still.
    bool positionInitialised() const { return m_positionInitialised; }

    // A start with "-autostart" keeps the window hidden until the user asks for it (the tray or a second
    // start); showing it on the program's own account (the login switch) waits until then.
    bool hiddenStartHeld() const { return m_hiddenStartHeld; }
    void releaseHiddenStart() { m_hiddenStartHeld = false; }
    // The close button's action: hide to the tray, or minimise when no tray host exists to bring it back.
    void hideToTray();

    WindowShadow& shadow() { return *m_shadow; }
    // Replaces the shadow (tests record the updates through this seam).
    void setShadow(std::unique_ptr<WindowShadow> shadow);
    bool shadowsInactive() const { return m_shadowsInactive; }

private:
    std::unique_ptr<WindowShadow> m_shadow;
    bool m_positionInitialised = false;
    bool m_hiddenStartHeld = false;
    bool m_shadowsInactive = true;
};
