// The X server's view of a window's place; see x11_window_tree.h.
#include "shell/x11_window_tree.h"

#include <cstdlib>

namespace x11tree {

// Asks the X server about a window's ancestors and position, and subscribes to its structure
// events. The two queries block for a reply, which the caller of xcb must free, and report failure
// through their return value.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window)
{
    for (;;) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
        if (!tree)
            return XCB_WINDOW_NONE;
        const xcb_window_t root = tree->root;
        const xcb_window_t parent = tree->parent;
        free(tree);
        // For a client inside a frame, the second pass returns the frame. The root itself has no
        // parent and is returned as is.
        if (parent == root || parent == XCB_WINDOW_NONE)
            return window;
        window = parent;
    }
}

std::optional<QPoint> rootPosition(xcb_connection_t* connection, xcb_window_t window, xcb_window_t root)
{
    xcb_translate_coordinates_reply_t* place =
        xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
    if (!place)
        return std::nullopt;
    const QPoint position(place->dst_x, place->dst_y);
    free(place);
    return position;
}

void watchMoves(xcb_connection_t* connection, xcb_window_t window)
{
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // X keeps one mask per client and window, so this replaces any mask this connection had set
    // there.
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
}

} // namespace x11tree
