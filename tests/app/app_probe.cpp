// Entry of the stand-in client used by the instance-channel tests.
#include "app/application.h"
#include "core/process_state.h"

int main(int argc, char** argv)
{
    int exitCode = 0;
    {
        Application app(argc, argv);
        if (!isQuitting()) {
            app.initialize();
            exitCode = app.exec();
        }
    }
    return exitCode;
}
