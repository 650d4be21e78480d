// The button source on X11: passive grabs of the mapped buttons on the root window, on a connection of its
// own, with a synchronous pointer so each grabbed press waits until it is replayed or swallowed. A swallowed
// press that frees the pointer is followed to its release through XInput 2.1 raw events, which reach the
// source while another client holds the pointer.
#pragma once

#include "input/button_source.h"

#include <QMutex>

#include <memory>

class SyntheticClicks;
class X11Display;
union _XEvent;

class X11ButtonSource : public ButtonSource {
public:
    explicit X11ButtonSource(std::shared_ptr<SyntheticClicks> marks);
    ~X11ButtonSource() override;

    bool open() override;
    void setButtons(quint16 pressValues) override;
    Wait wait(ButtonStroke* stroke) override;
    void pass(const ButtonStroke& stroke) override;
    void swallow(const ButtonStroke& stroke, Pointer pointer) override;
    void stop() override;

    // True once the buttons last asked for are grabbed (or known to be held by another program), so a
    // press from now on meets the grabs. Safe from any thread.
    bool settled() const;

private:
    void applyGrabs();
    void changeGrabs(quint16 wanted);
    void wakeUp();
    // Asks for the raw button releases of every pointer while a freed button is held, and only then.
    void selectRawReleases(bool on);
    // The release stroke of a freed button that a raw event reports, 0 for any other event.
    quint16 freedRelease(_XEvent* event);

    std::shared_ptr<SyntheticClicks> m_marks;
    std::unique_ptr<X11Display> m_display;
    unsigned long m_root = 0;
    int m_wakePipe[2] = {-1, -1};
    mutable QMutex m_mutex;
    quint16 m_wanted = 0;
    bool m_settled = false;
    bool m_stopping = false;
    quint16 m_grabbed = 0;
    // XInput's major opcode when it has raw events, else 0 (the pointer is then never freed).
    int m_xiOpcode = 0;
    // Swallowed presses that freed the pointer and whose release has not come yet.
    quint16 m_freed = 0;
};
