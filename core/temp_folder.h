// The per-user temporary folder: where the browser cache and the unpacked page templates live.
#pragma once

#include <QString>

// A private folder (mode 0700) under $XDG_RUNTIME_DIR, else under the user's cache folder; created on first
// use. Never a shared /tmp path. Returned without a trailing "/".
QString userTempPath();
