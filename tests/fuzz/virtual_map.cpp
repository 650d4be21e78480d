// Fuzz entry for the page's virtual map: any text goes through refreshVirtualDrive, and every button stroke
// then goes through the filter's handler with the table it produced.
#include "input/button_source.h"
#include "input/device_filter.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t(1) << 16))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    FilterActions actions;
    actions.runCommands = [](const CommandTask&) {};
    actions.stopMacroOutput = [] {};
    DEVICE_FILTER filter(
        nullptr,
        [](const QString& key) { return key.size() == 1 ? QString::number(key.at(0).unicode() % 0x60, 16) : QString(); },
        nullptr, actions);
    const bool ok = filter.refreshVirtualDrive(text);
    if (!ok && !filter.remapTable().empty())
        __builtin_trap();
    for (quint16 state : {RightDown, RightDown, RightUp, MiddleDown, MiddleUp, Button4Down, Button4Up, Button5Down,
                          Button5Up, LeftDown, LeftUp, RightUp})
        filter.filterStroke(state);
    macroTextItems(text, [](const QString& key) { return key; });
    return 0;
}
