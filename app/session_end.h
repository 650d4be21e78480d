// The end of the user's session: SIGTERM/SIGHUP, or the session manager ending the session, writes the page
// files and quits, once. The session manager's save request, which also comes at checkpoints that end
// nothing, only writes the page files.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

// SIGTERM and SIGHUP turned into a notice on the event loop through a pipe the handler writes one byte to.
// The previous handlers come back, and the pipe closes, when it goes. One exists at a time per process.
class TerminationSignals {
public:
    TerminationSignals();
    ~TerminationSignals();
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    bool valid() const { return m_readFd >= 0; }
    // The end the event loop watches; one byte per signal.
    int readFd() const { return m_readFd; }
    // Empties the pipe; answers the last signal number read (0: none).
    int drain();

private:
    int m_readFd = -1;
    int m_writeFd = -1;
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

class SessionEnd : public QObject {
    Q_OBJECT
public:
    // flush writes the page files. Watches the session manager and the termination signals from now on.
    explicit SessionEnd(std::function<void()> flush, QObject* parent = nullptr);
    ~SessionEnd() override;

    // Writes the page files; the program goes on.
    void saveSession();
    // Writes the page files and runs the quit routine; acts once.
    void endSession();
    // Runs the quit routine when the main window goes (its destructor has written the page files by then).
    void quitWhenDestroyed(QObject* window);
    bool ended() const { return m_ended; }

protected:
    // The session manager ends the session by telling the program to die, which reaches the application as
    // a quit event: that event ends the session here (and never waits for windows to agree to close).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_flush;
    TerminationSignals m_signals;
    QSocketNotifier* m_notifier = nullptr;
    bool m_ended = false;
};
