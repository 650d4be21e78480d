// Pointer moves and typed text of the command player on an X connection of its own (opened on first use, on
// the player's thread), and its shortcut programs.
#pragma once

#include "input/player_services.h"
#include "input/shortcut_launcher.h"

#include <QList>
#include <QPair>

#include <memory>

class X11Display;
class X11LayoutKeys;

class X11MacroDesktop : public MacroDesktop {
public:
    explicit X11MacroDesktop(std::shared_ptr<ProgramStarter> starter);
    ~X11MacroDesktop() override;

    void movePointer(int x, int y) override;
    // Each character goes through XTest: the key of the current layout that types it, with the modifier keys
    // of its level (Shift, AltGr ...), else a spare keycode that is given the character for the moment.
    void typeText(const QString& text) override;
    void runShortcut(const QString& word) override;

private:
    bool ensureDisplay();
    void typeKeysym(unsigned long keysym, const X11LayoutKeys& layout);
    // Lends a keycode (a spare one, else the one lent longest ago) the keysym the keymap lacks; 0 when none.
    unsigned char borrowKeycode(unsigned long keysym);
    void returnBorrowedKeycodes();

    ShortcutLauncher m_shortcuts;
    std::unique_ptr<X11Display> m_display;
    // Spare keycodes lent to characters, latest lent last. They keep their character until the desktop goes
    // or the keycode is needed for another one, so a program that reads the key late still reads it right.
    QList<QPair<unsigned char, unsigned long>> m_borrowed;
};
