// Process-wide state; see process_state.h.
#include "core/process_state.h"

#include <QCoreApplication>

namespace {
// Keeps the process-wide values in one object that the free functions below read and change. The
// functions returning references hand out the stored member itself, so callers assign through
// them. The object pointers are borrowed: nothing here creates or deletes what they point to, and
// they stay null until set.
struct ProcessState {
    bool quitting = false;
    QString appDirectory;
    QString updaterDirectory;
    QString trayMode;
    bool updatePending = false;
    QStringList pendingUpdaterArguments;
    Application* application = nullptr;
    Window* window = nullptr;
    devices_handler* deviceManager = nullptr;
};

ProcessState& state()
{
    // Built on the first call, so it does not depend on the order in which static objects of other
    // sources are initialized.
    static ProcessState s;
    return s;
}
} // namespace

bool isQuitting() { return state().quitting; }
void setQuitting() { state().quitting = true; }

void quitApplication(int exitCode)
{
    // A flag already set by setQuitting() also stops here, so the event loop is then not ended by
    // this call.
    if (state().quitting)
        return;
    state().quitting = true;
    if (state().application)
        QCoreApplication::exit(exitCode);
}

QString& appDirectory() { return state().appDirectory; }
QString& updaterDirectory() { return state().updaterDirectory; }
QString& trayMode() { return state().trayMode; }
bool& updatePending() { return state().updatePending; }
QStringList& pendingUpdaterArguments() { return state().pendingUpdaterArguments; }

Application* applicationInstance() { return state().application; }
Application* application() { return state().application; }
void setApplicationInstance(Application* app) { state().application = app; }

Window* applicationWindow() { return state().window; }
Window* mainWindow() { return state().window; }
void setApplicationWindow(Window* window) { state().window = window; }

devices_handler* deviceManager() { return state().deviceManager; }
void setDeviceManager(devices_handler* manager) { state().deviceManager = manager; }

// Assigns into the same object, so references handed out earlier stay valid.
void resetProcessState() { state() = ProcessState(); }
