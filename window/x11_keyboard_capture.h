// The keyboard capture on X11: Qt's own keyboard grab on the main window, with the main page's view as the
// grabbing widget, so the page receives every key (as ordinary key events) and no other program does.
#pragma once

#include "window/keyboard_capture.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class X11KeyboardCapture : public QObject, public KeyboardCapture {
    Q_OBJECT
public:
    X11KeyboardCapture();
    // Releases a capture still held.
    ~X11KeyboardCapture() override;

    // The window whose grab takes the keyboard and the view that receives the keys. A capture that is never
    // stopped ends when the view starts a new load, when the window hides or closes, and at quit.
    void attach(QWidget* window, QWidget* view);

    // False (and nothing held) while the window is hidden or when the X server refuses the grab.
    bool install() override;
    QString remove() override;
    bool active() const { return !m_grabber.isNull(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void release();

private:
    QWidget* keyReceiver() const;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_grabber;
};
