// A program that crashes on request with the client's crash handler set up as the client sets it up: dumps
// in its own folder (or the folder given with --dump-folder), the reporter "CrashReporter" beside it.
//   crash_child <null|abort|bus|thread|overflow|illegal|divide> [--dump-folder <folder>]
#include "app/crash_dump_handler.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTemporaryFile>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/mman.h>
#include <unistd.h>

namespace {

int* volatile nowhere = nullptr;
volatile int zero = 0;
volatile int one = 1;

__attribute__((noinline)) void writeThroughNull()
{
    *nowhere = 1;
}

// Reads a page of a file mapping after the file was truncated under it.
__attribute__((noinline)) void readTruncatedMapping()
{
    QTemporaryFile file;
    if (!file.open() || !file.resize(4096))
        std::exit(3);
    void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_SHARED, file.handle(), 0);
    if (page == MAP_FAILED || !file.resize(0))
        std::exit(3);
    std::printf("%d\n", *static_cast<volatile char*>(page));
}

// Recurses until the stack runs out; the depth limit is only there to keep the compiler from reasoning
// about endless recursion.
__attribute__((noinline)) int recurse(int depth, int limit)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (depth == limit)
        return frame[0];
    return recurse(depth + 1, limit) + frame[0];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const QString mode = args.value(1);
    const int folderAt = args.indexOf(QStringLiteral("--dump-folder"));
    CrashDumpHandler::instance().setDumpPath(folderAt > 0 ? args.value(folderAt + 1)
                                                          : QCoreApplication::applicationDirPath());
    std::printf("ready\n");
    std::fflush(stdout);

    if (mode == QLatin1String("null"))
        writeThroughNull();
    else if (mode == QLatin1String("abort"))
        std::abort();
    else if (mode == QLatin1String("bus"))
        readTruncatedMapping();
    else if (mode == QLatin1String("thread"))
        std::thread(writeThroughNull).join();
    else if (mode == QLatin1String("overflow"))
        return recurse(0, argc > 1000 ? 0 : 1 << 30);
    else if (mode == QLatin1String("illegal"))
        __builtin_trap();
    else if (mode == QLatin1String("divide"))
        return one / zero;
    return 0;
}
