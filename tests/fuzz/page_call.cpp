// Fuzz target for the page call dispatcher and its argument reading: the bytes are one request text as the
// page sends it, handed to a main window on recording fakes in a private application folder.
#include "tests/fuzz/qt_app.h"
#include "tests/window/window_fakes.h"
#include "window/window.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {
Window* window = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::makeApplication(true);
    static QTemporaryDir appDir;
    static QTemporaryDir tempDir;
    WindowServices services;
    services.appFolder = appDir.path();
    services.tempFolder = tempDir.path();
    services.browser = std::make_unique<FakeBrowserPort>();
    services.desktop = std::make_unique<FakeDesktop>();
    services.dialogs = std::make_unique<FakeFileDialogs>();
    services.media = std::make_unique<FakeMedia>();
    services.keyboardCapture = std::make_unique<FakeKeyboardCapture>();
    services.application.configuration = [] {
        return ClientConfig{{"Name", "Brisvale"}, {"ClientSize", "500,400"}, {"CloseFunc", "minisize"},
                            {"LoadPath", "http://pages.example/local/Brisvale/login.html"}};
    };
    window = new Window(std::move(services));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto callback = QSharedPointer<RecordingCallback>::create();
    window->onJsMessage(QString::fromUtf8(reinterpret_cast<const char*>(data), int(size)), callback);
    if (callback->reply.count > 1)
        __builtin_trap(); // a page call answers at most once
    return 0;
}
