// The page function "UnPackFile": unpacks a package from the application folder into a folder below it.
#pragma once

#include "core/query_callback.h"

#include <QString>

namespace unpackfile {

// Window::unpackFile: reads the package fileName (relative to appDir, or an absolute path inside it) and
// unpacks it into appDir + unPath, which is created first when its parent exists. The package file is removed
// once its digest shows it is a package. Names that lead outside appDir are refused, and so is a package that
// would create or replace one of the program's own files in appDir. On any failure the
// staging folder "tupdates" of appDir is deleted (abortUnpack) and the result is false.
bool unpackFile(const QString& appDir, const QString& fileName, const QString& unPath);

// Window::abortUnpack: deletes appDir's staging folder "tupdates"; returns false.
bool abortUnpack(const QString& appDir);

// The dispatcher's entry, given the arguments "FileName" and "UnPath" as texts: answers "success!" or
// Failure 0 "failed!".
void UnPackFile(const QString& appDir, const QString& fileName, const QString& unPath,
                const QueryCallbackPtr& callback);

} // namespace unpackfile
