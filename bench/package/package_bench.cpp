// Unpacking a 50 MB package: the package reader (whole unpack, and decoding alone) beside `xz -d` decoding the
// same raw LZMA stream, all on this machine in one run. Compare the bytes_per_second columns.
#include "tools/packwriter/package_writer.h"
#include "update/package_reader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

constexpr int kFiles = 200;
constexpr int kFileSize = 256 * 1024; // 200 files of 256 KiB: 50 MiB of page files

// Page-like files: mostly generated script and markup text, every fifth file incompressible (images).
QVector<packwriter::PackageEntry> pageLikeFiles()
{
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
        entries.append({QStringLiteral("pkg/f%1/file%2.js").arg(f % 10).arg(f), data});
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

    Fixture()
    {
        package = packwriter::buildPackage(pageLikeFiles());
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

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// The whole unpack (the start-up setup, which keeps its input): read, SHA-1, decode, walk the list, write
// 200 files.
void BM_ReaderUnpack(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString target = f.dir.filePath(QStringLiteral("out"));
    QDir().mkpath(target);
    const package::PackageReader reader(package::UnpackOptions::forApplication());
    for (auto _ : state) {
        if (reader.unpack(f.packagePath, target) != package::UnpackStatus::Ok)
            state.SkipWithError("unpack failed");
    }
    state.SetBytesProcessed(state.iterations() * f.unpackedSize);
    state.counters["packed_MB"] = double(f.package.size()) / 1e6;
}
BENCHMARK(BM_ReaderUnpack)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// The reader's LZMA decoding alone, from memory.
void BM_ReaderDecodeOnly(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        QByteArray list;
        if (package::PackageReader::decode(f.package, &list) != package::UnpackStatus::Ok)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(list.constData());
    }
    state.SetBytesProcessed(state.iterations() * f.unpackedSize);
}
BENCHMARK(BM_ReaderDecodeOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// xz decoding the same raw stream from its file to /dev/null, started as its own process each time.
void BM_XzDecode(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString xz = QStandardPaths::findExecutable(QStringLiteral("xz"));
    if (xz.isEmpty()) {
        state.SkipWithError("xz is not installed");
        return;
    }
    const QStringList args = {QStringLiteral("-d"), QStringLiteral("-c"), QStringLiteral("--format=raw"), f.xzFilter,
                              f.rawPath};
    for (auto _ : state) {
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.start(xz, args);
        if (!process.waitForFinished(-1) || process.exitCode() != 0)
            state.SkipWithError("xz failed");
    }
    state.SetBytesProcessed(state.iterations() * f.unpackedSize);
}
BENCHMARK(BM_XzDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
