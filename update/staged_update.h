// The staged update folder: copying "tupdates" over the application folder, and the silent folder delete.
#pragma once

#include <QString>

#include <functional>

namespace stagedupdate {

// Asked when a file cannot be replaced after every attempt: true means retry the file, false stop the copy.
using RetryPrompt = std::function<bool(const QString& destination)>;

struct StagedUpdateOptions {
    int attemptsPerRound = 30;
    int delayAfterFailureMs = 100;
    RetryPrompt askRetry; // unset: stop at the first file that cannot be replaced
};

// The staging folder below an application folder (given with or without a trailing "/").
QString stagingFolder(const QString& appDir);

// Copies the tree of appDir/tupdates over appDir, depth first, folders before files, and deletes the staging
// folder afterwards. True when there was nothing to copy or everything was copied. Symbolic links in the
// staging tree are neither followed nor copied, and nothing is written where a link in the application
// folder would lead outside it. A staging tree that holds one of the program's own files is refused as a
// whole: nothing is copied and the staging folder is deleted. Copied files never get an execute bit. Blocks
// the calling thread for the waits and the prompt.
bool applyUpdateFiles(const QString& appDir, const StagedUpdateOptions& options = {});

// Deletes a folder with everything in it, silently; symbolic links inside are removed, not followed.
void deleteUpdateFolder(const QString& path);

} // namespace stagedupdate
