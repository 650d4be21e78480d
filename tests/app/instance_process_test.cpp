// The single-instance channel between real processes: a stand-in client with the real application object.
#include "app/instance_protocol.h"
#include "app/instance_socket.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Runs copies of the probe program as separate processes that meet at one socket. They share dir
// as working folder and write their log there, so log() shows the lines of every process in a
// test.
class InstanceProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The probes inherit this process's environment and so arrive at the same path. It does
        // not depend on the test, which is why each test must leave it free.
        socketPath = instanceSocketPath();
    }
    void TearDown() override
    {
        // Processes that a test left running are killed and awaited first, so none still holds the
        // socket when its file is removed.
        for (QProcess* p : processes) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
        QFile::remove(socketPath);
    }

    QProcess* start(const QStringList& args = {},
                    const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                    const QString& program = QStringLiteral(APP_PROBE_PATH))
    {
        auto* p = new QProcess;
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
        // The tests check standard output and standard error separately.
        p->setProcessChannelMode(QProcess::SeparateChannels);
        p->start(program, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        // The list owns the process from here on, even if it failed to start; callers must not
        // delete the pointer.
        processes.append(p);
        return p;
    }
    // Waits until the process printed a line holding text; returns everything it printed so far.
    static bool waitForOutput(QProcess* p, const QByteArray& text, QByteArray* seen, int ms = 10000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            // Reading empties the process's buffer, so the output is gathered in seen and a later
            // call must be given the same array. Searching the whole array also finds text that
            // arrived in two parts.
            seen->append(p->readAllStandardOutput());
            if (seen->contains(text))
                return true;
            p->waitForReadyRead(100);
        }
        return false;
    }
    QByteArray log() const
    {
        QFile file(dir.filePath("app.log"));
        // A log that does not exist yet reads as empty.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Connects a raw client, writes the given pieces with a pause between them and collects the reply.
    QByteArray exchange(const QList<QByteArray>& pieces, int expectedBytes)
    {
        QLocalSocket socket;
        socket.connectToServer(socketPath);
        EXPECT_TRUE(socket.waitForConnected(5000));
        for (const QByteArray& piece : pieces) {
            socket.write(piece);
            socket.waitForBytesWritten(2000);
            // The pause lets the server read each piece on its own instead of all of them at once.
            QThread::msleep(100);
        }
        QByteArray reply;
        QElapsedTimer timer;
        timer.start();
        // Ends when enough bytes have come or after five seconds, so a missing reply gives a short
        // result and not a hang.
        while (reply.size() < expectedBytes && timer.elapsed() < 5000) {
            socket.waitForReadyRead(100);
            reply += socket.readAll();
        }
        // Anything more that arrives shortly after is an extra reply.
        socket.waitForReadyRead(300);
        reply += socket.readAll();
        return reply;
    }

    QTemporaryDir dir;
    QString socketPath;
    QList<QProcess*> processes;
};

TEST_F(InstanceProcessTest, SecondStartShowsTheFirstWindowAndExits)
{
    QProcess* first = start();
    QByteArray firstOut;
    // The second start must wait for this line; otherwise the two could race to be the first.
    ASSERT_TRUE(waitForOutput(first, "started hidden=0", &firstOut)) << log().constData();
    EXPECT_FALSE(firstOut.contains("shown"));

    QProcess* second = start();
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    // The second process hands over to the first and never reports a start of its own.
    EXPECT_FALSE(second->readAllStandardOutput().contains("started"));

    ASSERT_TRUE(waitForOutput(first, "shown", &firstOut));
    const QByteArray text = log();
    EXPECT_TRUE(text.contains("Application Info: this is the only instance of Quenmar, starting server and app.."));
    EXPECT_TRUE(text.contains("Application Info: writing commands CMD:show;"));
    // The process id in this line is that of the first instance, so the second one must have
    // learned it from the reply.
    EXPECT_TRUE(text.contains(QStringLiteral("show command response received, pid = %1, activating and quiting..")
                                  .arg(first->processId())
                                  .toUtf8()))
        << text.constData();
    EXPECT_TRUE(text.contains(":INFO:application.cpp("));
    // The reply came, so the disconnection that follows it is no error.
    EXPECT_FALSE(text.contains("socket disconnected before command response received")) << text.constData();
}

TEST_F(InstanceProcessTest, CommandFramingOnTheWire)
{
    QProcess* first = start();
    QByteArray out;
    ASSERT_TRUE(waitForOutput(first, "started", &out));
    // The reply carries the id of the answering process; for process 4711 it is "RES:4711;".
    const QByteArray res = QStringLiteral("RES:%1;").arg(first->processId()).toUtf8();

    // Two commands in one write get two replies, so the server splits its input at each semicolon.
    EXPECT_EQ(exchange({"CMD:show;CMD:show;"}, 2 * res.size()), res + res);
    // A command cut in two is kept until its semicolon arrives and is then answered once.
    EXPECT_EQ(exchange({"CMD:sh", "ow;"}, res.size()), res);
    EXPECT_EQ(exchange({"CMD:other;"}, res.size()), res);
    // Text without the CMD prefix gets no reply, only an error in the log, and does not stop the
    // command behind it. A second reply would make the result too long.
    EXPECT_EQ(exchange({"hello;CMD:show;"}, res.size()), res);
    EXPECT_TRUE(log().contains("Application Error: unknown command hello passed in local socket"));
}

TEST_F(InstanceProcessTest, StaleSocketOfAKilledFirstInstanceIsRecovered)
{
    QProcess* first = start();
    QByteArray out;
    ASSERT_TRUE(waitForOutput(first, "started", &out));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    first->waitForFinished(5000);
    // SIGKILL leaves no chance to clean up, so the socket file stays. Without it this test would
    // show nothing about recovery.
    ASSERT_TRUE(QFile::exists(socketPath));

    QProcess* next = start();
    QByteArray nextOut;
    ASSERT_TRUE(waitForOutput(next, "started", &nextOut)) << log().constData();
    const QByteArray res = QStringLiteral("RES:%1;").arg(next->processId()).toUtf8();
    // The id in the reply proves that the new process is listening on the path.
    EXPECT_EQ(exchange({"CMD:show;"}, res.size()), res);
}

TEST_F(InstanceProcessTest, OnlyTheExactAutostartArgumentStartsHidden)
{
    const QList<QPair<QString, QByteArray>> cases = {
        {"-autostart", "started hidden=1"},   {"-Autostart", "started hidden=0"},
        {"--autostart", "started hidden=0"},  {"-autostartx", "started hidden=0"},
    };
    for (const auto& c : cases) {
        QProcess* p = start({c.first});
        QByteArray seen;
        EXPECT_TRUE(waitForOutput(p, "started", &seen));
        // "started" may arrive before the rest of its line; waiting for the line break makes sure
        // the hidden value is there too.
        waitForOutput(p, "\n", &seen);
        EXPECT_TRUE(seen.contains(c.second)) << c.first.toStdString() << ": " << seen.constData();
        // The next round must be a first instance again, so both the process and its socket file
        // have to go.
        p->kill();
        p->waitForFinished(5000);
        QFile::remove(socketPath);
    }
}

// A start that cannot make its instance socket says why on standard error and in the log, and ends with a
// failure status without starting.
TEST_F(InstanceProcessTest, AStartWithoutAnInstanceSocketSaysWhyAndFails)
{
    // The fallback folder's name ends in the user id, as in "quenmar-1000" for user 1000.
    const QString uid = QString::number(::getuid());
    // Both places the private folder may go lie below a regular file.
    QFile blocker(dir.filePath("not-a-folder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A runtime folder so long that the socket goes to the fallback folder in the temporary folder.
    const QString longRuntime = dir.filePath(QString(120, 'r'));
    // 120 characters are more than a Unix socket address on Linux can hold, which is 108 bytes
    // with the final zero.
    ASSERT_TRUE(QDir().mkpath(longRuntime));
    QFile::setPermissions(longRuntime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString otherTemp = dir.filePath("tmp-other");
    const QString openTemp = dir.filePath("tmp-open");
    for (const QString& temp : {otherTemp, openTemp})
        ASSERT_TRUE(QDir().mkpath(temp + "/quenmar-" + uid));
    // The fallback folder made beforehand by another user, and one of ours that others may enter.
    const QByteArray otherFolder = QFile::encodeName(otherTemp + "/quenmar-" + uid);
    // Giving a folder away needs privileges. The result decides whether the case that depends on
    // it runs.
    const bool otherOwner = ::chown(otherFolder.constData(), 65534, 65534) == 0;
    ::chmod(otherFolder.constData(), 0700);
    ::chmod(QFile::encodeName(openTemp + "/quenmar-" + uid).constData(), 0755);

    struct Case {
        const char* name;
        QMap<QString, QString> env;
        // Expected both on standard error and in the log. The texts differ between the cases, so a
        // log line from an earlier case cannot satisfy a later one.
        QString why;
        bool runs;
    };
    // The last two cases each break one condition: the first folder has mode 0700 but another
    // owner, the second has our owner but mode 0755.
    const QList<Case> cases = {
        {"a folder where the socket goes", {},
         "cannot make the instance socket " + socketPath + " (a folder is in its place)", true},
        {"no private folder",
         {{"XDG_RUNTIME_DIR", blocker.fileName() + "/runtime"}, {"XDG_CACHE_HOME", blocker.fileName() + "/cache"}},
         "cannot make the instance socket " + blocker.fileName() + "/cache/quenmar/instance.sock (its folder "
             + blocker.fileName() + "/cache/quenmar does not exist)",
         true},
        {"a fallback folder of another user", {{"XDG_RUNTIME_DIR", longRuntime}, {"TMPDIR", otherTemp}},
         otherTemp + "/quenmar-" + uid + " is not a private folder of this user (owner 65534, mode 0700)", otherOwner},
        {"a fallback folder others may enter", {{"XDG_RUNTIME_DIR", longRuntime}, {"TMPDIR", openTemp}},
         openTemp + "/quenmar-" + uid + " is not a private folder of this user (owner " + uid + ", mode 0755)", true},
    };
    // Makes a folder at the very path of the socket. It stays for all the cases, but the others
    // turn to different paths through their environment.
    ASSERT_TRUE(QDir().mkpath(socketPath));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.runs) {
            std::printf("skipped: this user cannot give a folder to another user\n");
            continue;
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The case's variables are laid over the system environment, so everything else stays as
        // it is for the test.
        for (auto it = c.env.cbegin(); it != c.env.cend(); ++it)
            env.insert(it.key(), it.value());
        QProcess* p = start({}, env);
        ASSERT_TRUE(p->waitForFinished(15000)) << "the process kept running without a window";
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_NE(p->exitCode(), 0);
        EXPECT_FALSE(p->readAllStandardOutput().contains("started"));
        const QByteArray why = c.why.toUtf8();
        EXPECT_TRUE(p->readAllStandardError().contains(why)) << why.constData();
        EXPECT_TRUE(log().contains(why)) << log().constData();
    }
    // TearDown removes only a file at this path, so the folder has to be taken away here.
    QDir(socketPath).removeRecursively();
    EXPECT_TRUE(log().contains(QStringLiteral("Application Error: failed to start listening to %1 server, error ")
                                   .arg(instance_protocol::serverName())
                                   .toUtf8()));
}

// The first instance removes the temporary files a crashed run left in the application folder and in the
// page templates, and nothing else; a start while another instance runs removes nothing, since that
// instance's files in progress have the same names.
TEST_F(InstanceProcessTest, AFirstStartRemovesTheLeftoversOfACrashedRun)
{
    // The probe in an application folder of its own.
    const QString app = dir.filePath("app");
    ASSERT_TRUE(QDir().mkpath(app + "/pages"));
    const QString program = app + "/app_probe";
    // The cleaning works on the folder of the running program, so a copy keeps it away from the
    // build folder.
    ASSERT_TRUE(QFile::copy(APP_PROBE_PATH, program));
    // The page templates lie beside the socket in the private folder.
    const QString templates = QFileInfo(socketPath).path() + "/template";
    ASSERT_TRUE(QDir().mkpath(templates));
    const auto make = [](const QStringList& paths) {
        for (const QString& path : paths) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
            file.write("left");
        }
    };
    // The names of the files of paths that exist, joined.
    const auto existing = [](const QStringList& paths) {
        // Names keep the order of the given list, so the results can be compared as one string.
        QStringList found;
        for (const QString& path : paths) {
            if (QFileInfo::exists(path))
                found << QFileInfo(path).fileName();
        }
        return found.join(' ').toStdString();
    };
    // Two forms count as leftovers: a leading dot, the file name and then either six letters or
    // digits, or two numbers joined by a hyphen, before ".part".
    const QStringList leftovers = {app + "/.conf.ini.Ab12Cd.part", app + "/pages/.main.xml.999999-3.part",
                                   templates + "/.index.html.12-1.part"};
    // A download waiting to be resumed, and hidden files of other forms.
    const QStringList others = {app + "/update.zip.part", app + "/.notes.part", app + "/pages/.main.xml.Ab12C.part"};
    make(leftovers + others);

    QProcess* first = start({}, QProcessEnvironment::systemEnvironment(), program);
    QByteArray out;
    ASSERT_TRUE(waitForOutput(first, "started", &out)) << log().constData();
    // Checked as soon as "started" appears, so the removal has to come before that line is
    // printed.
    EXPECT_EQ(existing(leftovers), "");
    EXPECT_EQ(existing(others), "update.zip.part .notes.part .main.xml.Ab12C.part");
    EXPECT_TRUE(log().contains("Application Info: removed 3 temporary files left by an earlier run"))
        << log().constData();

    // The same names are made again while the first instance runs. Now they could be its files in
    // progress, and the second start must leave all three.
    make(leftovers);
    QProcess* second = start({}, QProcessEnvironment::systemEnvironment(), program);
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(existing(leftovers), ".conf.ini.Ab12Cd.part .main.xml.999999-3.part .index.html.12-1.part");
}

TEST_F(InstanceProcessTest, ALongRuntimeFolderStillMakesOneInstance)
{
    const QString runtime = dir.filePath(QString(120, 'r'));
    ASSERT_TRUE(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both processes get this environment. They must derive the same fallback path from it, or
    // each would take itself for the first.
    env.insert("XDG_RUNTIME_DIR", runtime);

    QProcess* first = start({}, env);
    QByteArray firstOut;
    ASSERT_TRUE(waitForOutput(first, "started", &firstOut)) << log().constData();
    QProcess* second = start({}, env);
    ASSERT_TRUE(second->waitForFinished(10000));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_FALSE(second->readAllStandardOutput().contains("started"));
    EXPECT_TRUE(waitForOutput(first, "shown", &firstOut));
    first->kill();
    first->waitForFinished(5000);
    // TearDown knows only the default path, so the socket belonging to this runtime folder is
    // removed here.
    QFile::remove(instanceSocketPath(runtime + "/quenmar"));
}

TEST_F(InstanceProcessTest, TwoStartsAtTheSameMomentMakeOneInstance)
{
    // A race may go well by chance, so it is repeated; each round starts with no instance and no
    // socket file.
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        QProcess* a = start();
        QProcess* b = start();
        QByteArray outA;
        QByteArray outB;
        // One of them starts and the other one shows its window and ends.
        QElapsedTimer timer;
        timer.start();
        // Either process may win, so the loop watches both in short turns until one has ended or
        // 15 seconds are over.
        while (timer.elapsed() < 15000 && !(a->state() == QProcess::NotRunning || b->state() == QProcess::NotRunning)) {
            a->waitForFinished(50);
            b->waitForFinished(50);
        }
        // If neither has ended, this picks b, which is still running, and the assertion below then
        // fails.
        QProcess* ended = a->state() == QProcess::NotRunning ? a : b;
        QProcess* running = ended == a ? b : a;
        // Must be the array of the surviving process, since waitForOutput adds to it and "started"
        // is looked for in it afterwards.
        QByteArray& runningOut = ended == a ? outB : outA;
        ASSERT_EQ(ended->state(), QProcess::NotRunning) << "neither start ended: two instances";
        EXPECT_EQ(ended->exitCode(), 0);
        EXPECT_FALSE(ended->readAllStandardOutput().contains("started"));
        // The survivor shows its window only on a command, so this proves that the other start
        // reached it before ending.
        EXPECT_TRUE(waitForOutput(running, "shown", &runningOut));
        EXPECT_TRUE(runningOut.contains("started"));

        // Killed and awaited before the socket file goes, so the next round cannot meet this
        // instance.
        running->kill();
        running->waitForFinished(5000);
        QFile::remove(socketPath);
    }
}

} // namespace
