// The program's own files in the application folder, which no package, no staged update and no page file
// write may create or replace: the client executable, the updaters, the client updater, the crash reporter and
// every shared library.
#pragma once

#include <QFileDevice>
#include <QString>

namespace programfiles {

// The folder whose program files are guarded: appDirectory() once the application has set it, else the
// running executable's folder.
QString defaultProgramFolder();

// True when path (absolute, or relative to the working folder) names a program file of programFolder: an
// executable or updater name directly in it, or a shared library anywhere below it (Qt also loads plugins
// from subfolders of the application folder). Symbolic links on the way are resolved first.
bool isProgramFile(const QString& programFolder, const QString& path);

// True when a file the page names may be written at path: path is no program file of programFolder and no
// existing executable (a file with an execute bit, symbolic links followed). Page files are data, never programs.
bool pageMayWrite(const QString& programFolder, const QString& path);

// True for a file name that is one of the program's executables wherever it lies.
bool isProgramName(const QString& fileName);
// True for a file name of a shared library (".so", ".so.<n>", ".dll").
bool isSharedLibraryName(const QString& fileName);

// Permissions without any execute bit: what unpacked and copied update files get.
QFileDevice::Permissions withoutExecute(QFileDevice::Permissions permissions);
// Clears the execute bits of an existing regular file; true when it has none afterwards (or does not exist).
bool clearExecuteBits(const QString& path);

} // namespace programfiles
