// The main window's part in button remapping and macros: the button filter and the command player with their
// threads, the tasks the filter hands over, and the key release after every task.
#include "window/window.h"

#include "core/app_log.h"
#include "input/command_exec.h"
#include "input/device_filter.h"
#include "input/input_environment.h"
#include "input/input_texts.h"

#include <QThread>

void Window::startDeviceFilter()
{
    const std::shared_ptr<InputEnvironment> input = m_services.hooks.input;
    if (!input)
        return;
    stopInputThreads();

    m_filterThread = new QThread;
    FilterActions actions;
    actions.runCommands = [this](const CommandTask& task) { runCommands(task); };
    actions.stopMacroOutput = [this] { stopMacroOutput(); };
    m_deviceFilter = new DEVICE_FILTER(
        m_filterThread, [input](const QString& key) { return input->defineHidCode(key); }, input->createButtonSource(),
        std::move(actions));
    m_filterThread->start();
}

void Window::runCommands(const CommandTask& task)
{
    const std::shared_ptr<InputEnvironment> input = m_services.hooks.input;
    if (!input)
        return;
    QMutexLocker lock(&m_commandMutex);
    if (!m_commandThread) {
        m_commandThread = new QThread;
        m_commandPlayer = new commandExec(m_commandThread, task.items, input->client(), task.playtype, task.playcount,
                                          task.playdelay, task.playauxiliary, task.releaseFlag,
                                          input->createPlayerServices());
        connect(m_commandPlayer, &commandExec::taskFinished, this, &Window::onTaskFinished, Qt::QueuedConnection);
        m_commandThread->start();
        return;
    }
    m_commandPlayer->setTask(input->client(), task.items, task.playtype, task.playcount, task.playdelay,
                             task.playauxiliary, task.releaseFlag);
}

void Window::stopMacroOutput()
{
    emit StopVCMDOutput(true);
    QMutexLocker lock(&m_commandMutex);
    if (m_commandThread)
        m_commandPlayer->stopOutput();
}

void Window::onTaskFinished(pvmulti_client)
{
    const std::shared_ptr<InputEnvironment> input = m_services.hooks.input;
    if (!input || !input->client())
        return;
    vmulti_update_keyboard(input->client(), 0, KeyCodes{});
    APP_LOG(QLatin1String(input_texts::logTaskFinished));
}

bool Window::refreshVirtualDrive(const QString& virtualStr)
{
    return m_deviceFilter && m_deviceFilter->refreshVirtualDrive(virtualStr);
}

void Window::stopCommandPlayer()
{
    QMutexLocker lock(&m_commandMutex);
    if (!m_commandThread)
        return;
    m_commandPlayer->quit();
    m_commandThread->quit();
    m_commandThread->wait();
    delete m_commandPlayer;
    delete m_commandThread;
    m_commandPlayer = nullptr;
    m_commandThread = nullptr;
    // A macro cut off by the quit must not leave a key or button held.
    if (const std::shared_ptr<InputEnvironment> input = m_services.hooks.input)
        vmulti_release_all(input->client());
}

void Window::stopInputThreads()
{
    // The filter goes first so it hands no task to a player that is being taken down; the player releases
    // whatever it held when it stops.
    if (m_deviceFilter)
        m_deviceFilter->stop();
    if (m_filterThread) {
        m_filterThread->quit();
        m_filterThread->wait();
    }
    stopCommandPlayer();
    delete m_deviceFilter;
    delete m_filterThread;
    m_deviceFilter = nullptr;
    m_filterThread = nullptr;
}
