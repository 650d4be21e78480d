// What the X server knows of a window's place, for the shadow that follows the main window: its top-level
// (the window itself, or the frame a window manager put it in), its place on the screen, and notices of
// the top-level's moves. Each asks the server directly (one round trip), on Qt's connection.
#pragma once

#include <QPoint>

#include <optional>

#include <xcb/xcb.h>

namespace x11tree {

// The window's ancestor that is a child of the root window; XCB_WINDOW_NONE when the server does not know it.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window);

// The window's top-left corner in root coordinates, as the server has it now.
std::optional<QPoint> rootPosition(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root);

// Asks for the window's configure notices on this connection (besides what its owner asked for).
void watchMoves(xcb_connection_t* connection, xcb_window_t window);

} // namespace x11tree
