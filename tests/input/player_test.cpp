// The command player against a recording sink and desktop on virtual time: the play matrix (playtype x press
// or release x when a stop comes), every command word, task replacement, quitting, and the jitter bounds.
#include "input/command_exec.h"
#include "input/shortcut_launcher.h"
#include "tests/input/input_fakes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <condition_variable>

namespace {

using Events = std::vector<std::string>;

// One player on its own thread; tasks are played to their end and the events read back.
class PlayerRig {
public:
    // The client gets a factory for its sink, not a sink. The sink and the desktop made in play()
    // write to the same log, so device output and desktop calls come out as one list in the order
    // they happened.
    PlayerRig()
    {
        client = vmulti_alloc([this] { return std::make_unique<RecordingSink>(log); });
        vmulti_connect(client);
    }
    // The order matters: quit() ends the playing first, since the thread's event loop can only end
    // once the player returns to it. The player is deleted after its thread has ended, and the
    // client goes last because the player sends through it.
    ~PlayerRig()
    {
        if (player) {
            player->quit();
            thread.quit();
            thread.wait();
            delete player;
        }
        vmulti_free(client);
    }

    // Plays a task (the first one starts the thread) and waits until it finished.
    Events play(const CommandTask& task)
    {
        {
            // The flag must be cleared before the task is handed over. A flag left from the task
            // before would end the wait at once, and one cleared afterwards could wipe out the end
            // of a very short task.
            std::lock_guard<std::mutex> lock(mutex);
            finished = false;
        }
        // The constructor takes the first task itself, so the player is made here and not in the
        // rig's constructor. Until the first play() the player pointer is null, and tests that
        // call the player directly must play something first or do so from a sleep hook.
        if (!player) {
            PlayerServices services;
            services.clock = std::make_unique<VirtualClock>(clock);
            services.desktop = std::make_unique<RecordingDesktop>(log);
            player = new commandExec(&thread, task.items, client, task.playtype, task.playcount, task.playdelay,
                                     task.playauxiliary, task.releaseFlag, std::move(services));
            // With a direct connection the lambda runs on the thread that emits the signal, at
            // that moment; this is why the flag is guarded by the mutex. It is connected before
            // the thread starts, so the end of the first task cannot be missed.
            QObject::connect(player, &commandExec::taskFinished, player, [this] {
                std::lock_guard<std::mutex> lock(mutex);
                finished = true;
                done.notify_all();
            }, Qt::DirectConnection);
            thread.start();
        } else {
            player->setTask(client, task.items, task.playtype, task.playcount, task.playdelay, task.playauxiliary,
                            task.releaseFlag);
        }
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also covers a task that ended before the wait began. After 10 s the wait
        // gives up and the events so far are returned, so a player that hangs shows as a wrong
        // event list and not as a test that blocks.
        done.wait_for(lock, std::chrono::seconds(10), [this] { return finished; });
        // Taking the log empties it, so the next play() returns only what came after this one.
        return log->take();
    }
    // Emptying the list also restarts the index that hooks receive, because the clock uses the
    // list's length as the index of the next sleep.
    std::vector<int> sleeps()
    {
        std::lock_guard<std::mutex> lock(clock->mutex);
        std::vector<int> taken;
        taken.swap(clock->sleeps);
        return taken;
    }
    // The clock copies the hook under its mutex and calls it after letting go of the mutex, on the
    // thread that sleeps. A hook may therefore call into the player, and a new hook takes effect
    // from the next sleep on.
    void onSleep(std::function<void(int, int)> hook)
    {
        std::lock_guard<std::mutex> lock(clock->mutex);
        clock->onSleep = std::move(hook);
    }

    std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
    std::shared_ptr<VirtualClock::State> clock = std::make_shared<VirtualClock::State>();
    pvmulti_client client = nullptr;
    QThread thread;
    commandExec* player = nullptr;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
};

CommandTask task(CommandItems items, int playtype, int playcount = 1, int playdelay = 0, int releaseFlag = 0)
{
    CommandTask t;
    t.items = std::move(items);
    t.playtype = playtype;
    t.playcount = playcount;
    t.playdelay = playdelay;
    t.releaseFlag = releaseFlag;
    return t;
}

TEST(CommandPlayer, PlayMatrix)
{
    // A pass holds A and the left button over a 2 ms delay; passes are 30 ms apart. A stop "between items"
    // comes during that 2 ms delay, a stop "after a pass" during the first 30 ms pause.
    const CommandItems items = {{"KeybroadDown", "04"}, {"MouseDown", "1"}, {"DelayTime", "2"}, {"MouseUp", "1"},
                                {"KeybroadUp", "04"}};
    const Events pass = {"k30+", "left+", "left-", "k30-"};
    // The order differs from a normal pass: there the items let go of the button before the key,
    // while a stop releases the keys first and then the buttons.
    const Events cutPass = {"k30+", "left+", "k30-", "left-"};  // everything released at once
    const auto twice = [&pass] {
        Events e = pass;
        e.insert(e.end(), pass.begin(), pass.end());
        return e;
    };
    enum class Stop { Never, BetweenItems, AfterPass, AfterTwoPasses };
    struct Case {
        int playtype;
        int releaseFlag;
        Stop stop;
        Events events;
    };
    // Playtype 0 plays on a press and plays nothing for these items on a release. Playtypes 1 and
    // 3 play under either value of the release flag. Playtype 2 repeats until it is stopped, so it
    // has no row without a stop, and playtype 4 plays nothing.
    const Case cases[] = {
        {0, 0, Stop::Never, twice()},  {0, 0, Stop::BetweenItems, cutPass}, {0, 0, Stop::AfterPass, pass},
        {0, 1, Stop::Never, {}},       {0, 1, Stop::BetweenItems, {}},      {1, 0, Stop::Never, twice()},
        {1, 1, Stop::Never, twice()},  {1, 0, Stop::BetweenItems, cutPass}, {1, 0, Stop::AfterPass, pass},
        {3, 1, Stop::Never, twice()},  {3, 0, Stop::BetweenItems, cutPass}, {3, 1, Stop::AfterPass, pass},
        {2, 0, Stop::AfterTwoPasses, twice()}, {2, 0, Stop::BetweenItems, cutPass}, {2, 0, Stop::AfterPass, pass},
        {4, 0, Stop::Never, {}},
    };
    for (const Case& c : cases) {
        PlayerRig rig;
        int pauses = 0;
        rig.onSleep([&rig, &pauses, &c](int ms, int) {
            // The length alone tells the waits apart: 2 ms is the delay item inside a pass, 30 ms
            // the pause after one. The comparison is exact, so both must reach the clock without
            // jitter.
            const bool pause = ms == 30;
            pauses += pause ? 1 : 0;
            // For a stop after two passes, the first 30 ms pause makes the count 1 and nothing
            // happens; the second makes it 2 and stops the player, after eight events.
            if ((c.stop == Stop::BetweenItems && ms == 2) || (c.stop == Stop::AfterPass && pause)
                || (c.stop == Stop::AfterTwoPasses && pause && pauses == 2))
                rig.player->stopOutput();
        });
        EXPECT_EQ(rig.play(task(items, c.playtype, 2, 30, c.releaseFlag)), c.events)
            << "playtype " << c.playtype << " release " << c.releaseFlag << " stop " << int(c.stop);
    }
}

TEST(CommandPlayer, RepeatStoppedAfterAPassReleasesTheButtonsItHolds)
{
    PlayerRig rig;
    rig.onSleep([&rig](int ms, int) {
        if (ms == 30)
            rig.player->stopOutput();
    });
    // No item of this task releases the right button, so "right-" can only come from the stop. It
    // arrives during the pause, when no item is being played, and must still let go of what the
    // pass left held.
    EXPECT_EQ(rig.play(task({{"MouseDown", "2"}}, 2, 1, 30)), (Events{"right+", "right-"}));
}

// With a play delay of 0, a repeat that did not sleep at all would never reach the hook and would
// spin until play() gives up.
TEST(CommandPlayer, RepeatWithoutDelayWaitsAFloorBetweenPasses)
{
    PlayerRig rig;
    rig.onSleep([&rig](int, int index) {
        if (index == 2)
            rig.player->stopOutput();
    });
    rig.play(task({{"KeybroadDown", "04"}, {"KeybroadUp", "04"}}, 2, 1, 0));
    // The indexes run from 0, so a stop at index 2 leaves three sleeps, each of the floor length.
    EXPECT_EQ(rig.sleeps(), std::vector<int>(3, commandExec::kRepeatFloorMs));
}

TEST(CommandPlayer, EveryWord)
{
    struct Case {
        const char* name;
        CommandItems items;
        Events events;
        // It stands last, with a default, so that a row can leave it out and play a single pass.
        int playtype = 1;
    };
    // Codes are hexadecimal: "18" has the bits 10 and 8 set and presses both side buttons. A move
    // is cut to a signed byte, so 200 becomes 200 - 256 = -56, and dy = -3 is sent as 3. For the
    // wheel the sign of the number decides, not the word. A key still down when a pass simply ends
    // stays down, as "k48+" shows, whereas StopCustom releases it.
    const Case cases[] = {
        {"key down and up", {{"KeybroadDown", "04"}, {"KeybroadUp", "04"}}, {"k30+", "k30-"}},
        {"modifier down", {{"KeybroadDown", "E0"}, {"KeybroadUp", ""}}, {"k29+", "k29-"}},
        {"unreadable code is no key", {{"KeybroadDown", "zz"}}, {}},
        {"mouse down and up", {{"MouseDown", "2"}, {"MouseUp", "anything"}}, {"right+", "right-"}},
        {"side buttons", {{"MouseDown", "18"}, {"MouseUp", ""}}, {"back+", "forward+", "back-", "forward-"}},
        {"moveXY sends -dy", {{"moveXY", "10,5"}}, {"move 10,-5"}},
        {"moveXY wraps to 8 bits", {{"moveXY", " 200 , -3 "}}, {"move -56,3"}},
        {"moveXY 0,0 moves nothing", {{"moveXY", "0,0"}}, {}},
        {"wheel up and down", {{"WheelUp", "1"}, {"WheelDown", "-1"}, {"WheelUp", "-1"}}, {"wheel 1", "wheel -1", "wheel -1"}},
        {"MouseMove without comma", {{"MouseMove", "300"}}, {"pointer 300,0"}},
        {"MouseMove", {{"MouseMove", "12, 34"}}, {"pointer 12,34"}},
        {"click", {{"mouse", "4"}}, {"middle+", "middle-"}},
        {"key tap", {{"keyboard", "04"}}, {"k30+", "k30-"}},
        {"key tap on playtype 2 does nothing", {{"keyboard", "04"}}, {}, 2},
        {"combination", {{"keyboard", "E0,06,07"}}, {"k29+", "k46+", "k46-", "k29-"}},
        {"hot key", {{"hotKey", "E1,04"}}, {"k42+", "k30+", "k30-", "k42-"}},
        {"hot key needs two codes", {{"hotKey", "04"}, {"hotKey", "E0,04,05"}}, {}},
        {"text", {{"text", "hé"}}, {"text hé"}},
        {"shortcut", {{"shortcut", "notepad"}}, {"shortcut notepad"}},
        {"switch off and on", {{"SwitchCustom", ""}, {"KeybroadDown", "04"}, {"SwitchCustom", ""}, {"KeybroadDown", "05"}},
         {"k48+"}},
        {"interrupt ends the pass", {{"KeybroadDown", "04"}, {"StopCustom", ""}, {"KeybroadDown", "05"}}, {"k30+", "k30-"}},
        {"unknown word", {{"Nothing", "04"}, {"", "04"}}, {}},
    };
    for (const Case& c : cases) {
        PlayerRig rig;
        rig.onSleep([&rig](int, int index) {
            if (index == 2)
                rig.player->stopOutput();  // a repeating task plays three passes
        });
        // The events are taken before the rig is destroyed, so a key released only when the client
        // is freed does not appear in them.
        EXPECT_EQ(rig.play(task(c.items, c.playtype)), c.events) << c.name;
    }
}

// A key or button pressed by one item stays down while later items press and release others, up to the six
// keys of the report; an up of no readable code lets go of everything of its kind.
TEST(CommandPlayer, HeldKeysAndButtonsStayDownAcrossItems)
{
    const auto keys = [](std::initializer_list<const char*> codes, const char* word) {
        CommandItems items;
        for (const char* code : codes)
            items.append(CommandItem{word, code});
        return items;
    };
    const auto join = [](std::initializer_list<CommandItems> parts) {
        CommandItems items;
        for (const CommandItems& part : parts)
            items += part;
        return items;
    };
    struct Case {
        const char* name;
        CommandItems items;
        Events events;
    };
    // In the row with seven keys, 04 to 09 fill the six places, and the first press of 0A gives no
    // event. It is not queued either: after 04 goes up, 0A needs a second press to give "k34+".
    // The empty up then releases the rest in the order they were pressed.
    const Case cases[] = {
        {"recorded ctrl+c", {{"KeybroadDown", "E0"}, {"KeybroadDown", "06"}, {"KeybroadUp", "06"}, {"KeybroadUp", "E0"}},
         {"k29+", "k46+", "k46-", "k29-"}},
        {"shift over two letters",
         {{"KeybroadDown", "E1"}, {"KeybroadDown", "04"}, {"KeybroadUp", "04"}, {"KeybroadDown", "05"},
          {"KeybroadUp", "05"}, {"KeybroadUp", "E1"}},
         {"k42+", "k30+", "k30-", "k48+", "k48-", "k42-"}},
        {"right-hand modifier", {{"KeybroadDown", "E4"}, {"KeybroadDown", "04"}, {"KeybroadUp", "E4"}},
         {"k97+", "k30+", "k97-"}},
        {"overlapping keys", {{"KeybroadDown", "04"}, {"KeybroadDown", "05"}, {"KeybroadUp", "04"}, {"KeybroadUp", "05"}},
         {"k30+", "k48+", "k30-", "k48-"}},
        {"a seventh key stays up",
         join({keys({"04", "05", "06", "07", "08", "09", "0A"}, "KeybroadDown"), {{"KeybroadUp", "04"}},
               {{"KeybroadDown", "0A"}}, {{"KeybroadUp", ""}}}),
         {"k30+", "k48+", "k46+", "k32+", "k18+", "k33+", "k30-", "k34+", "k48-", "k46-", "k32-", "k18-", "k33-", "k34-"}},
        {"drag", {{"MouseDown", "1"}, {"moveXY", "10,0"}, {"MouseUp", "1"}}, {"left+", "move 10,0", "left-"}},
        {"two buttons", {{"MouseDown", "1"}, {"MouseDown", "2"}, {"MouseUp", "1"}, {"WheelDown", "-1"}, {"MouseUp", "2"}},
         {"left+", "right+", "left-", "wheel -1", "right-"}},
    };
    for (const Case& c : cases) {
        PlayerRig rig;
        EXPECT_EQ(rig.play(task(c.items, 1)), c.events) << c.name;
    }
}

TEST(CommandPlayer, KeyOnPlaytypeZeroFollowsTheButton)
{
    PlayerRig rig;
    const CommandItems a = {{"keyboard", "04"}};
    // Both tasks must run on one rig, because the second one releases the key that the first left
    // down.
    EXPECT_EQ(rig.play(task(a, 0, 1, 0, 0)), Events{"k30+"}) << "press: A down";
    EXPECT_EQ(rig.play(task(a, 0, 1, 0, 1)), Events{"k30-"}) << "release: no keys";
    // This calls setTask directly and not play(), so the test does not depend on an ignored task
    // reporting its end.
    rig.player->setTask(rig.client, {{"text", "x"}}, 0, 1, 0, 0, 1);
    EXPECT_TRUE(rig.log->take().empty()) << "a release task that is not a key or click is ignored";
}

TEST(CommandPlayer, DelaysAndJitter)
{
    PlayerRig rig;
    // This gives five sleeps: one for each delay item, one while the click is held, and the play
    // delay, which follows even the last pass.
    rig.play(task({{"DelayTime", "2"}, {"DelayTime", "-5"}, {"DelayTime", "100"}, {"mouse", "1"}}, 1, 1, 7));
    const std::vector<int> sleeps = rig.sleeps();
    ASSERT_EQ(sleeps.size(), 5u);
    EXPECT_EQ(sleeps[0], 2);
    EXPECT_EQ(sleeps[1], 0);
    EXPECT_GE(sleeps[2], 98);
    EXPECT_LE(sleeps[2], 102);
    EXPECT_EQ(sleeps[3], 50) << "a click holds 50 ms";
    EXPECT_EQ(sleeps[4], 7) << "the play delay follows the pass";

    bool below = false;
    bool above = false;
    // The band for 50 is 2 to each side. So many draws make it practically certain that a jitter
    // in both directions shows up on both sides; one that only shortened or only lengthened would
    // fail the check after the loop.
    for (int i = 0; i < 2000; ++i) {
        const int d = commandExec::jitterDelay(50);
        ASSERT_GE(d, 48);
        ASSERT_LE(d, 52);
        below |= d < 50;
        above |= d > 50;
    }
    EXPECT_TRUE(below && above);
    EXPECT_EQ(commandExec::jitterDelay(0), 0);
    // A negative value comes back as it is, so the 0 ms sleep for "-5" above is not the work of
    // this function.
    EXPECT_EQ(commandExec::jitterDelay(-4), -4);
}

TEST(CommandPlayer, NewTaskInterruptsThePlayingOne)
{
    PlayerRig rig;
    // This starts the thread and creates the player, which the hook and the direct calls below
    // need. Nothing is held yet, so the release has nothing to do.
    rig.play(task({{"KeybroadUp", ""}}, 1));
    std::atomic<bool> replaced{false};
    rig.onSleep([&rig, &replaced](int ms, int) {
        // The exchange lets only the first 2 ms sleep hand over the new task. The call comes from
        // the player's own thread while the old task is in its delay, so setTask must not wait for
        // that task to end.
        if (ms == 2 && !replaced.exchange(true))
            rig.player->setTask(rig.client, {{"KeybroadDown", "05"}, {"KeybroadUp", ""}}, 1, 1, 0, 0, 0);
    });
    // The first task holds A over a 2 ms delay; the new task comes during it, releases A and plays.
    {
        std::lock_guard<std::mutex> lock(rig.mutex);
        rig.finished = false;
    }
    rig.player->setTask(rig.client, {{"KeybroadDown", "04"}, {"DelayTime", "2"}, {"KeybroadDown", "06"}}, 1, 1, 0, 0, 0);
    // This waits up to 200 x 10 ms = 2 s for the event count and not for the finished flag, which
    // does not tell which of the two tasks ended.
    for (int i = 0; i < 200 && rig.log->size() < 4; ++i)
        QThread::msleep(10);
    // The extra time lets a surplus event show, such as "k46+" from the last item of the task that
    // was cut off.
    QThread::msleep(50);
    EXPECT_EQ(rig.log->take(), (Events{"k30+", "k30-", "k48+", "k48-"}));
}

TEST(CommandPlayer, QuitCutsALongDelayShortAndStaysQuit)
{
    auto log = std::make_shared<EventLog>();
    pvmulti_client client = vmulti_alloc([log] { return std::make_unique<RecordingSink>(log); });
    vmulti_connect(client);
    QThread thread;
    PlayerServices services;  // the real clock
    auto* player = new commandExec(&thread, {{"KeybroadDown", "04"}, {"DelayTime", "60000"}}, client, 1, 1, 0, 0, 0,
                                   std::move(services));
    thread.start();
    // The player needs time to press the key and enter its 60 s delay, so that quit() meets it
    // while it sleeps.
    QThread::msleep(50);
    QElapsedTimer timer;
    timer.start();
    // Ending the event loop alone would not help: the thread returns to its loop only after the
    // delay, so the player has to be told first.
    player->quit();
    thread.quit();
    ASSERT_TRUE(thread.wait(5000));
    EXPECT_LT(timer.elapsed(), 2000);
    delete player;
    vmulti_free(client);
    EXPECT_EQ(log->take(), (Events{"k30+", "k30-"})) << "the held key is released when the client goes";
}

// ---- shortcut programs

class FakeStarter : public ProgramStarter {
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url.toString());
        return true;
    }
    // The bar separates the program from its arguments, so an entry that ends in the bar means
    // there were none.
    bool startDetached(const QString& program, const QStringList& arguments) override
    {
        started.append(program + "|" + arguments.join(' '));
        return true;
    }
    // Only names in the installed list are found; an empty string stands for a program that is not
    // there.
    QString findProgram(const QString& name) override { return installed.contains(name) ? "/usr/bin/" + name : QString(); }
    QStringList installed;
    QStringList opened;
    QStringList started;
};

TEST(ShortcutLauncher, OpensOnlyWhatCannotStartAProgram)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto make = [&dir](const QString& name, bool executable) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write("x");
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFile::ExeOwner);
        return dir.filePath(name);
    };
    const QString document = make("notes.txt", false);
    const QString program = make("tool.sh", true);
    const QString entry = make("app.desktop", false);
    // The link has a harmless name but leads to a desktop entry, so judging by the name of the
    // path alone would let it through.
    QFile::link(entry, dir.filePath("innocent.txt"));
    QDir(dir.path()).mkdir("folder");

    auto starter = std::make_shared<FakeStarter>();
    starter->installed = QStringList{"kcalc", "gedit"};
    ShortcutLauncher launcher(starter);
    using Kind = ShortcutLauncher::Action::Kind;
    struct Case {
        QString word;
        Kind kind;
        QString target;
    };
    const Case cases[] = {
        {"mail", Kind::OpenUrl, "mailto:"},
        {"calculatrice", Kind::StartProgram, "/usr/bin/kcalc"},
        {"notepad", Kind::StartProgram, "/usr/bin/gedit"},
        {"stikynot", Kind::None, ""},  // no colour tool installed
        {"https://example.org/a?b=c", Kind::OpenUrl, "https://example.org/a?b=c"},
        {"http://example.org", Kind::OpenUrl, "http://example.org"},
        {"mailto:someone@example.org", Kind::OpenUrl, "mailto:someone@example.org"},
        {document, Kind::OpenUrl, QUrl::fromLocalFile(document).toString()},
        {document.mid(1), Kind::OpenUrl, QUrl::fromLocalFile(document).toString()},  // as after "file:///"
        {QUrl::fromLocalFile(document).toString(), Kind::OpenUrl, QUrl::fromLocalFile(document).toString()},
        {dir.filePath("folder"), Kind::OpenUrl, QUrl::fromLocalFile(dir.filePath("folder")).toString()},
        {program, Kind::None, ""},
        {entry, Kind::None, ""},
        {dir.filePath("innocent.txt"), Kind::None, ""},  // a link to a desktop entry
        {dir.filePath("missing.txt"), Kind::None, ""},
        {"/bin/sh", Kind::None, ""},
        {"ftp://example.org/x", Kind::None, ""},
        {"javascript:alert(1)", Kind::None, ""},
        {"", Kind::None, ""},
    };
    for (const Case& c : cases) {
        const ShortcutLauncher::Action action = launcher.resolve(c.word);
        EXPECT_EQ(action.kind, c.kind) << c.word.toStdString();
        // For a refused word the address is empty and gives an empty string, which is what those
        // rows expect as target.
        const QString target = action.kind == Kind::StartProgram ? action.program : action.url.toString();
        EXPECT_EQ(target, c.target) << c.word.toStdString();
    }
    EXPECT_TRUE(launcher.run("calculatrice"));
    // The list has exactly one entry although resolve() went through all the rows before, which
    // shows that resolve() only decides and run() acts.
    EXPECT_EQ(starter->started, QStringList{"/usr/bin/kcalc|"}) << "programs start without arguments or a shell";
    EXPECT_FALSE(launcher.run(program));
}

} // namespace
