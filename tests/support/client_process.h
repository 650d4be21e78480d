// The real client installed in a temporary application folder, for the tests that start it as a process: the
// program and the USB interface library copied in, page templates packed, the client started with its
// emulated devices' control socket in the folder, and the records its pages store in conf.ini.
#pragma once

#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace clienttest {

// Copies the program at from into folder as name, readable, writable and executable by its owner.
::testing::AssertionResult installProgram(const QString& from, const QString& folder, const QString& name);

// Installs the client ("Quenmar") and the USB interface library ("libUsbInterface.so") into folder.
::testing::AssertionResult installClient(const QString& folder);

// Packs the pages under pagesFolder as the page templates into the package file (the client's skn.dat).
::testing::AssertionResult packPages(const QString& pagesFolder, const QString& package);

// Copies the shipped page package to the package file.
::testing::AssertionResult copyShippedPages(const QString& package);

// The value of "info/<key>" in the conf.ini at confPath once it is not empty; polled while the client runs,
// for up to timeoutMs. Empty when it never came.
QString waitForConfValue(const QProcess& client, const QString& confPath, const QString& key, int timeoutMs);

// Runs usbctl against the emulator control socket; what it printed, output and errors.
QString usbctl(const QString& controlSocket, const QStringList& arguments);

// Kills the client if it still runs and waits for it.
void stopClient(QProcess& client);

// A test with the client installed in a fresh application folder; the client is killed at the end if it
// still runs.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QString app(const QString& name) const { return appDir.filePath(name); }
    QString controlSocket() const { return app(QStringLiteral("emulator.sock")); }

    // Packs the pages under folder into the application's skn.dat.
    ::testing::AssertionResult packPages(const QString& folder) const;
    // Puts the shipped page package in the application folder.
    ::testing::AssertionResult useShippedPages() const;

    // Starts the client in the application folder with its emulator control socket there, the browser's
    // sandbox off and the extra environment entries.
    ::testing::AssertionResult start(const QStringList& arguments = QStringList(),
                                     const QProcessEnvironment& extra = QProcessEnvironment());

    // A record a page stored in conf.ini, parsed as JSON; waits for it up to timeoutMs.
    QJsonDocument waitForRecord(const QString& key, int timeoutMs) const;
    QString waitForConfValue(const QString& key, int timeoutMs) const;

    QString usbctl(const QStringList& arguments) const { return clienttest::usbctl(controlSocket(), arguments); }

    QTemporaryDir appDir;
    QProcess client;
};

} // namespace clienttest
