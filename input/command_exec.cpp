// The command player's thread loop, play loop and command words.
#include "input/command_exec.h"

#include "core/app_log.h"
#include "input/input_texts.h"

#include <QRandomGenerator>
#include <QThread>

#include <algorithm>

namespace {

using namespace input_texts;

constexpr int kClickHoldMs = 50;
constexpr int kTapHoldMs = 50;
constexpr int kCombinationHoldMs = 10;

bool isWord(const QString& word, const char* name)
{
    return word == QLatin1String(name);
}

// Items that begin with a click or a key are the ones for which the release of a type 0 task has
// something to play; setTask() and play() both rely on this test.
bool startsWithClickOrKey(const CommandItems& items)
{
    return !items.isEmpty() && (isWord(items.first().word, wordMouse) || isWord(items.first().word, wordKeyboard));
}

// Unreadable text gives 0, which keyUp() and buttonsUp() take as "let go of everything".
int hexValue(const QString& text)
{
    return text.trimmed().toInt(nullptr, 16);
}

// "x,y" split at the first comma, each trimmed and read as decimal; without a comma y is 0.
QPair<int, int> pointValue(const QString& text)
{
    const int comma = text.indexOf(',');
    if (comma < 0)
        return {text.trimmed().toInt(), 0};
    return {text.left(comma).trimmed().toInt(), text.mid(comma + 1).trimmed().toInt()};
}

} // namespace

// The first task is stored as pending and played once start() runs, which the thread's started
// signal triggers when a thread is given. The clock gets a default because sleep() and quit() use
// it without a test, while the desktop service may be absent and is tested at each use.
commandExec::commandExec(QThread* thread, const CommandItems& items, pvmulti_client client, int playtype,
                         int playcount, int playdelay, int playauxiliary, int releaseFlag, PlayerServices services)
    : m_services(std::move(services)), m_client(client)
{
    qRegisterMetaType<pvmulti_client>("pvmulti_client");
    if (!m_services.clock)
        m_services.clock = std::make_unique<SteadyPlayerClock>();
    m_task = CommandTask{{playtype, playcount, playdelay, playauxiliary, items}, releaseFlag};
    m_pending = true;
    if (thread) {
        moveToThread(thread);
        connect(thread, &QThread::started, this, &commandExec::start);
    }
}

commandExec::~commandExec()
{
    quit();
}

// Replaces the current task: the old output is stopped, the new task is stored under the mutex and
// the loop in start() is woken to pick it up. If several tasks arrive before the loop looks, only
// the last is played.
void commandExec::setTask(pvmulti_client client, const CommandItems& items, int playtype, int playcount,
                          int playdelay, int playauxiliary, int releaseFlag)
{
    // The release of a type 0 task that has nothing to play is dropped here, so it does not cut
    // off the task still running.
    if (playtype == 0 && releaseFlag == 1 && !startsWithClickOrKey(items))
        return;
    QMutexLocker lock(&m_mutex);
    // m_stop is set while the loop is idle, so the empty reports go out only when a task is being
    // interrupted. m_heldMutex is taken inside m_mutex here; code that needs both must keep this
    // order.
    if (!m_stop)
        stopOutputNow();
    m_task = CommandTask{{playtype, playcount, playdelay, playauxiliary, items}, releaseFlag};
    m_client = client;
    m_pending = true;
    m_wake.wakeAll();
}

void commandExec::stopOutput()
{
    // Only raises the flag, which is read before items and passes; the clock is not interrupted as
    // it is in quit().
    m_stop = true;
}

void commandExec::onStopOutput(bool)
{
    stopOutput();
}

void commandExec::quit()
{
    // The flags change under the mutex, so the loop cannot miss the wake-up between testing m_quit
    // and going to sleep. Interrupting the clock is meant for a player in the middle of a delay.
    QMutexLocker lock(&m_mutex);
    m_quit = true;
    m_stop = true;
    m_services.clock->interrupt();
    m_wake.wakeAll();
}

void commandExec::stopOutputNow()
{
    m_stop = true;
    keyboardReport(0, 0);
    mouseReport(0, 0, 0, 0);
    APP_LOG(QLatin1String(logStopOutputNow));
}

// Runs the player until quit() and so occupies its thread for that long. Each round plays one
// task, reports it finished and waits for the next.
void commandExec::start()
{
    APP_LOG(QLatin1String(logPlayerStart));
    {
        QMutexLocker lock(&m_mutex);
        // The task is copied under the lock, so play() can read m_playing without it while
        // setTask() overwrites m_task.
        m_playing = m_task;
        m_playingClient = m_client;
        m_pending = false;
        // A quit() that came before the start stays in force instead of being cleared.
        m_stop = m_quit;
    }
    for (;;) {
        play();
        m_stop = true;
        {
            // The window lets go of every key when a task ends.
            QMutexLocker held(&m_heldMutex);
            // Only the keyboard part is cleared. A mouse button put down by this task stays in
            // m_held, so a later task can release it.
            m_held.modifiers = 0;
            m_held.keys = {};
        }
        emit taskFinished(m_playingClient);
        QMutexLocker lock(&m_mutex);
        // A task set while the last one was ending has already raised m_pending, so the loop does
        // not wait for it. The loop form also covers wake-ups without a cause.
        while (!m_pending && !m_quit)
            m_wake.wait(&m_mutex);
        if (m_quit)
            break;
        m_playing = m_task;
        m_playingClient = m_client;
        m_pending = false;
        m_stop = false;
        lock.unlock();
        APP_LOG(QLatin1String(logPlayerWait));
    }
}

// Type 0 with releaseFlag 1 plays its items once, as the second half of a press; type 0 otherwise
// and types 1 and 3 play playcount passes; type 2 repeats until stopped. Other types play nothing,
// and neither does a count of zero or less.
void commandExec::play()
{
    const CommandTask& task = m_playing;
    if (task.items.isEmpty())
        return;
    switch (task.playtype) {
    case 0:
        if (task.releaseFlag == 1) {
            if (startsWithClickOrKey(task.items))
                executeCommand();
            return;
        }
        Q_FALLTHROUGH();
    case 1:
    case 3:
        for (int pass = 0; pass < task.playcount; ++pass) {
            if (m_stop) {
                stopOutputNow();
                return;
            }
            executeCommand();
            // The delay follows the last pass too: three passes with a delay of 100 wait 300 ms in
            // all.
            sleep(task.playdelay);
        }
        return;
    case 2:
        // A floor between passes keeps a repeat without delay from flooding the system with input.
        while (!m_stop) {
            executeCommand();
            sleep(qMax(task.playdelay, kRepeatFloorMs));
        }
        // Stopped after a pass: the window's empty keyboard report releases the keys, this the buttons.
        mouseReport(0, 0, 0, 0);
        return;
    default:
        return;
    }
}

void commandExec::executeCommand()
{
    for (const CommandItem& item : qAsConst(m_playing.items)) {
        if (m_stop) {
            stopOutputNow();
            return;
        }
        runItem(item);
    }
}

void commandExec::runItem(const CommandItem& item)
{
    const QString& word = item.word;
    const QString& argument = item.argument;
    // This word and the stop word are handled before the m_enabled test; otherwise a player
    // switched off could not be switched on again.
    if (isWord(word, wordSwitchCustom)) {
        m_enabled = !m_enabled;
        return;
    }
    if (isWord(word, wordStopCustom)) {
        // Raises m_stop as well, so the remaining items and passes are dropped.
        stopOutputNow();
        return;
    }
    if (!m_enabled)
        return;

    const int code = hexValue(argument);

    if (isWord(word, wordKeyDown)) {
        keyDown(code);
    } else if (isWord(word, wordKeyUp)) {
        keyUp(code);
    } else if (isWord(word, wordDelayTime)) {
        sleep(jitterDelay(qMax(0, argument.toInt())));
    } else if (isWord(word, wordMouseDown)) {
        buttonsDown(quint8(code));
    } else if (isWord(word, wordMouseUp)) {
        buttonsUp(quint8(code));
    } else if (isWord(word, wordMouseMove)) {
        const QPair<int, int> point = pointValue(argument);
        if (m_services.desktop)
            m_services.desktop->movePointer(point.first, point.second);
    } else if (isWord(word, wordMoveXY)) {
        const QPair<int, int> delta = pointValue(argument);
        // The y value changes its sign on the way to the report: "5,3" is sent as 5 and -3. The
        // held buttons go along, so a drag is not broken by the move.
        heldMouseReport(delta.first, -delta.second, 0);
    } else if (isWord(word, wordWheelUp) || isWord(word, wordWheelDown)) {
        // Both wheel words send their argument unchanged, so the direction has to be in the value
        // itself.
        heldMouseReport(0, 0, code);
    } else if (isWord(word, wordShortcut)) {
        if (m_services.desktop)
            m_services.desktop->runShortcut(argument);
    } else if (isWord(word, wordKeyboard)) {
        runKeyboard(argument);
    } else if (isWord(word, wordMouse)) {
        buttonsDown(quint8(code));
        sleep(kClickHoldMs);
        buttonsUp(quint8(code));
    } else if (isWord(word, wordHotKey)) {
        runHotKey(argument);
    } else if (isWord(word, wordText)) {
        if (m_services.desktop)
            m_services.desktop->typeText(argument);
    }
}

// A single key depends on the play type. For type 0 the press and the release are separate tasks,
// told apart by releaseFlag; types 1 and 3 tap the key; the others send nothing. Two or more codes
// are played as a combination of the first two.
void commandExec::runKeyboard(const QString& argument)
{
    const QStringList parts = argument.split(',');
    if (parts.size() == 1) {
        const quint8 key = quint8(hexValue(parts.first()));
        switch (m_playing.playtype) {
        case 0:
            keyboardReport(0, m_playing.releaseFlag == 0 ? key : 0);
            break;
        case 1:
        case 3:
            keyboardReport(0, key);
            sleep(jitterDelay(kTapHoldMs));
            keyboardReport(0, 0);
            break;
        default:
            break;
        }
        return;
    }
    pressCombination(parts, kCombinationHoldMs);
}

void commandExec::runHotKey(const QString& argument)
{
    const QStringList parts = argument.split(',');
    if (parts.size() == 2)
        pressCombination(parts, kTapHoldMs);
}

// Modifier (first code) with key (second code): both down, the key up, the modifier up.
void commandExec::pressCombination(const QStringList& codes, int holdMs)
{
    // A first code outside E0 to E7 gives 0 and only the second key is pressed; "E0,06" sends
    // modifier bit 0x01 with key 0x06.
    const quint8 modifier = modifierBit(hexValue(codes.at(0)));
    keyboardReport(modifier, quint8(hexValue(codes.at(1))));
    sleep(jitterDelay(holdMs));
    keyboardReport(modifier, 0);
    sleep(jitterDelay(holdMs));
    keyboardReport(0, 0);
}

// Adds a key to those already held and sends the whole state, unlike keyboardReport(), which
// replaces it. Modifiers are kept as bits and do not use one of the key places; a key already held
// is not entered twice.
void commandExec::keyDown(int code)
{
    const quint8 key = quint8(code);
    QMutexLocker lock(&m_heldMutex);
    KeyCodes& keys = m_held.keys;
    if (const quint8 bit = modifierBit(key)) {
        m_held.modifiers |= bit;
    } else if (key != 0 && std::find(keys.begin(), keys.end(), key) == keys.end()) {
        // A seventh key does not fit the report and stays up.
        const auto free = std::find(keys.begin(), keys.end(), quint8(0));
        if (free != keys.end())
            *free = key;
    }
    writeKeyboard();
}

void commandExec::keyUp(int code)
{
    const quint8 key = quint8(code);
    QMutexLocker lock(&m_heldMutex);
    KeyCodes& keys = m_held.keys;
    if (key == 0) {
        // Code 0 releases every key and modifier but keeps the mouse buttons.
        m_held = HeldInput{{}, {}, m_held.buttons};
    } else if (const quint8 bit = modifierBit(key)) {
        m_held.modifiers &= quint8(~bit);
    } else {
        // The keys after it move up, as a keyboard reports them.
        std::fill(std::remove(keys.begin(), keys.end(), key), keys.end(), quint8(0));
    }
    writeKeyboard();
}

void commandExec::buttonsDown(quint8 buttons)
{
    QMutexLocker lock(&m_heldMutex);
    m_held.buttons |= buttons;
    writeMouse(0, 0, 0);
}

// No readable button lets go of them all.
void commandExec::buttonsUp(quint8 buttons)
{
    QMutexLocker lock(&m_heldMutex);
    // Only the named buttons are released: with 0x03 held, releasing 0x01 leaves 0x02.
    m_held.buttons = buttons ? quint8(m_held.buttons & ~buttons) : 0;
    writeMouse(0, 0, 0);
}

// Replaces all held modifiers and keys with the given ones, so keys put down earlier by keyDown()
// are released by it.
void commandExec::keyboardReport(quint8 modifiers, quint8 key)
{
    QMutexLocker lock(&m_heldMutex);
    m_held.modifiers = modifiers;
    m_held.keys = KeyCodes{key};
    writeKeyboard();
}

void commandExec::mouseReport(quint8 buttons, int x, int y, int wheel)
{
    QMutexLocker lock(&m_heldMutex);
    m_held.buttons = buttons;
    writeMouse(x, y, wheel);
}

void commandExec::heldMouseReport(int x, int y, int wheel)
{
    QMutexLocker lock(&m_heldMutex);
    writeMouse(x, y, wheel);
}

// The caller must hold m_heldMutex, so that the report matches the state just changed. Until a
// task has been taken over, m_client stands in for the playing client.
void commandExec::writeKeyboard()
{
    vmulti_update_keyboard(m_playingClient ? m_playingClient : m_client, m_held.modifiers, m_held.keys);
}

void commandExec::writeMouse(int x, int y, int wheel)
{
    // Movements are sent as the low byte of their two's complement form: -3 becomes 0xfd.
    vmulti_update_relative_mouse(m_playingClient ? m_playingClient : m_client, m_held.buttons, quint8(x & 0xFF),
                                 quint8(y & 0xFF), quint8(wheel & 0xFF));
}

void commandExec::sleep(int ms)
{
    m_services.clock->sleepMs(ms);
}

int commandExec::jitterDelay(int ms)
{
    // The jitter is at most 2 ms either way, so 50 becomes 48 to 52. Delays below 3 are left
    // alone, which keeps the result above zero for the rest.
    if (ms < 3)
        return ms;
    QRandomGenerator* random = QRandomGenerator::global();
    const int jitter = int(random->bounded(3));
    return random->bounded(2) ? ms - jitter : ms + jitter;
}

quint8 commandExec::modifierBit(int code)
{
    if (code < 0xE0 || code > 0xE7)
        return 0;
    // The eight modifier codes map to one bit each: E0 gives 0x01, E2 gives 0x04 and E7 gives
    // 0x80.
    return quint8(1u << (code - 0xE0));
}
