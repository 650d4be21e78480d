// The browser's right-click menu as data; see context_menu.h.
#include "cefclient/context_menu.h"

namespace context_menu {

namespace {
// Builds the right-click menu as plain data and keeps the state of its test submenu. buildMenu
// reads that state to set the check marks, and applyTestCommand changes it when a command comes
// back. A choice therefore shows in the next menu built from the same state.
MenuItem separator()
{
    MenuItem item;
    item.kind = MenuItem::Separator;
    return item;
}

MenuItem item(MenuItem::Kind kind, int id, const QString& label)
{
    MenuItem m;
    m.kind = kind;
    m.id = id;
    m.label = label;
    return m;
}
} // namespace

QList<MenuItem> buildMenu(int standardItemCount, const QString& debug, int typeFlags, const TestMenuState& state,
                          bool* clearStandard)
{
    QList<MenuItem> added;
    *clearStandard = false;
    // The engine's menu is dropped only when it has items. With none there is nothing to clear,
    // and the flag stays false.
    if (debug != QLatin1String("true")) {
        *clearStandard = standardItemCount > 0;
        return added;
    }
    // Without page or frame data nothing is added, but the engine's items stay.
    if (!(typeFlags & (kTypePage | kTypeFrame)))
        return added;

    if (standardItemCount > 0)
        added << separator();
    added << item(MenuItem::Command, kShowDevTools, QStringLiteral("Show DevTools"))
          << item(MenuItem::Command, kCloseDevTools, QStringLiteral("Close DevTools")) << separator()
          << item(MenuItem::Command, kInspectElement, QStringLiteral("Inspect Element"));

    // The test submenu; the menu has items by now, so a separator comes first.
    added << separator();
    MenuItem sub = item(MenuItem::Submenu, kTestSubmenu, QStringLiteral("Context Menu Test"));
    MenuItem check = item(MenuItem::Check, kCheckItem, QStringLiteral("Check Item"));
    check.checked = state.checked;
    sub.children << check;
    const QString radioLabels[] = {QStringLiteral("Radio Item 1"), QStringLiteral("Radio Item 2"),
                                   QStringLiteral("Radio Item 3")};
    for (int i = 0; i < 3; ++i) {
        MenuItem radio = item(MenuItem::Radio, kRadioItem1 + i, radioLabels[i]);
        radio.group = 0;
        // With state.radio at 1, the item with id 26506 is the checked one.
        radio.checked = (state.radio == i);
        sub.children << radio;
    }
    added << sub;
    return added;
}

bool applyTestCommand(int commandId, TestMenuState* state)
{
    if (commandId == kCheckItem) {
        state->checked = !state->checked;
        return true;
    }
    // Relies on the three radio ids being consecutive: 26506 - 26505 stores 1. Other ids, the
    // developer tools ones included, return false and leave the state alone.
    if (commandId >= kRadioItem1 && commandId <= kRadioItem3) {
        state->radio = commandId - kRadioItem1;
        return true;
    }
    return false;
}

} // namespace context_menu
