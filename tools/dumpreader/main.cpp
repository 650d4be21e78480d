// dumpreader: prints a crash dump of the client with the backtrace's symbols.
#include "tools/dumpreader/crash_dump_reader.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

// Turns one dump file into a text report on standard output: the bytes are parsed, the backtrace
// is matched to files and symbols through addr2line, and the result is formatted in one piece.
// Errors go to standard error, with exit code 2 for wrong usage and 1 for a file that cannot be
// opened or parsed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    ReportOptions options;
    // Removing the switches lets them stand before or after the file name, and leaves only the
    // file name to check.
    options.stackBytes = arguments.removeAll(QStringLiteral("--stack")) > 0;
    options.memoryMap = arguments.removeAll(QStringLiteral("--maps")) > 0;
    // A leading dash here is an unknown option, not a file.
    if (arguments.size() != 1 || arguments.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: dumpreader [--stack] [--maps] <file.dmp>\n"
                             "Prints a crash dump: signal, registers, the backtrace with symbols (addr2line),\n"
                             "the stack words (--stack) and the memory map (--maps).\n");
        return 2;
    }
    QFile file(arguments.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "dumpreader: cannot open %s: %s\n", qPrintable(file.fileName()), qPrintable(file.errorString()));
        return 1;
    }
    QString error;
    const std::optional<CrashDump> dump = readCrashDump(file.readAll(), &error);
    // A dump that was cut short passes this test, and the report says that it is incomplete.
    if (!dump) {
        std::fprintf(stderr, "dumpreader: %s: %s\n", qPrintable(file.fileName()), qPrintable(error));
        return 1;
    }
    const QList<Frame> frames = symbolizeBacktrace(*dump, addr2lineLookup);
    std::fputs(formatReport(*dump, frames, options).toLocal8Bit().constData(), stdout);
    return 0;
}
