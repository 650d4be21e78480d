// The program's input side without the window, on the X display: the button filter with its X11 button
// source on one thread, a command player on another, the virtual device client over XTest and the shipped
// Define key table. After each task the keys are released, as the main window does.
#pragma once

#include "input/command_exec.h"
#include "input/define_table.h"
#include "input/device_filter.h"
#include "input/synthetic_clicks.h"

#include <QThread>

#include <atomic>
#include <memory>

class X11ButtonSource;

class FilterRig {
public:
    FilterRig();
    // Stops the filter and the player and joins their threads.
    ~FilterRig();
    FilterRig(const FilterRig&) = delete;
    FilterRig& operator=(const FilterRig&) = delete;

    // Sends a map (its rows inside <map>); the filter thread has taken up the new grabs when this returns.
    bool map(const QString& rows);
    // One mapping row of a mouse button.
    static QString row(int scancode, const char* type, const char* value, int playtype = 1);
    // Stops the filter thread; false when it does not end within 5 s.
    bool stopFilter();

    // Tasks the filter handed to the player, and tasks the player finished.
    std::atomic<int> runs{0};
    std::atomic<int> finished{0};

private:
    void runCommands(const CommandTask& task);

    std::shared_ptr<SyntheticClicks> m_marks = std::make_shared<SyntheticClicks>();
    DefineTable m_define;
    X11ButtonSource* m_source = nullptr;
    pvmulti_client m_client = nullptr;
    QThread m_filterThread;
    DEVICE_FILTER* m_filter = nullptr;
    QThread m_playerThread;
    commandExec* m_player = nullptr;
};
