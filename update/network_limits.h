// How much the client takes from the network: the bound of the update-check reply.
#pragma once

#include <QtGlobal>

namespace networklimits {

// The largest reply body the HTTP request worker keeps. Its one user is the update check, whose real replies
// are a few hundred bytes of JSON; a reply announced or grown beyond this is refused and the check fails.
inline constexpr qint64 kMaxReplyBytes = qint64(1) << 20;

} // namespace networklimits
