// The standard services of the main window.
#include "window/window_services.h"

#include "app/application.h"
#include "app/process_state.h"
#include "app/temp_folder.h"
#include "window/cef_browser_port.h"

#include <QCoreApplication>

ApplicationPort ApplicationPort::fromApplicationInstance()
{
    ApplicationPort port;
    port.configuration = [] {
        Application* app = applicationInstance();
        return app ? app->configuration() : ClientConfig();
    };
    port.setTemplateRoot = [](const QString& root) {
        if (Application* app = applicationInstance())
            app->setTemplateRoot(root);
    };
    // reloadConfiguration stays empty here: the Application wires Application::loadConf when it builds the
    // window (WindowServices::application.reloadConfiguration).
    return port;
}

WindowServices WindowServices::standard()
{
    WindowServices services;
    services.completeWithStandard();
    return services;
}

void WindowServices::completeWithStandard()
{
    if (appFolder.isEmpty())
        appFolder = QCoreApplication::applicationDirPath();
    if (tempFolder.isEmpty())
        tempFolder = userTempPath();
    if (!browser)
        browser = std::make_unique<CefBrowserPort>();
    if (!desktop)
        desktop = std::make_unique<SystemDesktopServices>();
    if (!dialogs)
        dialogs = std::make_unique<QtFileDialogs>();
    if (!media)
        media = std::make_unique<QtMediaOutput>();
    if (!keyboardCapture)
        keyboardCapture = std::make_unique<NoKeyboardCapture>();
    const ApplicationPort fromApp = ApplicationPort::fromApplicationInstance();
    if (!application.configuration)
        application.configuration = fromApp.configuration;
    if (!application.setTemplateRoot)
        application.setTemplateRoot = fromApp.setTemplateRoot;
}
