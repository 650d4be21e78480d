// Which keys type a keysym on the X server's keyboard layout as it is now: the key that carries it in the
// current group and the modifier keys that reach its level (Shift, AltGr and the like).
#pragma once

#include <optional>
#include <vector>

struct _XDisplay;
typedef struct _XDisplay Display;
struct _XkbDesc;

class X11LayoutKeys {
public:
    // The keys to press, modifiers first; released in the opposite order.
    struct Stroke {
        unsigned char keycode = 0;
        std::vector<unsigned char> modifiers;
    };

    // Reads the keyboard map and the current group once; find() answers from that reading.
    explicit X11LayoutKeys(Display* display);
    ~X11LayoutKeys();
    X11LayoutKeys(const X11LayoutKeys&) = delete;
    X11LayoutKeys& operator=(const X11LayoutKeys&) = delete;

    // The stroke with the fewest modifier keys that types the keysym; none when no key carries it in the
    // current group or its level needs a modifier that no key holds while pressed (a lock, for example).
    std::optional<Stroke> find(unsigned long keysym) const;

private:
    // Real modifier masks that select a level of a key in a group; 0 for the first level.
    std::vector<unsigned int> levelModifiers(int keycode, int group, int level) const;
    // The keys that hold these real modifiers down; none when one of them has no such key.
    std::optional<std::vector<unsigned char>> modifierKeys(unsigned int mask) const;
    int effectiveGroup(int keycode) const;

    _XkbDesc* m_xkb = nullptr;
    int m_group = 0;
};
