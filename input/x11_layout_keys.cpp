// Keysym to key and level through the XKB keyboard description: a level is reached by the modifiers of its
// key type's map entry, and each modifier by a key bound to it that holds it while down.
#include "input/x11_layout_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <bitset>

namespace {

// Modifier keys that hold their modifier while pressed. Locks (Caps Lock, Num Lock ...) toggle and are never
// pressed for a character.
constexpr KeySym kHoldingModifiers[] = {
    XK_Shift_L, XK_Shift_R, XK_ISO_Level3_Shift, XK_Mode_switch, XK_ISO_Level5_Shift, XK_Control_L, XK_Control_R,
    XK_Alt_L,   XK_Alt_R,   XK_Meta_L,           XK_Meta_R,      XK_Super_L,          XK_Super_R,   XK_Hyper_L,
    XK_Hyper_R,
};

bool holdsModifier(KeySym keysym)
{
    return std::find(std::begin(kHoldingModifiers), std::end(kHoldingModifiers), keysym) != std::end(kHoldingModifiers);
}

} // namespace

X11LayoutKeys::X11LayoutKeys(Display* display)
{
    m_xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask | XkbModifierMapMask, XkbUseCoreKbd);
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) == Success)
        m_group = state.group;
}

X11LayoutKeys::~X11LayoutKeys()
{
    if (m_xkb)
        XkbFreeKeyboard(m_xkb, 0, True);
}

// A key with fewer groups than the current one wraps the group round, the server's default for such keys.
int X11LayoutKeys::effectiveGroup(int keycode) const
{
    const int groups = XkbKeyNumGroups(m_xkb, keycode);
    return groups > 0 ? m_group % groups : -1;
}

std::vector<unsigned int> X11LayoutKeys::levelModifiers(int keycode, int group, int level) const
{
    if (level == 0)
        return {0};
    std::vector<unsigned int> masks;
    const XkbKeyTypePtr type = XkbKeyKeyType(m_xkb, keycode, group);
    for (int i = 0; i < type->map_count; ++i) {
        const XkbKTMapEntryRec& entry = type->map[i];
        // An entry whose virtual modifiers are bound to no real one cannot be reached.
        if (entry.active && entry.level == level && entry.mods.mask != 0)
            masks.push_back(entry.mods.mask);
    }
    return masks;
}

std::optional<std::vector<unsigned char>> X11LayoutKeys::modifierKeys(unsigned int mask) const
{
    std::vector<unsigned char> keys;
    for (unsigned int bit = 1; bit <= Mod5Mask; bit <<= 1) {
        if (!(mask & bit))
            continue;
        int found = 0;
        for (int keycode = m_xkb->min_key_code; keycode <= m_xkb->max_key_code && !found; ++keycode) {
            if ((m_xkb->map->modmap[keycode] & bit) && XkbKeyNumGroups(m_xkb, keycode) > 0
                && holdsModifier(XkbKeySymEntry(m_xkb, keycode, 0, 0)))
                found = keycode;
        }
        if (!found)
            return std::nullopt;
        keys.push_back(static_cast<unsigned char>(found));
    }
    return keys;
}

std::optional<X11LayoutKeys::Stroke> X11LayoutKeys::find(unsigned long keysym) const
{
    if (!m_xkb || !m_xkb->map)
        return std::nullopt;
    std::optional<Stroke> best;
    for (int keycode = m_xkb->min_key_code; keycode <= m_xkb->max_key_code; ++keycode) {
        const int group = effectiveGroup(keycode);
        if (group < 0)
            continue;
        const int levels = XkbKeyGroupWidth(m_xkb, keycode, group);
        for (int level = 0; level < levels; ++level) {
            if (XkbKeySymEntry(m_xkb, keycode, level, group) != keysym)
                continue;
            for (unsigned int mask : levelModifiers(keycode, group, level)) {
                if (best && std::bitset<8>(mask).count() >= best->modifiers.size())
                    continue;
                if (const auto modifiers = modifierKeys(mask))
                    best = Stroke{static_cast<unsigned char>(keycode), *modifiers};
            }
        }
        if (best && best->modifiers.empty())
            break;
    }
    return best;
}
