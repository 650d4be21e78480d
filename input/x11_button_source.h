// The button source on X11: passive grabs of the mapped buttons on the root window, on a connection of its
// own, with a synchronous pointer so each grabbed press waits until it is replayed or swallowed.
#pragma once

#include "input/button_source.h"

#include <QMutex>

#include <memory>

class SyntheticClicks;
class X11Display;

class X11ButtonSource : public ButtonSource {
public:
    explicit X11ButtonSource(std::shared_ptr<SyntheticClicks> marks);
    ~X11ButtonSource() override;

    bool open() override;
    void setButtons(quint16 pressValues) override;
    Wait wait(ButtonStroke* stroke) override;
    void pass(const ButtonStroke& stroke) override;
    void swallow(const ButtonStroke& stroke) override;
    void stop() override;

    // True once the buttons last asked for are grabbed (or known to be held by another program), so a
    // press from now on meets the grabs. Safe from any thread.
    bool settled() const;

private:
    void applyGrabs();
    void changeGrabs(quint16 wanted);
    void wakeUp();
    void allow(int mode);

    std::shared_ptr<SyntheticClicks> m_marks;
    std::unique_ptr<X11Display> m_display;
    unsigned long m_root = 0;
    int m_wakePipe[2] = {-1, -1};
    mutable QMutex m_mutex;
    quint16 m_wanted = 0;
    bool m_settled = false;
    bool m_stopping = false;
    quint16 m_grabbed = 0;
};
