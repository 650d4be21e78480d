// The key-position table of the per-key lighting matrix.
#include "device/key_tables.h"

// Ties each position of the per-key lighting matrix to a key name and builds the reverse lookup
// from the same array, so the two directions cannot disagree. The place in the array is the
// position itself: "F1" is 2 only because the unused position 1 still holds an empty text, and
// dropping such a filler would shift every key behind it.
const std::array<const char*, kKeyPositionCount> keyPositionNames = {
    // 0 - 9
    "ESC", "", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8",
    // 10 - 19
    "F9", "F10", "F11", "F12", "PRINTSCREEN", "SCROLLLOCK", "PAUSE", "", "", "",
    // 20 - 29
    "", "TILDE", "1", "2", "3", "4", "5", "6", "7", "8",
    // 30 - 39
    "9", "0", "MINUS", "EQUAL", "BACKSPACE", "INSERT", "HOME", "PAGEUP", "NUMLOCK", "NUMSLASH",
    // 40 - 49
    "NUMSTAR", "NUMMINUS", "TAB", "Q", "W", "E", "R", "T", "Y", "U",
    // 50 - 59
    "I", "O", "P", "LBRACKET", "RBRACKET", "BACKSLASH", "DELETE", "END", "PAGEDOWN", "NUM7",
    // 60 - 69
    "NUM8", "NUM9", "NUMPLUS", "CAPSLOCK", "A", "S", "D", "F", "G", "H",
    // 70 - 79
    "J", "K", "L", "SEMICOLON", "QUOTE", "ENTER", "", "", "", "",
    // 80 - 89
    "NUM4", "NUM5", "NUM6", "", "LSHIFT", "Z", "X", "C", "V", "B",
    // 90 - 99
    "N", "M", "COMMA", "PERIOD", "SLASH", "", "RSHIFT", "", "", "UP",
    // 100 - 109
    "", "NUM1", "NUM2", "NUM3", "NUMENTER", "LCTRL", "LWIN", "LALT", "", "",
    // 110 - 119
    "SPACEBAR", "", "", "", "RALT", "FN", "APPKEY", "", "RCTRL", "LEFT",
    // 120 - 125
    "DOWN", "RIGHT", "NUM0", "", "NUMPERIOD", "",
};

QMap<QString, int> keyPositionIndexMap()
{
    QMap<QString, int> index;
    for (int i = 0; i < kKeyPositionCount; ++i) {
        // Without this test the unused positions would collapse into one entry under the empty
        // name, holding the last of them, 125.
        if (keyPositionNames[std::size_t(i)][0] != '\0')
            index.insert(QString::fromLatin1(keyPositionNames[std::size_t(i)]), i);
    }
    return index;
}
