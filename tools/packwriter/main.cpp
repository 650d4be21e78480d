// packwriter: packs a folder into a package file.
// Usage: packwriter [--prefix P] [--exclude NAME]... [--preset N] OUTPUT FOLDER
#include "tools/packwriter/package_writer.h"

#include "core/atomic_file.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

// Collects the files of a folder, builds the package in memory and only then replaces the output
// file. Each step must succeed before the next one starts, so a failure while collecting or
// compressing leaves an existing output as it was. Exit code 2 means a wrong number of arguments,
// and 1 a failed step.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Packs the files of a folder into a package file."));
    parser.addHelpOption();
    const QCommandLineOption prefix(QStringLiteral("prefix"), QStringLiteral("Path put before every entry."),
                                    QStringLiteral("path"));
    const QCommandLineOption preset(QStringLiteral("preset"), QStringLiteral("LZMA preset 0-9 (default 6)."),
                                    QStringLiteral("level"), QStringLiteral("6"));
    const QCommandLineOption exclude(QStringLiteral("exclude"),
                                     QStringLiteral("A path relative to the folder to leave out (repeatable)."),
                                     QStringLiteral("path"));
    parser.addOption(prefix);
    parser.addOption(exclude);
    parser.addOption(preset);
    parser.addPositionalArgument(QStringLiteral("output"), QStringLiteral("The package file to write."));
    parser.addPositionalArgument(QStringLiteral("folder"), QStringLiteral("The folder to pack."));
    // Ends the program itself for --help or an unknown option, so the code below sees only a
    // command line that parsed.
    parser.process(app);

    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2) {
        err << parser.helpText();
        return 2;
    }
    if (!QFileInfo(args.at(1)).isDir()) {
        err << "packwriter: not a folder: " << args.at(1) << '\n';
        return 1;
    }
    QStringList unreadable;
    const QVector<packwriter::PackageEntry> entries =
        packwriter::collectFolder(args.at(1), parser.value(prefix), parser.values(exclude), &unreadable);
    // One unreadable file stops the run, as the package would otherwise lack it unnoticed. This
    // comes before the test for no files, so that a folder where every read failed reports the
    // names.
    if (!unreadable.isEmpty()) {
        err << "packwriter: cannot read " << unreadable.join(QStringLiteral(", ")) << " in " << args.at(1) << '\n';
        return 1;
    }
    if (entries.isEmpty()) {
        err << "packwriter: no files in " << args.at(1) << '\n';
        return 1;
    }
    // A level outside the range is clamped when compressing: --preset 12 packs at 9.
    const QByteArray package = packwriter::buildPackage(entries, parser.value(preset).toInt());
    // An empty package means it was too large or could not be compressed. It is tested first so
    // that nothing empty replaces the output.
    if (package.isEmpty() || !atomicfile::replaceFile(args.at(0), package.constData(), package.size())) {
        err << "packwriter: cannot write " << args.at(0) << '\n';
        return 1;
    }
    return 0;
}
