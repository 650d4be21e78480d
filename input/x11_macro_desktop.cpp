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
    for (int code = maximum; code >= minimum; --code) {
        bool empty = true;
        for (int i = 0; i < perKeycode; ++i) {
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
    KeySym symbols[2] = {keysym, keysym};
    XChangeKeyboardMapping(display, code, 2, symbols, 1);
    XSync(display, False);
}

constexpr int kMostBorrowed = 8;

} // namespace

X11MacroDesktop::X11MacroDesktop(std::shared_ptr<ProgramStarter> starter) : m_shortcuts(std::move(starter)) {}

X11MacroDesktop::~X11MacroDesktop()
{
    returnBorrowedKeycodes();
}

void X11MacroDesktop::returnBorrowedKeycodes()
{
    if (!m_display || !m_display->isOpen())
        return;
    for (const auto& borrowed : qAsConst(m_borrowed))
        setKeysym(m_display->get(), borrowed.first, NoSymbol);
    m_borrowed.clear();
}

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
    m_borrowed.append({code, keysym});
    return code;
}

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
    KeyCode code = 0;
    bool shifted = false;
    for (const auto& borrowed : qAsConst(m_borrowed)) {
        if (borrowed.second == keysym)
            code = borrowed.first;
    }
    if (code == 0) {
        code = XKeysymToKeycode(display, keysym);
        if (code != 0)
            shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym
                      && XkbKeycodeToKeysym(display, code, 0, 1) == keysym;
        else
            code = borrowKeycode(keysym);
    }
    if (code == 0)
        return;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted && shift)
        XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted && shift)
        XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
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
