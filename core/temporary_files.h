// The temporary files the program writes beside the files it replaces or unpacks (each renamed over its
// destination once whole), and the removal of those that a crash left behind.
#pragma once

#include <QString>
#include <QStringList>

namespace tempfiles {

// The QTemporaryFile template for a replacement of the file at path: ".<name>.XXXXXX.part" beside it.
QString replacementTemplate(const QString& path);

// The name of the temporary file of an unpacked entry called name: ".<name>.<pid>-<serial>.part".
QString unpackName(const QString& name, qint64 pid, quint64 serial);

// True when fileName (a name without folder) has one of the two forms above.
bool isTemporaryName(const QString& fileName);

// Removes, in each folder and its subfolders, the regular files of this user whose names have one of the two
// forms; links are neither followed nor removed. Only for a start with no other instance running: a running
// instance's files in progress would go too. Returns how many files went.
int removeLeftovers(const QStringList& folders);

} // namespace tempfiles
