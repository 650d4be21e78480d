// Process-wide state shared by every subsystem: the quitting flag and quit routine, the application folders,
// the tray mode, the pending updater launch and the accessors of the application object, main window and
// device manager.
#pragma once

#include <QString>
#include <QStringList>

class Application;
class Window;
class devices_handler;

bool isQuitting();
void setQuitting();
// Acts once per process: sets the quitting flag and, when an Application exists, ends the Qt event loop,
// which then returns exitCode. Writes nothing to disk; flushing the page file cache is the caller's business.
void quitApplication(int exitCode = 0);

// The executable's folder with "/" separators and a trailing "/"; empty until Application::initialize.
QString& appDirectory();
QString& updaterDirectory();

// "EnableTray" or "DisableTray" (empty at start); the tray's open item acts only on "EnableTray".
QString& trayMode();

// Set by the update check for a silent update; main starts the updater with these after shut-down. The
// arguments are a list: each entry reaches the updater as one argument.
bool& updatePending();
QStringList& pendingUpdaterArguments();

Application* applicationInstance();
Application* application();
void setApplicationInstance(Application* app);

Window* applicationWindow();
Window* mainWindow();
void setApplicationWindow(Window* window);

devices_handler* deviceManager();
void setDeviceManager(devices_handler* manager);

// Returns every value above to its start state. For tests only.
void resetProcessState();
