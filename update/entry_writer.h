// Writes the entries of one unpack below a target folder, keeping them inside it.
#pragma once

#include "update/package_reader.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <vector>

namespace package {

// Each folder on an entry's way is checked (a link must stay inside the target) and created once per unpack,
// not once per entry. Each file is written to a temporary file beside its destination; commit() flushes all of
// them to disk at once and then renames them into place in entry order, so a file that appears under its
// name is whole. Temporary files that were not committed are removed when the writer goes. Written files never
// get an execute bit: a replaced file keeps its permissions without one, a new one is 0644.
class EntryWriter {
public:
    // No entry may create or replace a program file of programFolder (programfiles::isProgramFile).
    EntryWriter(const QString& targetFolder, UnpackOptions::FolderCreation folders, const QString& programFolder);
    ~EntryWriter();
    EntryWriter(const EntryWriter&) = delete;
    EntryWriter& operator=(const EntryWriter&) = delete;

    // Writes one entry at a relative path ("/" separators) below the target.
    UnpackStatus write(const QString& relativePath, const char* data, quint32 size);
    // Flushes what was written and renames it into place; CannotWrite when a rename fails.
    UnpackStatus commit();

private:
    UnpackStatus prepareRoot();
    // Makes sure relativeFolder ("" for the target itself) is a folder inside the target.
    UnpackStatus ensureFolder(const QString& relativeFolder);

    struct Written {
        QByteArray temporary;
        QByteArray destination;
    };

    QString root_;          // the target, absolute and clean
    QString resolvedRoot_;  // with links resolved; empty until the first entry
    UnpackOptions::FolderCreation folders_;
    QString programFolder_;
    QSet<QString> checkedFolders_;  // relative folders known to be real folders inside the target
    std::vector<Written> written_;
    qint64 pid_;          // names this process's temporary files
    quint64 serial_ = 0;
};

} // namespace package
