// Crash dumps: the reporter's name rule and path limits in this process; real crashes in child processes,
// whose dumps are read back with the dump reader.
#include "app/crash_dump_handler.h"
#include "core/temp_folder.h"
#include "tests/app/crash_dump_checks.h"
#include "tests/support/client_process.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Holds what recordMessage caught. A Qt message handler is a plain function pointer that cannot
// carry state, so the list lives outside the test, which clears it before each expectation.
QStringList debugLines;
void recordMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    debugLines.append(text);
}

TEST(CrashDumpHandler, ReporterNamesResolveInTheApplicationFolderOnly)
{
    // A relative name is joined to the application folder, gets ".exe" and is then tidied:
    // "../Report" gives "/opt/my app/../Report.exe", which becomes "/opt/Report.exe". An absolute
    // path comes back as it was, without ".exe".
    const struct {
        QString name;
        QString expected;
    } cases[] = {
        {"CrashReporter", "/opt/my app/CrashReporter.exe"},
        {"tools/Report", "/opt/my app/tools/Report.exe"},
        {"../Report", "/opt/Report.exe"},
        {"/usr/lib/report", "/usr/lib/report"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CrashDumpHandler::reporterPathFor(c.name, "/opt/my app"), c.expected) << c.name.toStdString();

    // A file of the reporter's name in the current folder changes nothing; relative names are logged.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    QFile planted(elsewhere.filePath("CrashReporter"));
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.close();
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process, so the old one is kept in previous and set
    // back at the end; otherwise later tests would run from a deleted folder.
    QDir::setCurrent(elsewhere.path());
    debugLines.clear();
    const QtMessageHandler old = qInstallMessageHandler(recordMessage);
    CrashDumpHandler& handler = CrashDumpHandler::instance();
    EXPECT_TRUE(handler.setReporter("CrashReporter"));
    const QString inAppFolder = QCoreApplication::applicationDirPath() + "/CrashReporter.exe";
    EXPECT_EQ(handler.reporterPath(), inAppFolder);
    // The whole list is compared, so a second message would fail the test just as a missing one
    // would.
    EXPECT_EQ(debugLines, QStringList{"BreakpadQt: setReporter: CrashReporter -> " + inAppFolder});
    debugLines.clear();
    EXPECT_TRUE(handler.setReporter("/usr/lib/report"));
    EXPECT_EQ(handler.reporterPath(), "/usr/lib/report");
    // An absolute path needs no resolving, and setReporter logs nothing for it.
    EXPECT_TRUE(debugLines.isEmpty());
    qInstallMessageHandler(old);
    QDir::setCurrent(previous);
}

// Both limits are tried with paths well over a thousand characters: 1005 for the folder and 1105
// for the reporter. The setters must return false and leave nothing half set.
TEST(CrashDumpHandler, PathsThatDoNotFitAreRefusedNotCut)
{
    CrashDumpHandler& handler = CrashDumpHandler::instance();
    const QString longFolder = "/tmp/" + QString(1000, 'd');
    EXPECT_FALSE(handler.installHandler(longFolder));
    EXPECT_FALSE(handler.isInstalled());

    EXPECT_FALSE(handler.setReporter("/opt/" + QString(1100, 'r')));
    // A refused path leaves the reporter empty. Neither a shortened path nor one set by an earlier
    // test may remain.
    EXPECT_TRUE(handler.reporterPath().isEmpty());

    // The refusal above must not spoil the handler: a folder that fits can still be installed
    // afterwards.
    ASSERT_TRUE(handler.installHandler(QDir::tempPath()));
    EXPECT_TRUE(handler.isInstalled());
    EXPECT_EQ(handler.dumpFolder(), QDir::tempPath());
    // Takes the handler out again, so later tests in this process run without it.
    handler.deleteExceptionHandler();
    EXPECT_FALSE(handler.isInstalled());
}

TEST(CrashDumpHandler, AFolderThatCannotBeWrittenFallsBackToThePrivateFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // A folder that can be written comes back unchanged; only the missing one below leads to the
    // fallback.
    EXPECT_EQ(CrashDumpHandler::writableDumpFolder(root.path()), root.path());
    const QString fallback = CrashDumpHandler::writableDumpFolder(root.filePath("missing"));
    EXPECT_EQ(fallback, userTempPath() + "/crashdumps");
    struct stat info = {};
    // stat fails when the folder does not exist, so this also shows that the fallback is really
    // there and not merely named.
    ASSERT_EQ(::stat(QFile::encodeName(fallback).constData(), &info), 0);
    // The mask drops the file type bits and leaves the permissions, which must admit the owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// ---- crashes in child processes ----

struct ChildResult {
    // Compared with the process id that the dump header records.
    pid_t pid = 0;
    // The raw status from waitpid. Decode it with WIFSIGNALED and WTERMSIG; it is not an exit
    // code.
    int status = 0;
    // What the child wrote to standard error, read once the child has ended.
    QByteArray errors;
};

// Gives each test a scratch root with its own copy of the crash child. run() starts that copy and
// waits for it, after which the test looks in appFolder for the dump. The spaces in the folder
// name show that paths survive the whole way from the child to the reporter's argument.
class CrashChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion in SetUp makes the framework skip the test body, so no test runs
        // without its folder or program.
        ASSERT_TRUE(root.isValid());
        appFolder = root.filePath("app folder with spaces");
        ASSERT_TRUE(QDir().mkpath(appFolder));
        ASSERT_TRUE(clienttest::installProgram(CRASH_CHILD_PATH, appFolder, "crash_child"));
        // No core files from the crashes below.
        const rlimit none = {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }

    // Kept out of SetUp because one test needs the reporter to be absent. The file name is the one
    // that reporterPathFor derives from "CrashReporter".
    void installReporter()
    {
        ASSERT_TRUE(clienttest::installProgram(REPORTER_STANDIN_PATH, appFolder, "CrashReporter.exe"));
    }

    // Runs the crash child from the scratch root (not its own folder) and waits for its end.
    ChildResult run(const QStringList& arguments)
    {
        const QString errorsPath = root.filePath("stderr.txt");
        const QByteArray program = QFile::encodeName(appFolder + "/crash_child");
        // Owns the bytes that argv points into, so it must neither change nor go away before
        // execv.
        QList<QByteArray> args{program};
        for (const QString& a : arguments)
            args.append(QFile::encodeName(a));
        std::vector<char*> argv;
        for (QByteArray& a : args)
            argv.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        // Every string is encoded before the fork. Between fork and execv the child makes system
        // calls only, since an allocation there could wait for a lock that another thread held at
        // the fork.
        const QByteArray errorsFile = QFile::encodeName(errorsPath);
        const QByteArray workdir = QFile::encodeName(root.path());

        ChildResult result;
        result.pid = ::fork();
        if (result.pid == 0) {
            // O_TRUNC empties the file, so errors holds the output of this run alone when a test
            // calls run() several times.
            const int fd = ::open(errorsFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, STDERR_FILENO);
            // A failed chdir or execv ends the child with 126 or 127. That is a normal exit, so
            // the WIFSIGNALED checks fail instead of taking it for a crash. _exit skips the exit
            // handlers and buffers copied from the test process.
            if (::chdir(workdir.constData()) != 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::waitpid(result.pid, &result.status, 0);
        QFile errors(errorsPath);
        if (errors.open(QIODevice::ReadOnly))
            result.errors = errors.readAll();
        return result;
    }

    QTemporaryDir root;
    QString appFolder;
};

TEST_F(CrashChild, EachCrashWritesAPrivateDumpAndStartsTheReporterWithItsPath)
{
    // One row for each way to crash, with what the dump header must say about it. The mode is
    // passed to the child as its only argument.
    const struct {
        const char* mode;
        int signal;
        int code; // -100: any
        bool nullAddress;
        // On Linux the main thread has the process id as its thread id, so the two differ only
        // when another thread crashed.
        bool otherThread;
        // False for the overflow row, where the checks on backtrace depth and saved stack are left
        // out.
        bool stack;
    } cases[] = {
        {"null", SIGSEGV, SEGV_MAPERR, true, false, true},
        {"abort", SIGABRT, SI_TKILL, true, false, true},
        {"bus", SIGBUS, BUS_ADRERR, false, false, true},
        {"thread", SIGSEGV, SEGV_MAPERR, true, true, true},
        {"overflow", SIGSEGV, -100, false, false, false},
        {"illegal", SIGILL, ILL_ILLOPN, false, false, true},
        {"divide", SIGFPE, FPE_INTDIV, false, false, true},
    };
    installReporter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        // Leftovers of the previous row go first: onlyDumpIn expects a single dump, and an old
        // reporter.args could pass for the record of this crash.
        for (const QString& old : dumpsIn(appFolder))
            QFile::remove(old);
        QFile::remove(appFolder + "/reporter.args");

        const ChildResult child = run({c.mode});
        ASSERT_TRUE(WIFSIGNALED(child.status)) << "status " << child.status << " " << child.errors.constData();
        EXPECT_EQ(WTERMSIG(child.status), c.signal);

        QString dumpPath;
        const std::optional<CrashDump> dump = onlyDumpIn(appFolder, &dumpPath);
        ASSERT_TRUE(dump.has_value());
        EXPECT_EQ(dump->header.signal, std::uint32_t(c.signal));
        if (c.code != -100) {
            EXPECT_EQ(dump->header.code, c.code);
        }
        // Compares two truth values: a zero address must appear exactly in the rows that expect
        // one.
        EXPECT_EQ(dump->header.address == 0, c.nullAddress);
        EXPECT_EQ(dump->header.pid, std::uint32_t(child.pid));
        EXPECT_EQ(dump->header.tid != dump->header.pid, c.otherThread);
        EXPECT_EQ(dump->header.machine, crashdump::kMachineX86_64);
        ASSERT_EQ(dump->registers.size(), 23u);
        // The registers follow the order of glibc's gregset_t, where index 15 is the stack pointer
        // and 16 the instruction pointer, out of 23.
        const std::uint64_t rip = dump->registers[16];
        const std::uint64_t rsp = dump->registers[15];
        ASSERT_FALSE(dump->backtrace.empty());
        // The backtrace starts at the faulting instruction itself, not inside the signal handler.
        EXPECT_EQ(dump->backtrace.front(), rip);
        EXPECT_TRUE(dump->memoryMap.contains(QFile::encodeName(appFolder + "/crash_child")));
        if (c.stack) {
            EXPECT_GE(dump->backtrace.size(), 3u);
            // The saved stack must cover the stack pointer: start <= rsp < start + size. With
            // start 0x1000 and 0x200 bytes, rsp may be 0x1000 to 0x11ff.
            EXPECT_LE(dump->stackStart, rsp);
            EXPECT_GT(dump->stackStart + std::uint64_t(dump->stack.size()), rsp);
        }

        // Exactly one argument, the whole path, spaces and all; the dump was complete when it started.
        EXPECT_EQ(reporterRecord(appFolder), (QStringList{"argc=2", dumpPath, "complete=1"}));
        EXPECT_FALSE(child.errors.contains("CreateProcess failed"));
    }
}

TEST_F(CrashChild, AMissingReporterIsReportedAndTheChildStillEndsByItsSignal)
{
    const ChildResult child = run({"null"});
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(WTERMSIG(child.status), SIGSEGV);
    // Error 2 is ENOENT: the reporter file does not exist, as this test never calls
    // installReporter. The dump must be written all the same.
    EXPECT_TRUE(child.errors.contains("CreateProcess failed (2).\n")) << child.errors.constData();
    EXPECT_EQ(dumpsIn(appFolder).size(), 1);
}

TEST_F(CrashChild, DumpsGoToThePrivateFolderWhenTheirFolderCannotBeWritten)
{
    const QString fallback = userTempPath() + "/crashdumps";
    // This folder lies outside the scratch root and outlives the test, so dumps from earlier runs
    // would spoil the count.
    for (const QString& old : dumpsIn(fallback))
        QFile::remove(old);
    const ChildResult child = run({"null", "--dump-folder", root.filePath("missing")});
    ASSERT_TRUE(WIFSIGNALED(child.status));
    EXPECT_EQ(dumpsIn(fallback).size(), 1);
    EXPECT_TRUE(dumpsIn(appFolder).isEmpty());
}

TEST_F(CrashChild, TheReaderNamesTheCrashingFunction)
{
    const ChildResult child = run({"null"});
    ASSERT_TRUE(WIFSIGNALED(child.status));
    const QStringList dumps = dumpsIn(appFolder);
    ASSERT_EQ(dumps.size(), 1);

    QProcess reader;
    reader.start(DUMPREADER_PATH, {"--stack", "--maps", dumps.first()});
    ASSERT_TRUE(reader.waitForFinished(60000));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().constData();
    const QString report = QString::fromLocal8Bit(reader.readAllStandardOutput());
    // Code 1 is SEGV_MAPERR, an address with no mapping.
    EXPECT_TRUE(report.startsWith("signal 11 (SIGSEGV), code 1, address 0x0000000000000000\n")) << report.toStdString();
    // Frame #0 is the faulting function, in the source line of its null write.
    const QString firstFrame = report.section("#0", 1, 1).section('\n', 0, 0);
    // firstFrame is the text after the first "#0" up to the end of that line, so a match in a
    // deeper frame does not count.
    EXPECT_TRUE(firstFrame.contains("writeThroughNull")) << report.toStdString();
    EXPECT_TRUE(firstFrame.contains("crash_child.cpp:")) << report.toStdString();
    EXPECT_TRUE(report.contains(" main at ")) << report.toStdString();
    EXPECT_TRUE(report.contains("memory map:\n"));

    QTemporaryDir scratch;
    QFile notADump(scratch.filePath("other.dmp"));
    ASSERT_TRUE(notADump.open(QIODevice::WriteOnly));
    // Long enough to hold some data but without the magic of a dump, so the reader must refuse it
    // by content.
    notADump.write(QByteArray(64, 'x'));
    notADump.close();
    reader.start(DUMPREADER_PATH, {notADump.fileName()});
    ASSERT_TRUE(reader.waitForFinished(10000));
    EXPECT_EQ(reader.exitCode(), 1);
    EXPECT_TRUE(reader.readAllStandardError().contains("not a crash dump"));
}

TEST_F(CrashChild, ADumpCutShortIsReadAsFarAsItGoes)
{
    ASSERT_TRUE(WIFSIGNALED(run({"null"}).status));
    const QStringList dumps = dumpsIn(appFolder);
    ASSERT_EQ(dumps.size(), 1);
    QFile file(dumps.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    const int header = int(sizeof(crashdump::FileHeader));
    // The lengths sit around the two borders. Below the header size nothing is readable and an
    // error text is due; from the header on the dump is readable but incomplete; only the full
    // length counts as complete, and one byte less does not.
    const struct {
        int length;
        bool readable;
        bool complete;
    } cases[] = {
        {0, false, false},
        {header - 1, false, false},
        {header, true, false},
        {header + 10, true, false},
        {whole.size() / 2, true, false},
        {whole.size() - 1, true, false},
        {whole.size(), true, true},
    };
    for (const auto& c : cases) {
        QString error;
        const std::optional<CrashDump> dump = readCrashDump(whole.left(c.length), &error);
        EXPECT_EQ(dump.has_value(), c.readable) << c.length;
        if (dump) {
            EXPECT_EQ(dump->complete, c.complete) << c.length;
            // The header comes first in the file, so the signal is known however much of the rest
            // is cut off.
            EXPECT_EQ(dump->header.signal, std::uint32_t(SIGSEGV));
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
}

// The reader opens only regular files that a dump's memory map names: a pipe named there neither stops it
// nor is opened, and its frames stay without symbols.
TEST(CrashDumpReader, AMapNamingAPipeDoesNotStopTheReader)
{
    QTemporaryDir scratch;
    const QString pipe = scratch.filePath("module.so");
    // Opening a pipe for reading blocks until somebody opens it for writing. Nobody does here, so
    // a reader that opened it would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    crashdump::FileHeader header = {};
    std::memcpy(header.magic, crashdump::kMagic, sizeof header.magic);
    header.version = crashdump::kVersion;
    header.headerSize = sizeof header;
    header.signal = SIGSEGV;
    QByteArray dump(reinterpret_cast<const char*>(&header), sizeof header);
    // Appends one section as its header followed by its body; the size in the header counts the
    // body alone.
    const auto section = [&dump](std::uint32_t type, const QByteArray& body) {
        const crashdump::SectionHeader head = {type, 0, std::uint64_t(body.size())};
        dump += QByteArray(reinterpret_cast<const char*>(&head), sizeof head) + body;
    };
    // Lies inside the mapping below, which runs from 0x7f0000000000 to 0x7f0000010000 with file
    // offset 0. The expected module offset is therefore 0x1100.
    const std::uint64_t pc = 0x7f0000001100;
    section(crashdump::Backtrace, QByteArray(reinterpret_cast<const char*>(&pc), sizeof pc));
    section(crashdump::MemoryMap, "7f0000000000-7f0000010000 r-xp 00000000 08:01 42 " + QFile::encodeName(pipe) + "\n");
    section(crashdump::End, {});
    QFile file(scratch.filePath("pipe.dmp"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(dump);
    file.close();

    QProcess reader;
    reader.start(DUMPREADER_PATH, {file.fileName()});
    // The result is kept instead of asserted at once, so that a blocked reader is ended before the
    // test returns.
    const bool finished = reader.waitForFinished(30000);
    if (!finished) {
        // Let a reader blocked on the pipe go before it is killed.
        const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
        reader.kill();
        reader.waitForFinished(5000);
        // A non-blocking open for writing fails at once when nobody reads the pipe, so there may
        // be no descriptor to close.
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(finished) << "the reader blocked on the pipe";
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().constData();
    const QString report = QString::fromLocal8Bit(reader.readAllStandardOutput());
    EXPECT_TRUE(report.contains("0x00007f0000001100 ?? at ??:0 [" + pipe + "+0x1100]")) << report.toStdString();
}

} // namespace
