// The command player: plays the items of a command task on a thread of its own through the virtual HID
// device client, repeats it by its play settings and waits for the next task in between.
#pragma once

#include "input/player_services.h"
#include "input/remap_table.h"
#include "input/vmulti_client.h"

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>

class QThread;

class commandExec : public QObject {
    Q_OBJECT
public:
    // Moves itself to `thread`; the task plays as soon as the thread starts. Without a thread (tests) call
    // start() yourself on the thread that should play.
    commandExec(QThread* thread, const CommandItems& items, pvmulti_client client, int playtype, int playcount,
                int playdelay, int playauxiliary, int releaseFlag, PlayerServices services);
    // Quits first.
    ~commandExec() override;

    // Replaces the task; a task that is playing is stopped at once (its output released) and the new one
    // plays next. A release task of playtype 0 that is not a key or a mouse click is ignored.
    void setTask(pvmulti_client client, const CommandItems& items, int playtype, int playcount, int playdelay,
                 int playauxiliary, int releaseFlag);
    // The task stops at its next check (between items and passes).
    void stopOutput();
    // start() returns after the current item; a running delay is cut short.
    void quit();
    // Stops and releases every key and mouse button at once.
    void stopOutputNow();

    // ms with up to 2 ms of random jitter either way; values below 3 unchanged.
    static int jitterDelay(int ms);
    // The modifier bit of a HID modifier usage (0xE0 -> 1 ... 0xE7 -> 128), 0 for any other code.
    static quint8 modifierBit(int code);
    // Between two passes of a repeating task the player waits at least this long.
    static constexpr int kRepeatFloorMs = 10;

signals:
    void taskFinished(pvmulti_client m_vmultia);

public slots:
    void start();
    void executeCommand();
    void onStopOutput(bool stop);

private:
    void play();
    void runItem(const CommandItem& item);
    void runKeyboard(const QString& argument);
    void runHotKey(const QString& argument);
    void pressCombination(const QStringList& codes, int holdMs);
    // A key goes down or up within the keys and buttons the player holds; an up of no readable code lets go
    // of every key.
    void keyDown(int code);
    void keyUp(int code);
    void buttonsDown(quint8 buttons);
    void buttonsUp(quint8 buttons);
    // Reports that become the state the player holds.
    void keyboardReport(quint8 modifiers, quint8 key);
    void mouseReport(quint8 buttons, int x, int y, int wheel);
    // Motion or wheel with the buttons held as they are.
    void heldMouseReport(int x, int y, int wheel);
    // Send the held state; m_heldMutex is locked.
    void writeKeyboard();
    void writeMouse(int x, int y, int wheel);
    void sleep(int ms);

    PlayerServices m_services;
    QMutex m_mutex;
    QWaitCondition m_wake;
    CommandTask m_task;
    pvmulti_client m_client = nullptr;
    bool m_pending = false;
    bool m_quit = false;
    // The task being played, copied under the mutex; only the player's thread touches it.
    CommandTask m_playing;
    pvmulti_client m_playingClient = nullptr;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_enabled{true};
    // What the last keyboard and mouse reports held, so a key or button pressed by one item stays down
    // while later items press others. Guarded by its own mutex: stopOutputNow also runs on the filter's
    // thread.
    struct HeldInput {
        quint8 modifiers = 0;
        KeyCodes keys{};
        quint8 buttons = 0;
    };
    QMutex m_heldMutex;
    HeldInput m_held;
};
