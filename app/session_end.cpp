// The end of the session; see session_end.h.
#include "app/session_end.h"

#include "core/app_log.h"
#include "core/process_state.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// The write end the handler reaches; -1 while no pipe is installed.
volatile sig_atomic_t signalWriteFd = -1;

// Runs inside the signal, where only async-signal-safe calls such as write are allowed; flushing
// and quitting wait for the notifier in SessionEnd.
void onTerminationSignal(int signal)
{
    // The write may change errno under the code that was interrupted, so it is put back at the
    // end.
    const int saved = errno;
    const int fd = signalWriteFd;
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

constexpr int watchedSignals[] = {SIGTERM, SIGHUP};
} // namespace

struct TerminationSignals::Saved {
    struct sigaction actions[sizeof(watchedSignals) / sizeof(watchedSignals[0])];
};

TerminationSignals::TerminationSignals()
{
    int fds[2];
    // On failure both descriptors stay -1 and no handler is installed; valid() is false and
    // SessionEnd makes no notifier.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readFd = fds[0];
    m_writeFd = fds[1];
    // Set before the handlers are installed, so the first signal already finds the pipe.
    signalWriteFd = m_writeFd;
    m_saved = std::make_unique<Saved>();
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(watchedSignals); ++i)
        sigaction(watchedSignals[i], &action, &m_saved->actions[i]);
}

TerminationSignals::~TerminationSignals()
{
    // The old handlers return before the pipe closes; otherwise a late signal could write to a
    // closed or reused descriptor.
    if (m_saved) {
        for (size_t i = 0; i < std::size(watchedSignals); ++i)
            sigaction(watchedSignals[i], &m_saved->actions[i], nullptr);
    }
    signalWriteFd = -1;
    if (m_readFd >= 0)
        ::close(m_readFd);
    if (m_writeFd >= 0)
        ::close(m_writeFd);
}

int TerminationSignals::drain()
{
    int last = 0;
    unsigned char byte = 0;
    // The read end is non-blocking, so the loop ends once the pipe is empty. If SIGTERM (15) and
    // then SIGHUP (1) are waiting, the answer is 1.
    while (m_readFd >= 0 && ::read(m_readFd, &byte, 1) == 1)
        last = byte;
    return last;
}

SessionEnd::SessionEnd(std::function<void()> flush, QObject* parent) : QObject(parent), m_flush(std::move(flush))
{
    if (m_signals.valid()) {
        m_notifier = new QSocketNotifier(m_signals.readFd(), QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] {
            const int signal = m_signals.drain();
            APP_LOG(QStringLiteral("Application Info: signal %1 received, ending the session..").arg(signal));
            endSession();
        });
    }
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The direct connection finishes the flush before the signal returns to the session
        // manager's exchange.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { saveSession(); },
                Qt::DirectConnection);
        app->installEventFilter(this);
    }
}

SessionEnd::~SessionEnd()
{
    // Deleted here because m_signals closes the watched descriptor before QObject would delete its
    // children.
    delete m_notifier;
    m_notifier = nullptr;
}

void SessionEnd::saveSession()
{
    APP_LOG(QStringLiteral("Application Info: the session manager asked to save, writing the page files.."));
    if (m_flush)
        m_flush();
}

bool SessionEnd::eventFilter(QObject* watched, QEvent* event)
{
    // Quit events for other objects pass through; only the application's own is taken.
    if (event->type() != QEvent::Quit || watched != QCoreApplication::instance())
        return false;
    APP_LOG(QStringLiteral("Application Info: the session ends, quiting.."));
    endSession();
    // True consumes the event, so Qt's own quit handling does not run.
    return true;
}

void SessionEnd::endSession()
{
    if (m_ended)
        return;
    // Set before the flush, so a second request arriving during it returns at once.
    m_ended = true;
    if (m_flush)
        m_flush();
    quitApplication();
}

void SessionEnd::quitWhenDestroyed(QObject* window)
{
    connect(window, &QObject::destroyed, this, [] { quitApplication(); });
}
