// How much the client takes from the network: the bounds of the update-check reply and of a download.
#pragma once

#include "update/package_reader.h"

#include <QtGlobal>

namespace networklimits {

// The largest reply body the HTTP request worker keeps. Its one user is the update check, whose real replies
// are a few hundred bytes of JSON; a reply announced or grown beyond this is refused and the check fails.
inline constexpr qint64 kMaxReplyBytes = qint64(1) << 20;

// The largest file a download keeps: the largest package file the package reader accepts. A download
// announced larger is refused before anything is written; one that grows past it is stopped and removed.
inline constexpr qint64 kMaxDownloadBytes = package::kMaxPackageFileSize;

} // namespace networklimits
