// The browser's right-click menu as data: its command identifiers, texts and the rules that build it.
#pragma once

#include <QList>
#include <QString>

namespace context_menu {

// Command identifiers; the first user identifier of the menu is 26500.
enum CommandId {
    kShowDevTools = 26500,
    kCloseDevTools = 26501,
    kInspectElement = 26502,
    kTestSubmenu = 26503,
    kCheckItem = 26504,
    kRadioItem1 = 26505,
    kRadioItem2 = 26506,
    kRadioItem3 = 26507,
};

// Where the menu was opened. The view sets the page flag whenever the engine has menu data for the click.
enum TypeFlag {
    kTypePage = 1,
    kTypeFrame = 2,
};

struct MenuItem {
    enum Kind { Command, Separator, Check, Radio, Submenu };
    Kind kind = Command;
    int id = 0;                  // 0 for separators
    QString label;
    bool checked = false;        // check and radio items
    int group = -1;              // radio group, -1 for none
    QList<MenuItem> children;    // submenu items
};

// The state of the test submenu, kept by the handler across menus.
struct TestMenuState {
    bool checked = true;
    int radio = 0; // 0..2
};

// Builds the menu: `items` holds what the engine put in (its standard items, counted only), `debug` is the
// edition's "Debug" value and `typeFlags` the flags above. Returns the items to append after the engine's
// items, and sets `clearStandard` when the engine's items must be dropped so no menu opens at all.
QList<MenuItem> buildMenu(int standardItemCount, const QString& debug, int typeFlags, const TestMenuState& state,
                          bool* clearStandard);

// Applies a command to the test state; true when the command is one of ours (handled).
bool applyTestCommand(int commandId, TestMenuState* state);

} // namespace context_menu
