// The button filter loop and its handler table by playtype.
#include "input/device_filter.h"

#include "input/input_texts.h"

#include <QLoggingCategory>
#include <QThread>

#include <algorithm>

// Runs a blocking loop that takes button strokes from the source, passes on those without a
// mapping and turns the others into command runs or stops. A refresh parses outside the lock and
// swaps the result in, while the loop copies the table for each stroke, so the mutex is held just
// for the swap or the copy. Strokes end in handleMouseStroke(), where m_pressed pairs each release
// with its press and the playtype decides which of the two acts.
Q_LOGGING_CATEGORY(filterLog, "quenmar.input.filter", QtInfoMsg)

namespace {

constexpr quint16 kPressValues[] = {RightDown, MiddleDown, Button4Down, Button5Down};

// The words that press pointer buttons (the wheel's notches are buttons too).
constexpr const char* kPointerButtonWords[] = {input_texts::wordMouse, input_texts::wordMouseDown,
                                               input_texts::wordWheelUp, input_texts::wordWheelDown};

bool pressesPointerButtons(const CommandItems& items)
{
    // One matching item anywhere in the task is enough; pointer moves and button releases do not
    // count.
    return std::any_of(items.begin(), items.end(), [](const CommandItem& item) {
        return std::any_of(std::begin(kPointerButtonWords), std::end(kPointerButtonWords),
                           [&item](const char* word) { return item.word == QLatin1String(word); });
    });
}

// Playtypes 0, 1 and 2 start their task on the press.
bool runsOnPress(int playtype)
{
    return playtype >= 0 && playtype <= 2;
}

bool isPress(quint16 state)
{
    return state == RightDown || state == MiddleDown || state == Button4Down || state == Button5Down;
}

bool isRelease(quint16 state)
{
    return state == RightUp || state == MiddleUp || state == Button4Up || state == Button5Up;
}

// The table holds the stroke's press key, or else its release key (a release finds its button's press value).
bool holdsStroke(const RemapTable& table, quint16 state)
{
    return table.count(RemapKey{state, kMouseKeyFlag}) || table.count(RemapKey{quint16(state / 2), kMouseKeyFlag});
}

} // namespace

DEVICE_FILTER::DEVICE_FILTER(QThread* thread, DefineLookup lookup, std::unique_ptr<ButtonSource> source,
                             FilterActions actions)
    : m_lookup(std::move(lookup)), m_source(std::move(source)), m_actions(std::move(actions))
{
    if (thread) {
        // The object moves before the thread starts, so start() runs on that thread. It occupies
        // the thread until the loop ends, and queued calls to this object wait until then.
        moveToThread(thread);
        connect(thread, &QThread::started, this, &DEVICE_FILTER::start);
    }
}

DEVICE_FILTER::~DEVICE_FILTER() = default;

quint16 DEVICE_FILTER::mappedButtons(const RemapTable& table)
{
    quint16 buttons = 0;
    for (quint16 press : kPressValues) {
        if (table.count(RemapKey{press, kMouseKeyFlag}))
            buttons |= press;
    }
    return buttons;
}

bool DEVICE_FILTER::refreshVirtualDrive(const QString& virtualStr)
{
    RemapTable table;
    const bool ok = parseVirtualStr(virtualStr, m_lookup, &table);
    // Worked out before the swap, because afterwards the local table holds the old mappings.
    const quint16 buttons = mappedButtons(table);
    {
        QMutexLocker lock(&m_mutex);
        m_table.swap(table);
    }
    // After a failed parse the table is empty, so the source is asked for no buttons at all.
    if (m_source)
        m_source->setButtons(buttons);
    return ok;
}

RemapTable DEVICE_FILTER::remapTable() const
{
    QMutexLocker lock(&m_mutex);
    return m_table;
}

void DEVICE_FILTER::stop()
{
    if (m_source)
        m_source->stop();
}

void DEVICE_FILTER::start()
{
    if (!m_source || !m_source->open()) {
        qCWarning(filterLog) << "no button source: mouse buttons are not remapped";
        return;
    }
    // Takes the table as it stands now, so a refresh made before the source was open still counts.
    m_source->setButtons(mappedButtons(remapTable()));
    ButtonStroke stroke;
    while (m_source->wait(&stroke) == ButtonSource::Wait::Stroke) {
        // Synthetic strokes pass before the table is looked at, so they cannot start a task even
        // when their button is mapped.
        if (stroke.synthetic) {
            m_source->pass(stroke);
            continue;
        }
        // One copy serves the lookup, the pointer decision and the handling, so a refresh in
        // between cannot make them disagree.
        const RemapTable table = remapTable();
        if (!holdsStroke(table, stroke.state)) {
            m_source->pass(stroke);
            continue;
        }
        m_source->swallow(stroke, pointerWhileHeld(stroke.state, table));
        handleMouseStroke(stroke.state, table);
    }
}

// A press whose task plays clicks or wheel notches while the button is held lets go of the pointer, or they
// would all come back to the filter's grab and reach no window.
ButtonSource::Pointer DEVICE_FILTER::pointerWhileHeld(quint16 state, const RemapTable& table)
{
    const auto found = table.find(RemapKey{state, kMouseKeyFlag});
    const bool freePointer = isPress(state) && found != table.end() && runsOnPress(found->second.playtype)
                             && pressesPointerButtons(found->second.items);
    return freePointer ? ButtonSource::Pointer::Free : ButtonSource::Pointer::Keep;
}

bool DEVICE_FILTER::filterStroke(quint16 state)
{
    // Decides as the loop does but leaves the source alone. It changes m_pressed without a lock,
    // so it belongs on the filter's thread.
    const RemapTable table = remapTable();
    if (!holdsStroke(table, state))
        return false;
    handleMouseStroke(state, table);
    return true;
}

void DEVICE_FILTER::handleMouseStroke(quint16 state, const RemapTable& table)
{
    const bool press = isPress(state);
    if (!press && !isRelease(state))
        return;
    // Entries are stored under press values; halving RightUp leads to the entry of RightDown.
    const RemapKey key{press ? state : quint16(state / 2), kMouseKeyFlag};
    const auto found = table.find(key);
    if (found == table.end())
        return;
    const RemapEntry& entry = found->second;
    // A second press without a release starts nothing again, and a release whose press was not
    // seen is ignored.
    const bool held = m_pressed.contains(key);

    switch (entry.playtype) {
    // The same entry runs twice: with release flag 0 on the press and 1 on the release.
    case 0:
        if (press && !held)
            run(entry, 0);
        else if (!press && held)
            run(entry, 1);
        break;
    // The press starts the task and the release stops the output, without a second run.
    case 1:
    case 2:
        if (press && !held)
            run(entry, 0);
        else if (!press && held && m_actions.stopMacroOutput)
            m_actions.stopMacroOutput();
        break;
    // The press is just remembered; the task runs on the release, with flag 1.
    case 3:
        if (!press && held)
            run(entry, 1);
        break;
    default:
        break;
    }

    // Updated after the switch, which needs the state from before this stroke, and for every
    // playtype, since playtype 3 acts on nothing but a remembered press.
    if (press && !held)
        m_pressed.append(key);
    else if (!press && held)
        m_pressed.removeAll(key);
}

void DEVICE_FILTER::run(const RemapEntry& entry, int releaseFlag)
{
    if (!m_actions.runCommands)
        return;
    m_actions.runCommands(CommandTask{entry, releaseFlag});
}
