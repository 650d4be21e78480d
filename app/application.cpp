// The application object: construction, initialisation, edition record and the single-instance channel.
#include "application.h"

#include "app/crash_dump_handler.h"
#include "app/edition_table.h"
#include "app/instance_protocol.h"
#include "app/instance_socket.h"
#include "app/instance_window.h"
#include "core/app_log.h"
#include "core/process_state.h"
#include "core/temp_folder.h"
#include "core/temporary_files.h"
#include "core/window_system.h"
#include "shell/ps_event_filter.h"
#include "shell/ps_main_window.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <QWidget>

#include <cstdio>

// The built-in resources (edition table, style sheet) live in a static library: register them explicitly.
static void initApplicationResources()
{
    // The macro declares an external function, so it must be expanded outside any namespace; keep
    // this above the unnamed one.
    Q_INIT_RESOURCE(app);
}

namespace {
bool& startHiddenFlag()
{
    static bool hidden = false;
    return hidden;
}

// How long a second start waits for a first instance that holds the lock but does not listen yet.
constexpr int kConnectAttempts = 100;
// Attempts 1 to 99 each schedule another after this pause and attempt 100 gives up, so a second
// start waits at least 99 * 100 ms, about 9.9 seconds.
constexpr int kConnectRetryMs = 100;
// The exit status of a start that could not make its instance channel.
constexpr int kStartFailedExitCode = 1;
} // namespace

PsApplication::PsApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

PsApplication::~PsApplication()
{
    ::removeNativeEventFilter(this);
}

Application::Application(int& argc, char** argv)
    : PsApplication(argc, argv)
    , m_serverName(instance_protocol::serverName())
    , m_instanceLock(instanceLockPath())
{
    initApplicationResources();
    for (int i = 0; i < argc; ++i) {
        if (qstrcmp(argv[i], "-autostart") == 0)
            startHiddenFlag() = true;
    }
}

bool Application::startHidden()
{
    return startHiddenFlag();
}

// Also runs in a second instance: startApp never ran there, so the owned pointers are null and the
// server is not listening. In the first instance the window goes while m_config and the other
// members that its hooks read through the captured this still exist.
Application::~Application()
{
    m_socket.close();
    destroyOwnedObjects();
    m_server.close();
}

// Sets up process-wide state, connects the socket signals and returns; the window comes later,
// when the queued connectInstanceChannel ends in becomeFirstInstance and that calls startApp.
void Application::initialize()
{
    updaterDirectory() = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // The trailing slash matters: unpackPackage appends the file name directly to appDirectory().
    appDirectory() = QCoreApplication::applicationDirPath() + QLatin1Char('/');

    setQuitOnLastWindowClosed(false);
    setWindowIcon(QIcon(QStringLiteral(":/image/tray")));

    QFile styleSheet(QStringLiteral(":/qss/qssmain"));
    if (styleSheet.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(styleSheet.readAll()));

    CrashDumpHandler::instance().setDumpPath(QCoreApplication::applicationDirPath());

    if (applicationInstance()) {
        APP_LOG(QStringLiteral("Application Error:another Application was creadted,terminating.."));
        QCoreApplication::exit(0);
    }
    // The filter is installed before a window exists, so it gets a lookup instead of a pointer:
    // the lambda reads m_mainWidget at each call and gives null until startApp has set it.
    setApplicationInstance(this);
    ::installNativeEventFilter(this, [this] { return qobject_cast<PsMainWindow*>(m_mainWidget); });

    connect(&m_socket, &QLocalSocket::connected, this, &Application::socketConnected);
    connect(&m_socket, &QLocalSocket::disconnected, this, &Application::socketDisconnected);
    connect(&m_socket, &QLocalSocket::errorOccurred, this, &Application::socketError);
    connect(&m_socket, &QLocalSocket::bytesWritten, this, &Application::socketWritten);
    connect(&m_socket, &QLocalSocket::readyRead, this, &Application::socketReading);
    connect(&m_server, &QLocalServer::newConnection, this, &Application::newInstanceConnected);

    QTimer::singleShot(0, this, &Application::connectInstanceChannel);
}

// Runs once from initialize and again for each retry that socketError schedules. It connects even
// when this process got the lock; the failed connection then leads through socketError to
// becomeFirstInstance.
void Application::connectInstanceChannel()
{
    ++m_connectAttempts;
    // The lock holder is the first instance; a process that holds it makes no other decision.
    if (m_instanceLock.tryLock() == InstanceLock::State::Unavailable && m_connectAttempts == 1)
        APP_LOG(QStringLiteral("Application Error: could not open the instance lock %1").arg(m_instanceLock.path()));
    // The path is worked out on the first attempt only; retries and the later listen() use the
    // same m_socketPath.
    if (m_connectAttempts == 1) {
        QString problem;
        m_socketPath = instanceSocketPath(QString(), &problem);
        if (m_socketPath.isEmpty()) {
            refuseStart(
                QStringLiteral("Application Error: no place for the instance socket: %1, quiting..").arg(problem));
            return;
        }
        APP_LOG(QStringLiteral("Application Info: connecting local socket to %1..").arg(m_serverName));
    }
    m_socket.connectToServer(m_socketPath, QIODevice::ReadWrite);
}

// Standard error gets the text as well, in the local encoding. Control comes back to the caller,
// which must return at once so that it neither connects nor starts the program.
void Application::refuseStart(const QString& message)
{
    APP_LOG(message);
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    quitApplication(kStartFailedExitCode);
}

// Called by startApp and again by the window's reload hook. A resource that cannot be opened is
// parsed as empty bytes, so it ends like text that is not XML: the old record and tray mode stay.
void Application::loadConf()
{
    QFile resource(m_configSource);
    const QByteArray bytes = resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
    qDebug().noquote() << QString::fromUtf8(bytes);

    const EditionTableResult table = readEditionTable(bytes);
    if (!table.parsed)
        return;
    if (!editionKeepsTrayMode(table.editionName))
        trayMode() = QStringLiteral("EnableTray");
    m_config = table.config;
}

void Application::execExternal(const QString& command)
{
    // The server listens before startApp builds the window, so a missing window is a legal state
    // here, and the command is dropped.
    if (command != QLatin1String("show") || !m_mainWidget)
        return;
    // A second start is the user asking for the window: a hidden start holds it no longer.
    if (auto* frameless = qobject_cast<PsMainWindow*>(m_mainWidget))
        frameless->releaseHiddenStart();
    // A Wayland client cannot bring its minimised window back through show and activate (it is not even told
    // that the window is minimised); a window shown anew does come back.
    if (!windowsystem::abilities(QGuiApplication::platformName()).restoresMinimised && m_mainWidget->isVisible())
        m_mainWidget->hide();
    // Clears just the minimised bit, so a maximised window comes back maximised.
    m_mainWidget->setWindowState(m_mainWidget->windowState() & ~Qt::WindowMinimized);
    m_mainWidget->activateWindow();
    m_mainWidget->show();
}

void Application::socketConnected()
{
    APP_LOG(QStringLiteral("Application Info: socket connected, this is not the first application instance, sending show command.."));
    // From here on socketError and socketDisconnected read trouble as a failed exchange with the
    // first instance, no longer as a sign that there is none.
    m_connected = true;
    const QString commands = QStringLiteral("CMD:show;");
    APP_LOG(QStringLiteral("Application Info: writing commands %1").arg(commands));
    m_socket.write(commands.toLocal8Bit());
}

void Application::socketWritten(qint64)
{
    if (m_socket.state() != QLocalSocket::ConnectedState) {
        APP_LOG(QStringLiteral("Application Error: socket is not connected %1").arg(int(m_socket.state())));
        return;
    }
    if (m_socket.bytesToWrite() == 0)
        APP_LOG(QStringLiteral("Application Info: show command written, waiting response.."));
}

void Application::socketReading()
{
    if (m_socket.state() != QLocalSocket::ConnectedState) {
        APP_LOG(QStringLiteral("Application Error: socket is not connected %1").arg(int(m_socket.state())));
        return;
    }
    // A reply can arrive in pieces, so the text gathers in m_replyBuffer and is parsed again from
    // its start each time; a negative pid means wait for more.
    m_replyBuffer += QString::fromUtf8(m_socket.readAll());
    const qint64 pid = instance_protocol::parseReply(m_replyBuffer);
    if (pid < 0 || m_replyReceived)
        return;
    m_replyReceived = true;
    activateInstanceWindow(static_cast<quint64>(pid));
    APP_LOG(QStringLiteral("Application Info: show command response received, pid = %1, activating and quiting..").arg(pid));
    quitApplication();
}

void Application::socketDisconnected()
{
    // After the reply the first instance may close the connection at any time: that is the normal end.
    if (!m_connected || m_replyReceived)
        return;
    APP_LOG(QStringLiteral("Application Error: socket disconnected before command response received, quiting.."));
    quitApplication();
}

// Sorts a failure into three cases: the exchange broke after connecting, a first instance is still
// starting, or there is none and this process takes that role.
void Application::socketError(QLocalSocket::LocalSocketError error)
{
    if (m_connected) {
        if (m_replyReceived)
            return;
        APP_LOG(QStringLiteral("Application Error: could not write show command, error %1, quiting..").arg(int(error)));
        quitApplication();
        return;
    }
    // The lock is asked again because its holder may have ended since the connection attempt. A
    // lock that is Unavailable does not count as held elsewhere, so that start goes on as the
    // first instance.
    if (m_instanceLock.tryLock() == InstanceLock::State::HeldElsewhere) {
        // The first instance is starting and does not listen yet: ask again shortly.
        m_socket.abort();
        if (m_connectAttempts < kConnectAttempts) {
            QTimer::singleShot(kConnectRetryMs, this, &Application::connectInstanceChannel);
            return;
        }
        APP_LOG(QStringLiteral("Application Error: the first instance does not answer on %1, quiting..").arg(m_serverName));
        quitApplication();
        return;
    }
    becomeFirstInstance(error);
}

void Application::becomeFirstInstance(QLocalSocket::LocalSocketError error)
{
    if (error == QLocalSocket::ServerNotFoundError)
        APP_LOG(QStringLiteral("Application Info: this is the only instance of Quenmar, starting server and app.."));
    else
        APP_LOG(QStringLiteral("Application Info: socket connect error %1, starting server and app..").arg(int(error)));
    m_socket.close();

    // A refused connection means a socket file without a server behind it: a first instance that died.
    if (error == QLocalSocket::ConnectionRefusedError)
        QLocalServer::removeServer(m_socketPath);
    // Limits the socket to this user. The option takes effect when listen() creates the socket, so
    // it has to be set before.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(m_socketPath)) {
        APP_LOG(QStringLiteral("Application Error: failed to start listening to %1 server, error %2")
                    .arg(m_serverName)
                    .arg(int(m_server.serverError())));
        const QString problem = socketPathProblem(m_socketPath);
        refuseStart(QStringLiteral("Application Error: cannot make the instance socket %1 (%2), quiting..")
                        .arg(m_socketPath, problem.isEmpty() ? m_server.errorString() : problem));
        return;
    }
    // Comes after a successful listen and before startApp, so temporary files that startApp makes
    // cannot be taken for leftovers.
    removeLeftoverFiles();
    startApp();
}

void Application::removeLeftoverFiles()
{
    // A running instance's files in progress have the same names: only the holder of the lock may do this.
    if (!m_instanceLock.isHeld())
        return;
    // The application folder (settings, page files, unpacked packages) and the unpacked page templates.
    const int removed = tempfiles::removeLeftovers(
        {QCoreApplication::applicationDirPath(), userTempPath() + QStringLiteral("/template")});
    if (removed > 0)
        APP_LOG(QStringLiteral("Application Info: removed %1 temporary files left by an earlier run").arg(removed));
}

void Application::newInstanceConnected()
{
    APP_LOG(QStringLiteral("Application Info: new local socket connected"));
    // One signal may stand for several waiting connections, so the queue is emptied. Each client
    // gets its own CommandBuffer, which keeps a half-received command apart from the other
    // clients' text.
    while (QLocalSocket* client = m_server.nextPendingConnection()) {
        m_clients.append(qMakePair(client, instance_protocol::CommandBuffer()));
        connect(client, &QLocalSocket::readyRead, this, &Application::readClients);
        connect(client, &QLocalSocket::disconnected, this, &Application::removeClients);
    }
}

void Application::readClients()
{
    // The slot does not ask which client signalled; it reads them all, and one with nothing new
    // gives empty bytes.
    for (auto& entry : m_clients) {
        const QStringList items = entry.second.take(entry.first->readAll());
        for (const QString& item : items) {
            const QString reply = instance_protocol::replyFor(item, QCoreApplication::applicationPid());
            if (reply.isEmpty()) {
                APP_LOG(QStringLiteral("Application Error: unknown command %1 passed in local socket").arg(item));
                continue;
            }
            // Cuts the four characters "CMD:", so "CMD:show" becomes "show". The window is raised
            // before the reply lets the second start quit.
            execExternal(item.mid(4));
            entry.first->write(reply.toUtf8());
        }
    }
}

void Application::removeClients()
{
    APP_LOG(QStringLiteral("Application Info: remove clients slot called, clients %1").arg(m_clients.size()));
    // Goes backwards so that removeAt(i) does not shift entries still to be looked at.
    for (int i = m_clients.size() - 1; i >= 0; --i) {
        if (m_clients.at(i).first->state() != QLocalSocket::ConnectedState) {
            APP_LOG(QStringLiteral("Application Info: removing client"));
            m_clients.removeAt(i);
        }
    }
}
