// Where the single-instance channel's socket and lock live: in the per-user private folder.
#pragma once

#include <QString>

// The longest socket path the system accepts (the size of sockaddr_un's path, without the terminator).
constexpr int kMaxSocketPathBytes = 107;

// The socket: "instance.sock" in the private folder (privateFolder, userTempPath() when empty). When that
// path is too long for a socket, a file named after the private folder's path in the fallback folder
// "/tmp/quenmar-<uid>", which must be this user's own directory with mode 0700 (made if missing). Empty
// when neither fits or the fallback folder is not safe.
QString instanceSocketPath(const QString& privateFolder = QString());

// The lock file: "instance.lock" in the private folder.
QString instanceLockPath(const QString& privateFolder = QString());
