// XWarpPointer for pointer moves, XTest key events for text: each character through the key and modifiers that
// type it on the current layout, else through a spare keycode lent to it.
#include "input/x11_macro_desktop.h"

#include "input/x11_display.h"
#include "input/x11_layout_keys.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QVector>

namespace {

// The keysym of a Unicode code point: Latin-1 directly, the rest in the Unicode keysym range.
unsigned long keysymOf(uint codePoint)
{
    // Control characters are typed as the keys that produce them.
    switch (codePoint) {
    case '\n':
    case '\r':
        return XK_Return;
    case '\t':
        return XK_Tab;
    case '\b':
        return XK_BackSpace;
    default:
        break;
    }
    if ((codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return codePoint;
    // For example U+20AC gives 0x010020AC, while U+00E9 has already been returned as plain 0xE9.
    return 0x01000000UL | codePoint;
}

// Keycodes without any keysym, which text typing may borrow.
QList<KeyCode> spareKeycodes(Display* display)
{
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minimum), maximum - minimum + 1, &perKeycode);
    QList<KeyCode> spare;
    if (!map)
        return spare;
    // Runs from the highest keycode down, so the first entry of the list is the highest unused
    // one.
    for (int code = maximum; code >= minimum; --code) {
        bool empty = true;
        for (int i = 0; i < perKeycode; ++i) {
            // The map holds perKeycode symbols for each keycode in a row: with minimum 8 and 7
            // symbols each, keycode 10 starts at index 14. One symbol is enough to rule a keycode
            // out.
            if (map[(code - minimum) * perKeycode + i] != NoSymbol)
                empty = false;
        }
        if (empty)
            spare.append(KeyCode(code));
    }
    XFree(map);
    return spare;
}

void setKeysym(Display* display, KeyCode code, KeySym keysym)
{
    // Both shift levels get the keysym, so the character comes out the same with or without Shift.
    // NoSymbol in both makes the keycode spare again.
    KeySym symbols[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, code, 2, symbols, 1);
    // The server must have the new mapping before a key event uses the keycode.
    XSync(display, False);
}

constexpr int kMostBorrowed = 8;

} // namespace

X11MacroDesktop::X11MacroDesktop(std::shared_ptr<ProgramStarter> starter) : m_shortcuts(std::move(starter)) {}

X11MacroDesktop::~X11MacroDesktop()
{
    returnBorrowedKeycodes();
}

// The keymap belongs to the server and outlives this connection, so lent keysyms would stay in it
// after the program ends.
void X11MacroDesktop::returnBorrowedKeycodes()
{
    if (!m_display || !m_display->isOpen())
        return;
    for (const auto& borrowed : qAsConst(m_borrowed))
        setKeysym(m_display->get(), borrowed.first, NoSymbol);
    m_borrowed.clear();
}

// Below the limit a spare keycode is preferred; at the limit, or with none spare, the front of
// m_borrowed is reused. Lent keycodes carry a keysym, so the fresh scan doesn't offer them again.
unsigned char X11MacroDesktop::borrowKeycode(unsigned long keysym)
{
    Display* display = m_display->get();
    KeyCode code = 0;
    if (m_borrowed.size() >= kMostBorrowed) {
        code = m_borrowed.takeFirst().first;
    } else {
        const QList<KeyCode> spare = spareKeycodes(display);
        if (spare.isEmpty()) {
            if (m_borrowed.isEmpty())
                return 0;
            code = m_borrowed.takeFirst().first;
        } else {
            code = spare.first();
        }
    }
    setKeysym(display, code, keysym);
    // Appending keeps the list in lending order, which makes takeFirst() the oldest loan.
    m_borrowed.append({code, keysym});
    return code;
}

// The connection is tried once: a display that failed to open is kept, and later calls return
// false without another attempt.
bool X11MacroDesktop::ensureDisplay()
{
    if (!m_display)
        m_display = std::make_unique<X11Display>();
    return m_display->isOpen();
}

void X11MacroDesktop::movePointer(int x, int y)
{
    if (!ensureDisplay())
        return;
    Display* display = m_display->get();
    // With no source window the move is unconditional, and x and y are absolute in the root
    // window.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XFlush(display);
}

void X11MacroDesktop::typeKeysym(unsigned long keysym, const X11LayoutKeys& layout)
{
    Display* display = m_display->get();
    X11LayoutKeys::Stroke stroke;
    // Loans come first because the layout was read before typing began and doesn't know of
    // keycodes lent since. This also keeps a repeated character from taking a second keycode.
    for (const auto& borrowed : qAsConst(m_borrowed)) {
        if (borrowed.second == keysym)
            stroke.keycode = borrowed.first;
    }
    if (stroke.keycode == 0) {
        if (const std::optional<X11LayoutKeys::Stroke> found = layout.find(keysym))
            stroke = *found;
        else
            stroke.keycode = borrowKeycode(keysym);
    }
    // Neither the layout nor a loan can produce the character, so it is skipped and the text goes
    // on.
    if (stroke.keycode == 0)
        return;
    for (unsigned char modifier : stroke.modifiers)
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, stroke.keycode, False, CurrentTime);
    for (auto modifier = stroke.modifiers.rbegin(); modifier != stroke.modifiers.rend(); ++modifier)
        XTestFakeKeyEvent(display, *modifier, False, CurrentTime);
    // Waits until the server has handled these events, since the next character may remap the same
    // keycode.
    XSync(display, False);
}

void X11MacroDesktop::typeText(const QString& text)
{
    if (!ensureDisplay())
        return;
    // One reading of the layout serves the whole text.
    const X11LayoutKeys layout(m_display->get());
    // UCS-4 turns a surrogate pair into one code point, so U+1F600 is typed as a single keysym.
    const QVector<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints)
        typeKeysym(keysymOf(codePoint), layout);
}

void X11MacroDesktop::runShortcut(const QString& word)
{
    m_shortcuts.run(word);
}
