// Writes the entries of one unpack below a target folder, keeping them inside it.
#pragma once

#include "update/package_reader.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include <vector>

namespace package {

// Each folder on an entry's way is checked (a link must stay inside the target) and created once per unpack,
// not once per entry. Each file is written to a temporary file beside its destination; commit() flushes all of
// them to disk at once and then renames them into place, so a file that appears under its name is whole.
// Renaming over an existing file is slow on some file systems (the old file's blocks are freed, and discarded
// on the spot with online discard), so folders are renamed into on several threads at once; within one folder
// the entries keep their order, so of two entries with the same destination the later one wins. Temporary
// files that were not committed are removed when the writer goes, and so are the folders it created when it
// never committed (an unpack whose data turned out corrupt leaves nothing behind). Written files never get an
// execute bit: a replaced file keeps its permissions without one, a new one is 0644. A regular file that
// already holds an entry's bytes, without an execute bit, is left as it is: the start-up unpack meets the same
// files at every start.
class EntryWriter {
public:
    // No entry may create or replace a program file of programFolder (programfiles::isProgramFile).
    EntryWriter(const QString& targetFolder, UnpackOptions::FolderCreation folders, const QString& programFolder);
    ~EntryWriter();
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    // Writes one entry at a relative path ("/" separators) below the target.
    UnpackStatus write(const QString& relativePath, const char* data, quint32 size);
    // Flushes what was written and renames it into place; CannotWrite when a rename fails (the renames still
    // running finish, no new one starts).
    UnpackStatus commit();

private:
    UnpackStatus prepareRoot();
    // Makes sure relativeFolder ("" for the target itself) is a folder inside the target.
    UnpackStatus ensureFolder(const QString& relativeFolder);
    // What a folder on an entry's way that cannot be had makes of the entry.
    UnpackStatus folderFailure() const;
    // The folder's number among the distinct folders written into: two names of one folder (through a link)
    // get the same number. -1 when the folder cannot be looked at.
    int folderNumber(const QString& relativeFolder);

    struct Written {
        QByteArray temporary;
        QByteArray destination;
        int folder;
    };

    QString root_;          // the target, absolute and clean
    QString resolvedRoot_;  // with links resolved; empty until the first entry
    UnpackOptions::FolderCreation folders_;
    QString programFolder_;
    QSet<QString> checkedFolders_;  // relative folders known to be real folders inside the target
    QHash<QString, int> folderNumbers_;                 // relative folder -> its number
    QHash<QPair<quint64, quint64>, int> folderIds_;     // (device, inode) -> number
    std::vector<Written> written_;
    std::vector<QByteArray> createdFolders_;  // in the order they were created
    QSet<QPair<int, QString>> pendingSlots_;  // (folder number, name) of every entry written and not yet renamed
    bool committed_ = false;
    qint64 pid_;          // names this process's temporary files
    quint64 serial_ = 0;
    std::vector<char> compareBuffer_;  // reads existing files back to compare them; sized on first use
};

} // namespace package
