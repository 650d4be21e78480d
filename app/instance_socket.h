// Where the single-instance channel's socket and lock live: in the per-user private folder.
#pragma once

#include <QString>

// The longest socket path the system accepts (the size of sockaddr_un's path, without the terminator).
constexpr int kMaxSocketPathBytes = 107;

// The socket: "instance.sock" in the private folder (privateFolder, userTempPath() when empty). When that
// path is too long for a socket, a file named after the private folder's path in the fallback folder
// "quenmar-<uid>" of the system's temporary folder ($TMPDIR, else /tmp), which must be this user's own
// directory that no one else may enter (made with mode 0700 if missing). Empty when neither fits or the
// fallback folder is not this user's own; problem then says why.
QString instanceSocketPath(const QString& privateFolder = QString(), QString* problem = nullptr);

// Why a socket cannot be made at path, when what lies there says it: something other than a socket in its
// place, or no folder for it. Empty otherwise.
QString socketPathProblem(const QString& path);

// The lock file: "instance.lock" in the private folder.
QString instanceLockPath(const QString& privateFolder = QString());
