// Bringing the first instance's window to the front from a second instance.
#pragma once

#include <QString>
#include <QtGlobal>

// True for the product title, optionally followed by a number in parentheses: "Mervane", "Mervane (2)".
bool instanceTitleMatches(const QString& title);

// Raises a top-level window of the given process whose title matches; process id 0 does nothing. Uses the
// X11 window list (_NET_CLIENT_LIST, _NET_WM_PID, _NET_WM_NAME) when a display is available.
void activateInstanceWindow(quint64 processId);
