// A main window on recording fakes in a temporary application folder, and a way to send it page requests.
#pragma once

#include "core/process_state.h"
#include "tests/window/window_fakes.h"
#include "window/window.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// Runs a real Window against recording fakes, with two temporary folders as its application and
// temp folders. A test calls makeWindow first, since send and call use the window without checking
// for it. Requests go in through send or call, which return what the callback recorded, and side
// effects are read through the raw pointers to the fakes. Those pointers belong to services handed
// to the window, so they are for use only while it lives.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process-wide state outlives a test, so it is cleared here and again in TearDown.
        resetProcessState();
        // A fatal failure in SetUp keeps the test body from running without its folders.
        ASSERT_TRUE(appDir.isValid());
        ASSERT_TRUE(tempDir.isValid());
    }

    void TearDown() override
    {
        // The window goes first, so its destructor still runs against the state the test built up.
        window.reset();
        resetProcessState();
    }

    // Builds the window; config is the edition record it reads.
    Window& makeWindow(const ClientConfig& editionConfig = {})
    {
        // Kept in a member because the configuration callback below reads it on each call: a test
        // can change config later and the next read returns the new value.
        config = editionConfig;
        WindowServices services;
        services.appFolder = appFolder();
        services.tempFolder = tempDir.path();
        auto browserPort = std::make_unique<FakeBrowserPort>();
        auto desktopServices = std::make_unique<FakeDesktop>();
        auto fileDialogs = std::make_unique<FakeFileDialogs>();
        auto mediaOutput = std::make_unique<FakeMedia>();
        auto capture = std::make_unique<FakeKeyboardCapture>();
        // The plain pointers are taken before the moves below, which leave these local owners
        // null.
        browser = browserPort.get();
        desktop = desktopServices.get();
        dialogs = fileDialogs.get();
        media = mediaOutput.get();
        keyboard = capture.get();
        services.browser = std::move(browserPort);
        services.desktop = std::move(desktopServices);
        services.dialogs = std::move(fileDialogs);
        services.media = std::move(mediaOutput);
        services.keyboardCapture = std::move(capture);
        services.application.configuration = [this] { return config; };
        services.application.reloadConfiguration = [this] { ++configReloads; };
        services.application.setTemplateRoot = [this](const QString& root) { templateRoot = root; };
        // Taken over at this point, so a test fills hooks before it calls makeWindow.
        services.hooks = hooks;
        // On a second call the new window is built before the assignment destroys the old one.
        window = std::make_unique<Window>(std::move(services));
        return *window;
    }

    // Sends one request text as the main view would and answers what the page's callbacks got.
    Reply send(const QString& request)
    {
        auto callback = QSharedPointer<RecordingCallback>::create();
        window->onJsMessage(request, callback);
        // A copy of the state at this moment: a request answered later returns a Reply of kind
        // None with count 0.
        return callback->reply;
    }

    // Sends {"FuncName": name, ...arguments}.
    Reply call(const QString& name, QJsonObject arguments = {})
    {
        // Replaces a FuncName already present in the arguments.
        arguments.insert(QStringLiteral("FuncName"), name);
        return send(QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact)));
    }

    // Symbolic links are resolved, so paths built from this compare equal to other canonical
    // paths.
    QString appFolder() const { return QDir(appDir.path()).canonicalPath(); }

    // Creates missing parent folders and replaces an existing file. False means the file could not
    // be opened or took fewer bytes than given.
    bool writeAppFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = appFolder() + '/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    // A file that cannot be opened and an empty file both give an empty array.
    QByteArray readAppFile(const QString& relative) const
    {
        QFile file(appFolder() + '/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared before the window, so the folders are removed after it is destroyed.
    QTemporaryDir appDir;
    QTemporaryDir tempDir;
    ClientConfig config;
    SubsystemHooks hooks;
    int configReloads = 0;
    QString templateRoot;
    std::unique_ptr<Window> window;
    FakeBrowserPort* browser = nullptr;
    FakeDesktop* desktop = nullptr;
    FakeFileDialogs* dialogs = nullptr;
    FakeMedia* media = nullptr;
    FakeKeyboardCapture* keyboard = nullptr;
};

// GoogleTest finds this by argument type and uses it to show a Reply in a failed comparison, for
// example success(-1, "ok") x1.
inline void PrintTo(const Reply& reply, std::ostream* os)
{
    static const char* kinds[] = {"none", "success", "failure"};
    *os << kinds[reply.kind] << "(" << reply.code << ", \"" << reply.text.toStdString() << "\") x" << reply.count;
}
