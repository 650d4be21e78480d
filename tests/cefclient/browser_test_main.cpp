// Entry of the browser tests: the custom scheme is registered before the application object exists and the
// engine's profile is set up once for the whole program.
#include "cefclient/client_app.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ClientApp::registerSchemes();
    QApplication app(argc, argv);
    ClientApp clientApp;
    clientApp.OnContextInitialized();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
