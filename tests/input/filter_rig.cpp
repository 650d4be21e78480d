// The filter, player and XTest client wired as the program wires them.
#include "tests/input/filter_rig.h"

#include "input/system_sinks.h"
#include "input/x11_button_source.h"
#include "tests/support/wait_for.h"

// The built-in resources sit in a static library: a program that reads them registers them itself.
static void registerDriveResources()
{
    Q_INIT_RESOURCE(drive);
}

FilterRig::FilterRig()
{
    registerDriveResources();
    m_define.load(QStringLiteral(":/drive/Define"));
    // The sink and the button source below are given the same m_marks, so both must be built from
    // this one object.
    m_client = vmulti_alloc(openXTestSink, m_marks);
    vmulti_connect(m_client);
    FilterActions actions;
    actions.runCommands = [this](const CommandTask& task) { runCommands(task); };
    // The player does not exist until the first mapped command runs.
    actions.stopMacroOutput = [this] {
        if (m_player)
            m_player->stopOutput();
    };
    auto source = std::make_unique<X11ButtonSource>(m_marks);
    // The raw pointer is taken before the move hands ownership to the filter; map() polls it, so
    // it is of use only while the filter lives.
    m_source = source.get();
    m_filter = new DEVICE_FILTER(
        &m_filterThread, [this](const QString& key) { return m_define.hidCode(key); }, std::move(source), actions);
    m_filterThread.start();
}

// The filter goes first so that no new command arrives, then the player's thread ends before the
// player is deleted. The client is freed last because the player works on it.
FilterRig::~FilterRig()
{
    stopFilter();
    delete m_filter;
    if (m_player) {
        m_player->quit();
        m_playerThread.quit();
        m_playerThread.wait();
        delete m_player;
    }
    vmulti_free(m_client);
}

// Returns false when the filter's thread has not ended within five seconds. The destructor calls
// this again after a test has done so.
bool FilterRig::stopFilter()
{
    m_filter->stop();
    m_filterThread.quit();
    return m_filterThread.wait(5000);
}

// The first task creates the player and its thread; later tasks are handed to that same player.
void FilterRig::runCommands(const CommandTask& task)
{
    ++runs;
    if (m_player) {
        m_player->setTask(m_client, task.items, task.playtype, task.playcount, task.playdelay, task.playauxiliary,
                          task.releaseFlag);
        return;
    }
    m_player = new commandExec(&m_playerThread, task.items, m_client, task.playtype, task.playcount, task.playdelay,
                               task.playauxiliary, task.releaseFlag, PlayerServices{});
    // Connected before the thread starts so the first finish is counted. The direct connection
    // runs the handler in the emitting thread.
    QObject::connect(m_player, &commandExec::taskFinished, m_player, [this](pvmulti_client) {
        vmulti_update_keyboard(m_client, 0, {});
        ++finished;
    }, Qt::DirectConnection);
    m_playerThread.start();
}

bool FilterRig::map(const QString& rows)
{
    // The result is kept aside so that the wait for the source happens even when the text is
    // refused.
    const bool ok = m_filter->refreshVirtualDrive("<map>" + rows + "</map>");
    return testsupport::waitFor([this] { return m_source->settled(); }, 5000) && ok;
}

// The value is filled in last, so a percent marker inside it is not replaced, but it is not
// escaped and must suit a single-quoted attribute.
QString FilterRig::row(int scancode, const char* type, const char* value, int playtype)
{
    return QString("<k scancode='%1' flag='10' type='%2' playtype='%3' playcount='1' playdelay='0'><c value='%4'/></k>")
        .arg(scancode)
        .arg(type)
        .arg(playtype)
        .arg(value);
}
