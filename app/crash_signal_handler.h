// The crash signal handlers: everything they need is prepared here at install time, so that at the crash they
// make only async-signal-safe calls (no allocation, no locks, no Qt).
#pragma once

#include "app/crash_dump_format.h"

#include <cstddef>

namespace crashdump {

// Room for a path with its terminator, for both the dump folder's file names and the reporter.
constexpr std::size_t kPathCapacity = 1024;
// The longest dump folder: it must leave room for "/", the dump id, ".dmp" and the terminator.
constexpr std::size_t kMaxFolderLength = kPathCapacity - 1 - kIdLength - 4 - 1;

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP and SIGSYS that write a dump into
// `folder` (no trailing "/"), start the reporter, then end the process by the signal's default action. The
// handlers run on an alternate stack for the calling thread; other threads run them on their own stack.
// Returns false, installing nothing, when handlers are installed already, the folder is longer than
// kMaxFolderLength or the alternate stack cannot be made.
bool installSignalHandlers(const char* folder);

// Restores the handlers and the alternate stack that were there before; nothing when none are installed.
void uninstallSignalHandlers();

bool signalHandlersInstalled();

// The program started at a crash with the dump's path as its only argument; null or "" starts nothing.
// Returns false, keeping no reporter, when the path does not fit kPathCapacity.
bool setReporterPath(const char* path);

} // namespace crashdump
