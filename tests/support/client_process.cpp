/*
 * Installs a client program into a folder, runs it as a child process and reads back the values it
 * stores in an INI file. The free functions work on explicit paths, and the ClientTest members
 * call them with paths inside the test's own temporary folder. SetUp copies the binaries; a test
 * then puts skn.dat in place, calls start and polls conf.ini, and TearDown kills what still runs.
 * The setup steps return an AssertionResult that names the failed step, so tests can wrap them in
 * ASSERT_TRUE.
 */
#include "tests/support/client_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

namespace clienttest {

::testing::AssertionResult installProgram(const QString& from, const QString& folder, const QString& name)
{
    const QString target = folder + QLatin1Char('/') + name;
    // QFile::copy does not overwrite: installing twice into the same folder fails here.
    if (!QFile::copy(from, target))
        return ::testing::AssertionFailure() << "could not copy " << from.toStdString() << " to " << target.toStdString();
    if (!QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return ::testing::AssertionFailure() << "could not make " << target.toStdString() << " executable";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult installClient(const QString& folder)
{
    const ::testing::AssertionResult program = installProgram(QStringLiteral(CLIENT_PATH), folder, QStringLiteral("Quenmar"));
    if (!program)
        return program;
    return installProgram(QStringLiteral(USB_LIBRARY_PATH), folder, QStringLiteral("libUsbInterface.so"));
}

::testing::AssertionResult packPages(const QString& pagesFolder, const QString& package)
{
    QProcess pack;
    pack.start(QStringLiteral(PACKWRITER_PATH), {"--prefix", "template", package, pagesFolder});
    // Also false when packwriter could not be started. After a timeout the QProcess destructor
    // kills the tool on return.
    if (!pack.waitForFinished(30000))
        return ::testing::AssertionFailure() << "packwriter did not finish";
    // The exit code means something only after a normal exit, so a crash is tested first.
    if (pack.exitStatus() != QProcess::NormalExit || pack.exitCode() != 0)
        return ::testing::AssertionFailure() << "packwriter failed: " << pack.readAllStandardError().constData();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult copyShippedPages(const QString& package)
{
    if (!QFile::copy(QStringLiteral(SHIPPED_PACKAGE), package))
        return ::testing::AssertionFailure() << "could not copy the shipped pages to " << package.toStdString();
    return ::testing::AssertionSuccess();
}

QString waitForConfValue(const QProcess& client, const QString& confPath, const QString& key, int timeoutMs)
{
    // The value is read at least once, even with a timeout of 0. A key stored with an empty value
    // counts as not there yet.
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // The state before the read: a value stored just before the client ended is still seen.
        const bool running = client.state() == QProcess::Running;
        QSettings conf(confPath, QSettings::IniFormat);
        conf.setIniCodec("UTF-8");
        const QString value = conf.value(QStringLiteral("info/") + key).toString();
        if (!value.isEmpty() || !running || deadline.hasExpired())
            return value;
        QThread::msleep(200);
    }
}

QString usbctl(const QString& controlSocket, const QStringList& arguments)
{
    QProcess tool;
    tool.start(QStringLiteral(USBCTL_PATH), QStringList{"--socket", controlSocket} + arguments);
    tool.waitForFinished(10000);
    // All standard output comes before all error output, whatever order the tool printed them in.
    return QString::fromUtf8(tool.readAllStandardOutput()) + QString::fromUtf8(tool.readAllStandardError());
}

void stopClient(QProcess& client)
{
    if (client.state() != QProcess::NotRunning) {
        // A kill cannot be ignored by the client, but it also gets no chance to save anything on
        // the way out.
        client.kill();
        client.waitForFinished(10000);
    }
}

void ClientTest::SetUp()
{
    // A fatal failure here skips the test body but not TearDown, so stopClient must cope with a
    // client that never started.
    ASSERT_TRUE(appDir.isValid());
    ASSERT_TRUE(installClient(appDir.path()));
}

void ClientTest::TearDown()
{
    stopClient(client);
}

::testing::AssertionResult ClientTest::packPages(const QString& folder) const
{
    // The qualified name is needed: inside the class, packPages finds the member and hides the
    // free function.
    return clienttest::packPages(folder, app(QStringLiteral("skn.dat")));
}

::testing::AssertionResult ClientTest::useShippedPages() const
{
    return copyShippedPages(app(QStringLiteral("skn.dat")));
}

::testing::AssertionResult ClientTest::start(const QStringList& arguments, const QProcessEnvironment& extra)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUENMAR_EMULATOR_CONTROL"), controlSocket());
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    // Inserted last, so an entry in extra replaces one of the same name set above or inherited
    // from the system.
    env.insert(extra);
    client.setProcessEnvironment(env);
    client.setWorkingDirectory(appDir.path());
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(app(QStringLiteral("Quenmar")), arguments);
    if (!client.waitForStarted(10000))
        return ::testing::AssertionFailure() << "the client did not start: " << client.errorString().toStdString();
    return ::testing::AssertionSuccess();
}

QJsonDocument ClientTest::waitForRecord(const QString& key, int timeoutMs) const
{
    // An empty value or text that is not JSON gives a null document.
    return QJsonDocument::fromJson(waitForConfValue(key, timeoutMs).toUtf8());
}

QString ClientTest::waitForConfValue(const QString& key, int timeoutMs) const
{
    return clienttest::waitForConfValue(client, app(QStringLiteral("conf.ini")), key, timeoutMs);
}

} // namespace clienttest
