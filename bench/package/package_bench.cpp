// Unpacking packages of two shapes, 200 files of 256 KiB (50 MiB) and 2,700 page files of 12 KiB (32 MiB): the
// package reader (whole unpack, and decoding alone) beside `xz -d` decoding the same raw LZMA stream into a file
// on the same file system, all on this machine in one run. Compare the bytes_per_second columns of each shape
// (argument 0: large files, 1: many small files); the whole unpack's second argument says what the target
// folder holds when it starts (Target).
#include "bench/support/qt_main.h"
#include "tools/packwriter/package_writer.h"
#include "update/package_reader.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <memory>
#include <random>

namespace {

struct Shape {
    int files;
    int fileSize;
    int folders;
};
constexpr Shape kShapes[] = {
    {200, 256 * 1024, 10},  // a few large files
    {2700, 12 * 1024, 90},  // a realistic page package: thousands of small files in many folders
};

// Page-like files: mostly generated script and markup text, every fifth file incompressible (images).
QVector<packwriter::PackageEntry> pageLikeFiles(const Shape& shape)
{
    const int kFiles = shape.files;
    const int kFileSize = shape.fileSize;
    static const char* const words[] = {"function", "var", "return", "document", "getElementById", "class=",
                                        "<div>", "</div>", "device", "setting", "Version", "onSuccess", "{", "}",
                                        "(", ")", ";", "\n", "    ", "cefQuery", "JSON.stringify", "0x", "style",
                                        "color:", "#3fa7ff", "if", "else", "for", "i++", "length"};
    std::mt19937 random(42);
    QVector<packwriter::PackageEntry> entries;
    for (int f = 0; f < kFiles; ++f) {
        QByteArray data;
        data.reserve(kFileSize);
        if (f % 5 == 4) {
            while (data.size() < kFileSize)
                data.append(char(random() & 0xFF));
        } else {
            while (data.size() < kFileSize) {
                data.append(words[random() % (sizeof words / sizeof words[0])]);
                data.append(char('a' + random() % 26));
                data.append(QByteArray::number(uint(random() % 1000)));
                data.append(' ');
            }
        }
        data.truncate(kFileSize);
        entries.append({QStringLiteral("pkg/f%1/file%2.js").arg(f % shape.folders).arg(f), data});
    }
    return entries;
}

struct Fixture {
    QTemporaryDir dir;
    QString packagePath;
    QString rawPath;
    QByteArray package;
    qint64 unpackedSize = 0;
    QString xzFilter; // --lzma1=... matching the package's properties

    explicit Fixture(const Shape& shape)
    {
        package = packwriter::buildPackage(pageLikeFiles(shape));
        packagePath = dir.filePath(QStringLiteral("bench.dat"));
        rawPath = dir.filePath(QStringLiteral("bench.lzma"));
        QFile out(packagePath);
        out.open(QIODevice::WriteOnly);
        out.write(package);
        QFile raw(rawPath);
        raw.open(QIODevice::WriteOnly);
        raw.write(package.mid(package::kHeaderSize));
        const auto* bytes = reinterpret_cast<const uchar*>(package.constData());
        unpackedSize = qFromLittleEndian<qint32>(bytes + package::kUnpackedSizeOffset);
        const int lclppb = bytes[package::kPropertiesOffset];
        const quint32 dict = qFromLittleEndian<quint32>(bytes + package::kPropertiesOffset + 1);
        xzFilter = QStringLiteral("--lzma1=lc=%1,lp=%2,pb=%3,dict=%4")
                       .arg(lclppb % 9)
                       .arg((lclppb / 9) % 5)
                       .arg(lclppb / 45)
                       .arg(dict);
    }
};

Fixture& fixture(const benchmark::State& state)
{
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    const int shape = int(state.range(0));
    std::unique_ptr<Fixture>& f = fixtures[shape];
    if (!f)
        f = std::make_unique<Fixture>(kShapes[shape]);
    return *f;
}

// What the target holds when an unpack starts.
enum class Target {
    Empty = 0,    // an empty folder (set up outside the timing)
    Previous = 1, // the files of the previous unpack, as the start-up unpack finds them at every start
    Changed = 2,  // the previous unpack's files, each with its last byte changed: every file is replaced
};

// Changes the last byte of every file below folder.
void changeEveryFile(const QString& folder)
{
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.size() > 0 && file.open(QIODevice::ReadWrite) && file.seek(file.size() - 1)) {
            const QByteArray last = file.peek(1);
            file.write(QByteArray(1, char(~last.at(0))));
        }
    }
}

// The whole unpack (the start-up setup, which keeps its input): read, SHA-1, decode, walk the list, write
// every file. The second argument is the Target.
void BM_ReaderUnpack(benchmark::State& state)
{
    Fixture& f = fixture(state);
    const auto start = Target(state.range(1));
    const QString target = f.dir.filePath(QStringLiteral("out"));
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    const package::PackageReader reader(package::UnpackOptions::forApplication());
    if (start != Target::Empty && reader.unpack(f.packagePath, target) != package::UnpackStatus::Ok)
        state.SkipWithError("unpack failed");
    for (auto _ : state) {
        if (start != Target::Previous) {
            state.PauseTiming();
            if (start == Target::Empty) {
                QDir(target).removeRecursively();
                QDir().mkpath(target);
            } else {
                changeEveryFile(target);
            }
            ::sync();
            state.ResumeTiming();
        }
        if (reader.unpack(f.packagePath, target) != package::UnpackStatus::Ok)
            state.SkipWithError("unpack failed");
    }
    state.SetBytesProcessed(state.iterations() * f.unpackedSize);
    state.counters["packed_MB"] = double(f.package.size()) / 1e6;
}
BENCHMARK(BM_ReaderUnpack)
    ->ArgsProduct({{0, 1}, {int(Target::Empty), int(Target::Previous), int(Target::Changed)}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

// The reader's LZMA decoding alone, from memory.
void BM_ReaderDecodeOnly(benchmark::State& state)
{
    Fixture& f = fixture(state);
    for (auto _ : state) {
        QByteArray list;
        if (package::PackageReader::decode(f.package, &list) != package::UnpackStatus::Ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(list.constData());
    }
    state.SetBytesProcessed(state.iterations() * f.unpackedSize);
}
BENCHMARK(BM_ReaderDecodeOnly)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// xz decoding the same raw stream from its file into a file beside the reader's output, started as its own
// process each time.
// The reader flushes what it unpacked to disk before the files take their names; the second reference does
// the same after xz (one syncfs of the output's file system), so the two compare like for like.
void xzDecode(benchmark::State& state, bool flush)
{
    Fixture& f = fixture(state);
    const QString xz = QStandardPaths::findExecutable(QStringLiteral("xz"));
    if (xz.isEmpty()) {
        state.SkipWithError("xz is not installed");
        return;
    }
    const QString output = f.dir.filePath(QStringLiteral("xz-output"));
    const QStringList args = {QStringLiteral("-d"), QStringLiteral("-c"), QStringLiteral("--format=raw"), f.xzFilter,
                              f.rawPath};
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(output);
        process.start(xz, args);
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            state.SkipWithError("xz failed");
        if (flush) {
            const int fd = ::open(QFile::encodeName(output).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                ::syncfs(fd);
                ::close(fd);
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * f.unpackedSize);
}

void BM_XzDecode(benchmark::State& state)
{
    xzDecode(state, false);
}
BENCHMARK(BM_XzDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_XzDecodeAndFlush(benchmark::State& state)
{
    xzDecode(state, true);
}
BENCHMARK(BM_XzDecodeAndFlush)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

// The application object exists, as in the client: the reader asks it for the program's own path.
int main(int argc, char** argv)
{
    return bench::runWithCoreApplication(argc, argv);
}
