// The package reader: layout checks, LZMA decoding, file-list rules and where entries land, for all three
// reader setups, over packages made by the package writer.
#include "package_fixture.h"

#include "tests/support/tiny_disk.h"
#include "update/package_reader.h"

#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include <sys/stat.h>

using namespace packagetest;
using package::PackageReader;
using package::UnpackOptions;
using package::UnpackStatus;

namespace {

// The three setups differ in whether an entry's first path component is dropped, whether a missing
// target folder is created, and when the input file is deleted. The tests below pin down each of
// these differences.
enum class Reader { Application, Download, Page };

UnpackOptions optionsFor(Reader reader)
{
    switch (reader) {
    case Reader::Application: return UnpackOptions::forApplication();
    case Reader::Download: return UnpackOptions::forDownload();
    case Reader::Page: return UnpackOptions::forPage();
    }
    // Reached only for a value outside the enumeration, since each enumerator returns from the
    // switch.
    return {};
}

const char* readerName(Reader reader)
{
    switch (reader) {
    case Reader::Application: return "application";
    case Reader::Download: return "download";
    case Reader::Page: return "page";
    }
    return "?";
}

// Both entries share the first component "pkg", so a reader that drops it still leaves two
// distinct paths, "a.txt" and "sub/b.txt".
QByteArray standardPackage()
{
    return packageOf({{QStringLiteral("pkg/a.txt"), "alpha"}, {QStringLiteral("pkg/sub/b.txt"), "beta"}});
}

// The package is taken by value, so the caller's copy stays intact and one good package can serve
// many damaged variants. The offset must lie inside the package.
QByteArray withByte(QByteArray package, int offset, char value)
{
    package[offset] = value;
    return package;
}

// Without a new digest, any change behind the digest field ends as DigestMismatch. Resealing lets
// the damage through to the later stage that a test is aimed at.
QByteArray resealed(QByteArray package)
{
    packwriter::resealDigest(package);
    return package;
}

// A package of a hand-made list, compressed and sealed properly.
QByteArray packageOfList(const QByteArray& list)
{
    return packwriter::packageFromFileList(list, 1);
}

// Compressed data of a list with its header fields set by hand.
QByteArray forgedPackage(const QByteArray& list, std::function<void(QByteArray& properties, qint32& size,
                                                                    QByteArray& compressed)> forge)
{
    // The order matters: the list is compressed first, the callback then alters the properties,
    // the size or the data, and only then is the package put together. The digest thus covers the
    // forged fields, and the reader gets past it to the field under test.
    QByteArray properties;
    QByteArray compressed = packwriter::compressRaw(list, 1, &properties);
    qint32 size = qint32(list.size());
    forge(properties, size, compressed);
    return packwriter::assemblePackage(properties, size, compressed);
}

class PackageReaderTest : public ::testing::Test {
protected:
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    QString target() const { return dir_.filePath(QStringLiteral("target")); }
    QString packagePath() const { return dir_.filePath(QStringLiteral("input.dat")); }

    // The input is written anew on each call because some setups delete it, and the target is
    // created because two setups refuse to do so. The target is not emptied, so files from an
    // earlier call stay there; tests that count files clear it themselves.
    UnpackStatus unpack(const QByteArray& package, Reader reader)
    {
        writeFile(packagePath(), package);
        QDir().mkpath(target());
        return PackageReader(optionsFor(reader)).unpack(packagePath(), target());
    }

    QTemporaryDir dir_;
};

// The package is a function and not a byte array, so it is built again for each reader and the row
// stays a short description of the damage.
struct LayoutCase {
    const char* name;
    std::function<QByteArray()> package;
    UnpackStatus expected;
};

// Header, digest and LZMA failures are the same for every reader.
TEST_F(PackageReaderTest, LayoutAndDecodingCases)
{
    // The offsets used below follow the header layout: 128 reserved bytes, the digest at 128 to
    // 147, five property bytes at 148, the four-byte unpacked size at 153, and data from 157. A
    // package needs at least one data byte, so 157 bytes are too short and 158 are not.
    const QByteArray good = standardPackage();
    const QByteArray list = FileListBuilder(1).entry(QStringLiteral("pkg/a.txt"), "alpha").bytes();
    // The rows follow the order of the reader's checks: length, digest, announced size, decoding,
    // then the file list. The reserved bytes are outside the digest, so changing them does no
    // harm. In "list without a count", 12 bytes are just the header string: four for its length
    // and eight for "test" in UTF-16. An lc/lp/pb byte can be at most 224, which makes 0xFF
    // invalid.
    const std::vector<LayoutCase> cases = {
        {"exactly the header", [&] { return good.left(157); }, UnpackStatus::TooShort},
        {"empty file", [] { return QByteArray(); }, UnpackStatus::TooShort},
        {"158 bytes reach the digest check", [] { return QByteArray(158, 'x'); }, UnpackStatus::DigestMismatch},
        {"158 sealed bytes reach the decoder", [] { return resealed(QByteArray(158, '\0')); }, UnpackStatus::DecodeFailed},
        {"reserved byte 0 changed", [&] { return withByte(good, 0, 'R'); }, UnpackStatus::Ok},
        {"reserved byte 127 changed", [&] { return withByte(good, 127, 'R'); }, UnpackStatus::Ok},
        {"digest byte changed", [&] { return withByte(good, 128, char(good[128] ^ 1)); }, UnpackStatus::DigestMismatch},
        {"properties byte changed", [&] { return withByte(good, 148, char(good[148] ^ 1)); }, UnpackStatus::DigestMismatch},
        {"size byte changed", [&] { return withByte(good, 153, char(good[153] ^ 1)); }, UnpackStatus::DigestMismatch},
        {"first data byte changed", [&] { return withByte(good, 157, char(good[157] ^ 1)); }, UnpackStatus::DigestMismatch},
        {"last byte changed", [&] { return withByte(good, good.size() - 1, char(good[good.size() - 1] ^ 1)); },
         UnpackStatus::DigestMismatch},
        {"truncated without new digest", [&] { return good.left(good.size() - 3); }, UnpackStatus::DigestMismatch},
        {"truncated data, resealed", [&] { return resealed(good.left(good.size() - 3)); }, UnpackStatus::DecodeFailed},
        {"corrupt data, resealed", [&] { return resealed(withByte(good, 170, char(good[170] ^ 0x55))); },
         UnpackStatus::DecodeFailed},
        {"trailing bytes after the end marker", [&] { return resealed(good + QByteArray("junk")); },
         UnpackStatus::DecodeFailed},
        {"negative unpacked size", [&] { return forgedPackage(list, [](QByteArray&, qint32& size, QByteArray&) { size = -1; }); },
         UnpackStatus::BadUnpackedSize},
        {"unpacked size above the bound",
         [&] { return forgedPackage(list, [](QByteArray&, qint32& size, QByteArray&) { size = qint32(package::kMaxUnpackedSize + 1); }); },
         UnpackStatus::BadUnpackedSize},
        {"announced size one too large",
         [&] { return forgedPackage(list, [](QByteArray&, qint32& size, QByteArray&) { size += 1; }); },
         UnpackStatus::DecodeFailed},
        {"announced size one too small",
         [&] { return forgedPackage(list, [](QByteArray&, qint32& size, QByteArray&) { size -= 1; }); },
         UnpackStatus::DecodeFailed},
        {"invalid lc/lp/pb byte",
         [&] { return forgedPackage(list, [](QByteArray& properties, qint32&, QByteArray&) { properties[0] = char(0xFF); }); },
         UnpackStatus::DecodeFailed},
        {"huge dictionary in the properties still decodes",
         [&] {
             return forgedPackage(list, [](QByteArray& properties, qint32&, QByteArray&) {
                 // Bytes 1 to 4 of the properties hold the dictionary size, little endian. This
                 // value is one byte short of 4 GiB, and the package must still decode, so the
                 // announced dictionary alone may not make the reader give up.
                 qToLittleEndian<quint32>(0xFFFFFFFFu, properties.data() + 1);
             });
         },
         UnpackStatus::Ok},
        {"list that is not a data stream", [] { return packageOfList("abc"); }, UnpackStatus::BadFileList},
        {"list without a count", [] { return packageOfList(FileListBuilder(0).bytes().left(12)); }, UnpackStatus::BadFileList},
        {"count 0", [] { return packageOfList(FileListBuilder(0).bytes()); }, UnpackStatus::EmptyFileList},
        {"count larger than the entries",
         [] { return packageOfList(FileListBuilder(2).entry(QStringLiteral("pkg/a.txt"), "a").bytes()); },
         UnpackStatus::BadFileList},
        {"data length beyond the end",
         [] { return packageOfList(FileListBuilder(1).entry(QStringLiteral("pkg/a.txt"), "abcdef").bytes().chopped(2)); },
         UnpackStatus::BadFileList},
    };
    for (const LayoutCase& c : cases) {
        for (Reader reader : {Reader::Application, Reader::Download, Reader::Page}) {
            // The names are compared instead of the enum values so that a failure prints a
            // readable status.
            EXPECT_EQ(package::statusName(unpack(c.package(), reader)), package::statusName(c.expected))
                << c.name << " / " << readerName(reader);
        }
    }
}

// The map lists everything expected below the target, also after a failure: a row with an empty
// map demands that nothing was written at all.
struct EntryCase {
    const char* name;
    Reader reader;
    QVector<packwriter::PackageEntry> entries;
    UnpackStatus expected;
    std::map<QString, QByteArray> written; // below the target
};

TEST_F(PackageReaderTest, WhereEntriesLand)
{
    const QVector<packwriter::PackageEntry> standard = {{QStringLiteral("pkg/a.txt"), "alpha"},
                                                         {QStringLiteral("pkg/sub/b.txt"), "beta"}};
    // Dropping the first component turns "pkg/sub/b.txt" into "sub/b.txt". A bare "a.txt" has
    // nothing to drop and "pkg/" leaves an empty name, so both are refused. The last row shows
    // that entries are handled in list order: the refused second one doesn't undo the first.
    const std::vector<EntryCase> cases = {
        {"whole paths", Reader::Application, standard, UnpackStatus::Ok,
         {{QStringLiteral("pkg/a.txt"), "alpha"}, {QStringLiteral("pkg/sub/b.txt"), "beta"}}},
        {"first component dropped (download)", Reader::Download, standard, UnpackStatus::Ok,
         {{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("sub/b.txt"), "beta"}}},
        {"first component dropped (page)", Reader::Page, standard, UnpackStatus::Ok,
         {{QStringLiteral("a.txt"), "alpha"}, {QStringLiteral("sub/b.txt"), "beta"}}},
        {"no folder part is fine whole", Reader::Application, {{QStringLiteral("a.txt"), "x"}}, UnpackStatus::Ok,
         {{QStringLiteral("a.txt"), "x"}}},
        {"no first component to drop (download)", Reader::Download, {{QStringLiteral("a.txt"), "x"}},
         UnpackStatus::UnsafeEntryPath, {}},
        {"no first component to drop (page)", Reader::Page, {{QStringLiteral("a.txt"), "x"}},
         UnpackStatus::UnsafeEntryPath, {}},
        {"only a first component", Reader::Download, {{QStringLiteral("pkg/"), "x"}}, UnpackStatus::UnsafeEntryPath, {}},
        {"empty file", Reader::Download, {{QStringLiteral("pkg/empty"), ""}}, UnpackStatus::Ok,
         {{QStringLiteral("empty"), ""}}},
        {"deep folders below the target", Reader::Download, {{QStringLiteral("pkg/x/y/z.txt"), "z"}},
         UnpackStatus::Ok, {{QStringLiteral("x/y/z.txt"), "z"}}},
        {"second entry fails, first stays", Reader::Download,
         {{QStringLiteral("pkg/a.txt"), "alpha"}, {QStringLiteral("pkg/../x.txt"), "x"}},
         UnpackStatus::UnsafeEntryPath, {{QStringLiteral("a.txt"), "alpha"}}},
    };
    int round = 0;
    for (const EntryCase& c : cases) {
        // Each case gets a folder of its own, case0, case1 and so on, because the exact file
        // listing below would otherwise include what earlier cases wrote.
        const QString folder = path(QStringLiteral("case%1").arg(round++));
        QDir().mkpath(folder + QStringLiteral("/target"));
        writeFile(folder + QStringLiteral("/input.dat"), packageOf(c.entries));
        const UnpackStatus status = PackageReader(optionsFor(c.reader))
                                        .unpack(folder + QStringLiteral("/input.dat"), folder + QStringLiteral("/target"));
        EXPECT_EQ(package::statusName(status), package::statusName(c.expected)) << c.name;
        QStringList expectedFiles;
        for (const auto& file : c.written) {
            expectedFiles.append(file.first);
            EXPECT_EQ(readFile(folder + QStringLiteral("/target/") + file.first), file.second) << c.name;
        }
        expectedFiles.sort();
        // Comparing the complete listing also catches stray files, which reading back only the
        // expected ones would miss. List comparison depends on order, hence the sort before it.
        EXPECT_EQ(filesBelow(folder + QStringLiteral("/target")), expectedFiles) << c.name;
    }
}

// The maker's packages end their LZMA data without an end marker; the unpacked size in the header ends it.
TEST_F(PackageReaderTest, DataWithoutEndMarkerDecodes)
{
    const QVector<packwriter::PackageEntry> entries = {{QStringLiteral("pkg/a.txt"), "alpha"},
                                                        {QStringLiteral("pkg/sub/b.txt"), QByteArray(3000, 'b')}};
    // The package is put together from its parts because the writer's usual route would compress
    // the list itself. The list is kept so that the decoded bytes can be compared with exactly
    // what went in.
    const QByteArray list = packwriter::encodeFileList(entries);
    QByteArray properties;
    const QByteArray compressed = lzmaWithoutEndMarker(list, &properties);
    const QByteArray package = packwriter::assemblePackage(properties, qint32(list.size()), compressed);
    QByteArray decoded;
    ASSERT_EQ(package::statusName(PackageReader::decode(package, &decoded)), package::statusName(UnpackStatus::Ok));
    EXPECT_EQ(decoded, list);
    EXPECT_EQ(unpack(package, Reader::Download), UnpackStatus::Ok);
    EXPECT_EQ(readFile(target() + QStringLiteral("/sub/b.txt")), QByteArray(3000, 'b'));

    // Without an end marker the data must still hold the whole announced size.
    const QByteArray shortened =
        packwriter::assemblePackage(properties, qint32(list.size()), lzmaWithoutEndMarker(list.chopped(40), &properties));
    // The header announces list.size() bytes but the stream codes 40 fewer, so the input runs out
    // before the announced size is reached.
    EXPECT_EQ(PackageReader::decode(shortened, &decoded), UnpackStatus::DecodeFailed);
}

// A list whose second entry's size differs from its data: the first entry is written, the unpack fails.
TEST_F(PackageReaderTest, SizeMismatchKeepsEarlierEntries)
{
    // An entry stores its size twice, once as a number of its own and once as the length prefix of
    // its data. Here the first says 10 while "short" has 5 bytes, so the list can be parsed but
    // contradicts itself.
    const QByteArray list = FileListBuilder(2)
                                .entry(QStringLiteral("pkg/a.txt"), "alpha")
                                .entryWithSize(QStringLiteral("pkg/b.txt"), 10, "short")
                                .bytes();
    for (Reader reader : {Reader::Application, Reader::Download, Reader::Page}) {
        // The target is cleared for each reader because they put the file in different places: the
        // application reader writes "pkg/a.txt", the others "a.txt". A leftover would make the
        // count 2.
        QDir(target()).removeRecursively();
        EXPECT_EQ(unpack(packageOfList(list), reader), UnpackStatus::SizeMismatch) << readerName(reader);
        const QStringList files = filesBelow(target());
        EXPECT_EQ(files.size(), 1) << readerName(reader);
        // Only the ending is compared, since the application reader keeps the "pkg/" in front.
        // value(0) gives an empty string for an empty list, so a missing file fails the check
        // instead of crashing the test.
        EXPECT_TRUE(files.value(0).endsWith(QStringLiteral("a.txt"))) << readerName(reader);
    }
}

TEST_F(PackageReaderTest, UnsafeEntryPathsAreRefusedBeforeAnythingIsWritten)
{
    // Backslashes and drive letters are refused although they are ordinary characters in a Linux
    // file name. An entry such as "pkg/a/../../x.txt" is refused for containing ".." at all, even
    // where the whole path would still end inside the target.
    const QStringList unsafe = {
        QStringLiteral("pkg/../x.txt"), QStringLiteral("pkg/C:/x.txt"),   QStringLiteral("pkg/a/../../x.txt"),
        QStringLiteral("pkg/..\\x.txt"), QStringLiteral("pkg/c:x.txt"), QStringLiteral("pkg/sub/.."),
        // Absolute once the first component is gone.
        QStringLiteral("pkg//x.txt"), QStringLiteral("pkg/\\x.txt"),
    };
    for (const QString& entry : unsafe) {
        // Dropping "pkg/" from "pkg//x.txt" leaves "/x.txt", which is absolute. The application
        // reader keeps the whole path, which stays relative, so these two entries are not tried
        // with it.
        const bool absoluteOnlyAfterDrop = entry.startsWith(QStringLiteral("pkg//")) || entry.startsWith(QStringLiteral("pkg/\\"));
        for (Reader reader : {Reader::Application, Reader::Download, Reader::Page}) {
            if (absoluteOnlyAfterDrop && reader == Reader::Application)
                continue;
            QDir(target()).removeRecursively();
            EXPECT_EQ(unpack(packageOf({{entry, "x"}}), reader), UnpackStatus::UnsafeEntryPath)
                << qPrintable(entry) << " / " << readerName(reader);
            EXPECT_TRUE(filesBelow(target()).isEmpty()) << qPrintable(entry);
            // This is where an escape would land: with "pkg" dropped, "../x.txt" below the target
            // names a file right beside the target folder.
            EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x.txt")))) << qPrintable(entry);
        }
    }
    // Whole paths may not be absolute either.
    EXPECT_EQ(unpack(packageOf({{path(QStringLiteral("abs.txt")), "x"}}), Reader::Application),
              UnpackStatus::UnsafeEntryPath);
    // The entry's path is this very location in full, so a reader that honoured absolute paths
    // would have created the file here.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("abs.txt"))));
}

TEST_F(PackageReaderTest, LinksLeadingOutOfTheTargetAreRefused)
{
    const QString outside = path(QStringLiteral("outside"));
    QDir().mkpath(outside);
    writeFile(outside + QStringLiteral("/victim.txt"), "keep");
    QDir().mkpath(target());
    QFile::link(outside, target() + QStringLiteral("/out"));
    QFile::link(outside + QStringLiteral("/victim.txt"), target() + QStringLiteral("/victim.txt"));
    // This link points at a file that does not exist. An existence check follows links and reports
    // nothing there, yet writing through the link would create the file outside, so the link
    // itself has to be noticed.
    QFile::link(outside + QStringLiteral("/nothing-yet"), target() + QStringLiteral("/dangling"));

    for (const QString& entry : {QStringLiteral("pkg/out/new.txt"), QStringLiteral("pkg/out/deeper/new.txt"),
                                 QStringLiteral("pkg/victim.txt"), QStringLiteral("pkg/dangling")}) {
        EXPECT_EQ(unpack(packageOf({{entry, "evil"}}), Reader::Download), UnpackStatus::UnsafeEntryPath)
            << qPrintable(entry);
    }
    // The listing shows that none of the four entries created anything outside, neither "new.txt",
    // nor a file below "deeper", nor the dangling link's "nothing-yet".
    EXPECT_EQ(filesBelow(outside), QStringList{QStringLiteral("victim.txt")});
    EXPECT_EQ(readFile(outside + QStringLiteral("/victim.txt")), "keep");
}

TEST_F(PackageReaderTest, LinksThatStayInsideAreFollowedForFoldersAndReplacedForFiles)
{
    QDir().mkpath(target() + QStringLiteral("/real"));
    // The first argument of QFile::link is the existing file or folder, the second the name of the
    // new link. So "alias" leads to "real", and further down "a.txt" leads to "keep.txt".
    QFile::link(target() + QStringLiteral("/real"), target() + QStringLiteral("/alias"));
    writeFile(target() + QStringLiteral("/keep.txt"), "keep");
    QFile::link(target() + QStringLiteral("/keep.txt"), target() + QStringLiteral("/a.txt"));

    EXPECT_EQ(unpack(packageOf({{QStringLiteral("pkg/alias/x.txt"), "x"}, {QStringLiteral("pkg/a.txt"), "new"}}),
                     Reader::Download),
              UnpackStatus::Ok);
    // The entry was addressed through "alias" but has to turn up in "real", which shows that the
    // folder link was followed and not replaced by a new folder.
    EXPECT_EQ(readFile(target() + QStringLiteral("/real/x.txt")), "x");
    // The entry replaces the link itself; the file it pointed at is untouched.
    EXPECT_FALSE(QFileInfo(target() + QStringLiteral("/a.txt")).isSymLink());
    EXPECT_EQ(readFile(target() + QStringLiteral("/a.txt")), "new");
    EXPECT_EQ(readFile(target() + QStringLiteral("/keep.txt")), "keep");
}

TEST_F(PackageReaderTest, ReplacesExistingFilesAndLeavesNoTemporaryFiles)
{
    // The old text is longer than the new one on purpose: overwriting in place without truncating
    // would leave its tail behind "new".
    writeFile(target() + QStringLiteral("/a.txt"), "old contents that are longer");
    // A folder stands where the second entry's file should go. A file cannot be renamed over a
    // folder, so the unpack fails there, after "a.txt" has been replaced.
    QDir().mkpath(target() + QStringLiteral("/folder.txt"));
    EXPECT_EQ(unpack(packageOf({{QStringLiteral("pkg/a.txt"), "new"}, {QStringLiteral("pkg/folder.txt"), "x"}}),
                     Reader::Download),
              UnpackStatus::CannotWrite);
    EXPECT_EQ(readFile(target() + QStringLiteral("/a.txt")), "new");
    // The listing leaves out folders, so the empty "folder.txt" does not appear, while a forgotten
    // temporary file would.
    EXPECT_EQ(filesBelow(target()), QStringList{QStringLiteral("a.txt")});
}

// Entries are written while the rest of the data is still being decoded; data that turns out corrupt near its
// end must still leave the target as it was: no file replaced, no file or folder added.
TEST_F(PackageReaderTest, CorruptDataFoundLateLeavesTheTargetAsItWas)
{
    QVector<packwriter::PackageEntry> entries;
    // Each of the 300 texts has at least 8192 bytes, about 2.4 MB together, spread over 12
    // folders. The unpack thus has plenty to write before it meets the damage.
    for (int i = 0; i < 300; ++i) {
        QByteArray text;
        for (int line = 0; text.size() < 8192; ++line)
            text += QByteArray("entry ") + QByteArray::number(i) + " line " + QByteArray::number(line * 7 % 97) + '\n';
        entries.append({QStringLiteral("pkg/f%1/n%2.txt").arg(i % 12).arg(i), text});
    }
    entries.append({QStringLiteral("pkg/keep.txt"), "new"});
    QByteArray package = packageOf(entries);
    // The damaged byte lies nine tenths into the compressed data: with 100000 bytes of data it
    // would be at kHeaderSize + 90000. Multiplying before dividing keeps the integer arithmetic
    // exact enough.
    const int at = package::kHeaderSize + (package.size() - package::kHeaderSize) * 9 / 10;
    package[at] = char(package[at] ^ 0x5A);
    // The digest must be renewed after the byte is changed; otherwise the reader would stop at the
    // digest and never start decoding.
    packwriter::resealDigest(package);
    QByteArray decoded;
    // This makes sure the damage really breaks decoding. If it did not, the checks in the loop
    // would be testing something else.
    ASSERT_EQ(PackageReader::decode(package, &decoded), UnpackStatus::DecodeFailed);

    for (Reader reader : {Reader::Application, Reader::Download, Reader::Page}) {
        QDir(target()).removeRecursively();
        writeFile(target() + QStringLiteral("/keep.txt"), "old");
        EXPECT_EQ(unpack(package, reader), UnpackStatus::DecodeFailed) << readerName(reader);
        EXPECT_EQ(filesBelow(target()), QStringList{QStringLiteral("keep.txt")}) << readerName(reader);
        // Empty folders do not show up in filesBelow, so the folders f0 to f11 need this separate
        // check.
        EXPECT_EQ(QDir(target()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList()) << readerName(reader);
        EXPECT_EQ(readFile(target() + QStringLiteral("/keep.txt")), "old") << readerName(reader);
    }
}

// Files are renamed into place on several threads; two entries with one destination, under the same name or
// through a link to the folder, still end with the later entry's data.
TEST_F(PackageReaderTest, OfTwoEntriesWithOneDestinationTheLaterWins)
{
    QDir().mkpath(target() + QStringLiteral("/real"));
    QFile::link(target() + QStringLiteral("/real"), target() + QStringLiteral("/alias"));
    QVector<packwriter::PackageEntry> entries{{QStringLiteral("pkg/real/x.txt"), "first"},
                                              {QStringLiteral("pkg/real/y.txt"), "one"}};
    // The 600 files lie between the two entries of each pair, so the rivals are far apart in the
    // list and their order can't be kept merely by handling neighbours together.
    for (int i = 0; i < 600; ++i)
        entries.append({QStringLiteral("pkg/f%1/n%2.txt").arg(i % 20).arg(i), QByteArray::number(i)});
    entries.append({QStringLiteral("pkg/alias/x.txt"), "second"});
    entries.append({QStringLiteral("pkg/real/y.txt"), "two"});

    ASSERT_EQ(unpack(packageOf(entries), Reader::Download), UnpackStatus::Ok);
    EXPECT_EQ(readFile(target() + QStringLiteral("/real/x.txt")), "second");
    EXPECT_EQ(readFile(target() + QStringLiteral("/real/y.txt")), "two");
    // 587 % 20 is 7, which puts entry 587 into folder f7.
    EXPECT_EQ(readFile(target() + QStringLiteral("/f7/n587.txt")), "587");
    EXPECT_EQ(filesBelow(target()).filter(QStringLiteral(".part")), QStringList());
    EXPECT_EQ(filesBelow(target()).size(), 600 + 2 + 1); // the link "alias" counts as one
}

// An unpack over files that already hold its entries leaves them as they are (the same file, not a copy), and
// replaces those that differ; of two entries with one destination the later still wins when it is the one that
// matches what is there.
TEST_F(PackageReaderTest, FilesThatAlreadyHoldTheirEntryStayAsTheyAre)
{
    writeFile(target() + QStringLiteral("/same.txt"), "same");
    writeFile(target() + QStringLiteral("/sub/changed.txt"), "old");
    writeFile(target() + QStringLiteral("/real/x.txt"), "kept x");
    QFile::link(target() + QStringLiteral("/real"), target() + QStringLiteral("/alias"));
    // stat follows links and yields the file's inode number, which changes when a new file is
    // renamed over the name. A failed call gives 0, and the assertion below rules that out, since
    // two failed lookups would otherwise compare as equal.
    const auto inode = [this](const QString& name) {
        struct stat info {};
        return ::stat(QFile::encodeName(target() + QLatin1Char('/') + name).constData(), &info) == 0 ? info.st_ino
                                                                                                    : ino_t(0);
    };
    const ino_t sameBefore = inode(QStringLiteral("same.txt"));
    ASSERT_NE(sameBefore, ino_t(0));

    // The last two entries share one destination through "alias", and the later one equals what
    // the disk already holds. Skipping it just because it matches the old file would let "first"
    // win.
    ASSERT_EQ(unpack(packageOf({{QStringLiteral("pkg/same.txt"), "same"},
                                {QStringLiteral("pkg/sub/changed.txt"), "new"},
                                {QStringLiteral("pkg/real/x.txt"), "first"},
                                {QStringLiteral("pkg/alias/x.txt"), "kept x"}}),
                     Reader::Download),
              UnpackStatus::Ok);
    EXPECT_EQ(inode(QStringLiteral("same.txt")), sameBefore);
    EXPECT_EQ(readFile(target() + QStringLiteral("/same.txt")), "same");
    EXPECT_EQ(readFile(target() + QStringLiteral("/sub/changed.txt")), "new");
    EXPECT_EQ(readFile(target() + QStringLiteral("/real/x.txt")), "kept x");
    EXPECT_EQ(filesBelow(target()).filter(QStringLiteral(".part")), QStringList());
}

// On a full disk the entry that did not fit fails the unpack and its destination keeps what it held; the
// entries written before it stay.
TEST_F(PackageReaderTest, AnEntryThatDoesNotFitLeavesItsDestinationWhole)
{
    QDir().mkpath(target());
    testsupport::TinyDisk disk(target(), 64);
    SKIP_UNLESS_MOUNTED(disk);
    // The old files are written only after the disk is mounted, because the mount hides whatever
    // the folder held before. They also have to be there before the free space is cut down.
    writeFile(target() + QStringLiteral("/a.txt"), "old a");
    writeFile(target() + QStringLiteral("/big.bin"), "old big");
    ASSERT_TRUE(disk.leaveFree(8));
    QByteArray big(64 * 1024, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 3);
    // The package lies beside the target and not on the small disk, so it takes none of the space
    // that is left.
    writeFile(packagePath(), packageOf({{QStringLiteral("pkg/a.txt"), "new a"}, {QStringLiteral("pkg/big.bin"), big}}));
    EXPECT_EQ(PackageReader(UnpackOptions::forDownload()).unpack(packagePath(), target()), UnpackStatus::CannotWrite);
    EXPECT_EQ(readFile(target() + QStringLiteral("/a.txt")), "new a");
    EXPECT_EQ(readFile(target() + QStringLiteral("/big.bin")), "old big");
    EXPECT_EQ(filesBelow(target()).filter(QStringLiteral(".part")), QStringList());
}

TEST_F(PackageReaderTest, FolderCreationDiffersBetweenReaders)
{
    // The application reader creates the whole folder path, target included.
    const QString missingTarget = path(QStringLiteral("new/target"));
    writeFile(packagePath(), packageOf({{QStringLiteral("t/a.txt"), "a"}}));
    // The reader is called directly because the fixture's unpack would create the target first.
    EXPECT_EQ(PackageReader(UnpackOptions::forApplication()).unpack(packagePath(), missingTarget), UnpackStatus::Ok);
    EXPECT_EQ(readFile(missingTarget + QStringLiteral("/t/a.txt")), "a");

    // The other two only create folders below an existing target.
    const QString otherMissing = path(QStringLiteral("other/target"));
    writeFile(packagePath(), packageOf({{QStringLiteral("pkg/sub/a.txt"), "a"}}));
    // "sub" would have to be created below a target that does not exist, so the failure comes from
    // the folder step. The next package needs no folder, and so the same missing target shows up
    // only when its file is written.
    EXPECT_EQ(PackageReader(UnpackOptions::forDownload()).unpack(packagePath(), otherMissing),
              UnpackStatus::CannotCreateFolder);
    writeFile(packagePath(), packageOf({{QStringLiteral("pkg/a.txt"), "a"}}));
    EXPECT_EQ(PackageReader(UnpackOptions::forPage()).unpack(packagePath(), otherMissing), UnpackStatus::CannotWrite);
    EXPECT_FALSE(QFileInfo::exists(otherMissing));
}

struct RemovalCase {
    const char* name;
    Reader reader;
    QByteArray package;
    bool inputRemains;
};

TEST_F(PackageReaderTest, InputRemoval)
{
    const QByteArray good = standardPackage();
    // With 400 bytes the file is long enough to be read, so it fails at the digest and not at the
    // length check.
    const QByteArray notAPackage(400, 'n');
    const QByteArray corrupt = resealed(withByte(good, 170, char(good[170] ^ 0x55)));
    // The rows give the rule for each setup: the application reader keeps its input, the download
    // reader deletes it once it is long enough to be read, and the page reader deletes it only
    // once the digest has matched, even if decoding then fails.
    const std::vector<RemovalCase> cases = {
        {"application keeps a good package", Reader::Application, good, true},
        {"application keeps a bad package", Reader::Application, notAPackage, true},
        {"download removes a good package", Reader::Download, good, false},
        {"download removes a file that is no package", Reader::Download, notAPackage, false},
        {"download keeps a file too short to read", Reader::Download, QByteArray(100, 's'), true},
        {"page removes a good package", Reader::Page, good, false},
        {"page removes a package that fails after its digest", Reader::Page, corrupt, false},
        {"page keeps a file that is no package", Reader::Page, notAPackage, true},
        {"page keeps a file too short to read", Reader::Page, QByteArray(100, 's'), true},
    };
    for (const RemovalCase& c : cases) {
        unpack(c.package, c.reader);
        EXPECT_EQ(QFileInfo::exists(packagePath()), c.inputRemains) << c.name;
    }
    // The last case leaves its input behind, so it has to be removed before a missing file can be
    // tested.
    QFile::remove(packagePath());
    EXPECT_EQ(PackageReader(UnpackOptions::forPage()).unpack(packagePath(), target()), UnpackStatus::CannotOpen);

    // A file larger than any package within the size bound is refused before it is read (a sparse file here).
    QFile huge(packagePath());
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // Growing the file with resize sets its length, one byte over the limit, without writing that
    // much data.
    ASSERT_TRUE(huge.resize(package::kMaxPackageFileSize + 1));
    huge.close();
    EXPECT_EQ(PackageReader(UnpackOptions::forDownload()).unpack(packagePath(), target()), UnpackStatus::TooLarge);
}

TEST(PackageWriter, RoundTripThroughTheReader)
{
    QByteArray binary(300000, '\0');
    // The arithmetic is unsigned because the largest product, 299999 * 7919, is about 2.38
    // billion, more than a signed int can hold.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((unsigned(i) * 7919u) ^ (unsigned(i) >> 5));
    const QVector<packwriter::PackageEntry> entries = {{QStringLiteral("p/ü nicode.txt"), QByteArray("\xc3\xbc", 2)},
                                                        {QStringLiteral("p/bin/blob"), binary}};
    const QByteArray package = packwriter::buildPackage(entries);
    ASSERT_EQ(PackageReader::verify(package), UnpackStatus::Ok);
    QByteArray list;
    ASSERT_EQ(PackageReader::decode(package, &list), UnpackStatus::Ok);
    EXPECT_EQ(list, packwriter::encodeFileList(entries));
    QVector<packwriter::PackageEntry> seen;
    EXPECT_EQ(PackageReader::readFileList(list,
                                          [&seen](const QString& path, const char* data, quint32 size) {
                                              // The callback gets a pointer and a size, and
                                              // building a QByteArray from them copies the bytes,
                                              // so the collected entries don't depend on the
                                              // list's buffer. Returning Ok lets the reading go on
                                              // to the next entry.
                                              seen.append({path, QByteArray(data, int(size))});
                                              return UnpackStatus::Ok;
                                          }),
              UnpackStatus::Ok);
    // This one is an assertion because the lines below index both entries.
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].path, entries[0].path);
    EXPECT_EQ(seen[1].data, binary);
}

// A file of the folder that cannot be read is named, neither packed empty nor silently left out.
TEST(PackageWriter, CollectFolderNamesUnreadableFiles)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    writeFile(dir.filePath(QStringLiteral("skip/me.txt")), "s");
    // Reading this fails even for root: the page at offset 0 of a process's memory is never mapped.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), dir.filePath(QStringLiteral("sub/unreadable"))));
    QStringList unreadable;
    const QVector<packwriter::PackageEntry> entries =
        packwriter::collectFolder(dir.path(), QStringLiteral("p"), {QStringLiteral("skip/me.txt")}, &unreadable);
    // Unreadable files are reported relative to the folder, without the prefix "p" that the packed
    // entries carry. The skipped file appears in neither list.
    EXPECT_EQ(unreadable, QStringList{QStringLiteral("sub/unreadable")});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].path, QStringLiteral("p/a.txt"));
    EXPECT_EQ(entries[0].data, "a");
}

// The packwriter program packs a folder named relative to its working folder as it packs one named in full.
TEST(PackageWriter, ProgramPacksAFolderGivenRelatively)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("pages/a.txt")), "a");
    writeFile(dir.filePath(QStringLiteral("pages/sub/b.txt")), "b");
    for (const QString& folder : {QStringLiteral("pages"), QStringLiteral("./pages/"), QStringLiteral("sub/../pages"),
                                  dir.filePath(QStringLiteral("pages"))}) {
        SCOPED_TRACE(folder.toStdString());
        // "sub/../pages" can be resolved only if "sub" exists, since the system looks up each
        // component in turn. Creating it again in later rounds changes nothing.
        QDir().mkpath(dir.filePath(QStringLiteral("sub")));
        QProcess packwriter;
        // The program's working folder makes both the relative folder names and "out.dat" refer to
        // the temporary folder, whatever folder the test itself runs in. The output lands beside
        // "pages", so it is never packed into itself.
        packwriter.setWorkingDirectory(dir.path());
        packwriter.setProcessChannelMode(QProcess::ForwardedChannels);
        packwriter.start(QStringLiteral(PACKWRITER_PATH), {QStringLiteral("--prefix"), QStringLiteral("p"),
                                                            QStringLiteral("out.dat"), folder});
        // This is false after 60 seconds and also when the program could not be started, so the
        // exit code is read only after a finished run.
        ASSERT_TRUE(packwriter.waitForFinished(60000));
        ASSERT_EQ(packwriter.exitCode(), 0);

        QByteArray list;
        ASSERT_EQ(PackageReader::decode(readFile(dir.filePath(QStringLiteral("out.dat"))), &list), UnpackStatus::Ok);
        QStringList seen;
        EXPECT_EQ(PackageReader::readFileList(list,
                                              [&seen](const QString& path, const char* data, quint32 size) {
                                                  seen.append(path + QLatin1Char('=')
                                                              + QString::fromLatin1(data, int(size)));
                                                  return UnpackStatus::Ok;
                                              }),
                  UnpackStatus::Ok);
        // All four spellings must give the same two paths: nothing of "./", "../" or the full path
        // may leak into the entries.
        EXPECT_EQ(seen, (QStringList{QStringLiteral("p/a.txt=a"), QStringLiteral("p/sub/b.txt=b")}));
    }
}

TEST(Sha1Digest, KnownDigests)
{
    // The lengths exercise the padding. The message of 56 bytes needs one marker byte and eight
    // length bytes more, 65 in all, and so spills into a second block of 64. A million bytes fill
    // exactly 15625 blocks, which leaves the padding a block of its own.
    const std::vector<std::pair<QByteArray, const char*>> cases = {
        {QByteArray(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {QByteArray("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(package::sha1Digest(c.first.constData(), c.first.size()).toHex(), QByteArray(c.second));
}

TEST(CreateDirectoryPath, CreatesMissingFoldersFromTheTop)
{
    QTemporaryDir dir;
    const QString base = dir.path();
    // The result says whether folders were created, not whether the path exists: a path that is
    // already complete gives false, just as a failure does. A caller that needs to know which has
    // to look at the folder itself.
    EXPECT_FALSE(package::createDirectoryPath(base)) << "nothing missing";
    EXPECT_FALSE(package::createDirectoryPath(base + QStringLiteral("/")));
    EXPECT_TRUE(package::createDirectoryPath(base + QStringLiteral("/a/b/c")));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/a/b/c")).isDir());
    // Only "d" is missing here, since "a/b" exists from the call before, and one new folder is
    // enough for true. The trailing slash must not count as another, nameless folder.
    EXPECT_TRUE(package::createDirectoryPath(base + QStringLiteral("/a/b/d/")));
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/a/b/d")).isDir());
    EXPECT_FALSE(package::createDirectoryPath(base + QStringLiteral("/a/b/c")));
    // A file in the way makes the creation below it fail.
    writeFile(base + QStringLiteral("/file"), "x");
    EXPECT_FALSE(package::createDirectoryPath(base + QStringLiteral("/file/sub")));
}

} // namespace
