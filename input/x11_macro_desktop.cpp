// XWarpPointer for pointer moves, XTest key events for text.
#include "input/x11_macro_desktop.h"

#include "input/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <QVector>

namespace {

// The keysym of a Unicode code point: Latin-1 directly, the rest in the Unicode keysym range.
unsigned long keysymOf(uint codePoint)
{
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
    return 0x01000000UL | codePoint;
}

// A keycode without any keysym, which text typing may borrow; 0 when the keymap has none free.
KeyCode spareKeycode(Display* display)
{
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    int perKeycode = 0;
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minimum), maximum - minimum + 1, &perKeycode);
    if (!map)
        return 0;
    KeyCode spare = 0;
    for (int code = maximum; code >= minimum && spare == 0; --code) {
        bool empty = true;
        for (int i = 0; i < perKeycode; ++i) {
            if (map[(code - minimum) * perKeycode + i] != NoSymbol)
                empty = false;
        }
        if (empty)
            spare = KeyCode(code);
    }
    XFree(map);
    return spare;
}

} // namespace

X11MacroDesktop::X11MacroDesktop(std::shared_ptr<ProgramStarter> starter) : m_shortcuts(std::move(starter)) {}

X11MacroDesktop::~X11MacroDesktop() = default;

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
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    XFlush(display);
}

void X11MacroDesktop::typeKeysym(unsigned long keysym)
{
    Display* display = m_display->get();
    KeyCode code = XKeysymToKeycode(display, keysym);
    KeyCode borrowed = 0;
    bool shifted = false;
    if (code != 0) {
        shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym && XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
    } else {
        borrowed = spareKeycode(display);
        if (borrowed == 0)
            return;
        KeySym symbols[2] = {keysym, keysym};
        XChangeKeyboardMapping(display, borrowed, 2, symbols, 1);
        XSync(display, False);
        code = borrowed;
    }
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted && shift)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted && shift)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    if (borrowed) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, borrowed, 2, none, 1);
        XSync(display, False);
    }
}

void X11MacroDesktop::typeText(const QString& text)
{
    if (!ensureDisplay())
        return;
    const QVector<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints)
        typeKeysym(keysymOf(codePoint));
}

void X11MacroDesktop::runShortcut(const QString& word)
{
    m_shortcuts.run(word);
}
