// The standard services of the main window.
#include "window/window_services.h"

#include "core/process_state.h"
#include "core/temp_folder.h"
#include "window/cef_browser_port.h"

#include <QCoreApplication>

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
    // Without an application object the edition record is empty and the template root goes nowhere.
    if (!application.configuration)
        application.configuration = [] { return ClientConfig(); };
    if (!application.setTemplateRoot)
        application.setTemplateRoot = [](const QString&) {};
}
