// Process entry: registers the browser's schemes, builds the application object, runs the event loop, tears
// down, then starts a pending updater.
#include "app/application.h"
#include "app/updater_launch.h"
#include "cefclient/client_app.h"
#include "core/process_state.h"

int main(int argc, char** argv)
{
    ClientApp::registerSchemes();
    int exitCode = 0;
    {
        Application app(argc, argv);
        if (!isQuitting()) {
            app.initialize();
            exitCode = app.exec();
        }
    }
    launchUpdaterIfPending();
    return exitCode;
}
