// Process entry: registers the browser's schemes, builds the application object, runs the event loop, tears
// down, then starts a pending updater.
#include "app/application.h"
#include "app/updater_launch.h"
#include "cefclient/client_app.h"
#include "core/process_state.h"
#include "core/window_system.h"

#include <vector>

int main(int argc, char** argv)
{
    ClientApp::registerSchemes();

    // In a Wayland session the client runs through XWayland unless the user chose a platform: a command-line
    // choice of our own, so programs the client starts keep the session's default.
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine << QString::fromLocal8Bit(argv[i]);
    QByteArray platform = windowsystem::defaultPlatform([](const char* name) { return qgetenv(name); }, commandLine);
    QByteArray platformOption = "-platform";
    std::vector<char*> arguments(argv, argv + argc);
    if (!platform.isEmpty()) {
        arguments.push_back(platformOption.data());
        arguments.push_back(platform.data());
    }
    int count = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);

    int exitCode = 0;
    {
        Application app(count, arguments.data());
        if (!isQuitting()) {
            app.initialize();
            exitCode = app.exec();
        }
    }
    launchUpdaterIfPending();
    return exitCode;
}
