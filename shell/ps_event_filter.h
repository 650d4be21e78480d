// The filter that keeps the main window's shadow in step with the window: moves, resizes, showing, hiding,
// state changes and activation of the main window become shadow updates.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <functional>

class PsMainWindow;
class QCoreApplication;
class QEvent;

class _PsEventFilter : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    using MainWindowGetter = std::function<PsMainWindow*()>;
    explicit _PsEventFilter(MainWindowGetter mainWindow);

    // X11 sends nothing the window layer must answer: the frame, hit test and system menu of a frameless
    // window have no X11 counterpart. The server's notices of the main window's moves, and of the moves of
    // the frame a window manager put it in, move its shadow; never handled.
    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;
    // Qt's window events of the main window, seen on their way to it; never consumed.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The shadow work for one event of the main window.
    static void handleMainWindowEvent(PsMainWindow& window, const QEvent& event);

private:
    void followMainWindow(PsMainWindow& window);

    MainWindowGetter m_mainWindow;
    // The main window's top-level as last seen: itself, or a window manager's frame whose moves are watched.
    unsigned int m_topLevel = 0;
};

// Replaces a filter made before with a new one on the application; mainWindow answers the main window (or
// nullptr while there is none).
void installNativeEventFilter(QCoreApplication* application, _PsEventFilter::MainWindowGetter mainWindow);
// Removes and deletes the installed filter, if any (the application's destructor).
void removeNativeEventFilter(QCoreApplication* application);
