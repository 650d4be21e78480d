// What the frameless main window asks of its shadow: set-up, colour, the updates that follow the window, end.
#pragma once

#include <QColor>

class WindowShadow {
public:
    virtual ~WindowShadow() = default;
    // Builds the shadow in the given colour; false when it cannot (the window then works without one).
    virtual bool init(const QColor& color) = 0;
    virtual void setColor(const QColor& color) = 0;
    // changes: the shadow_paint::Change flags (moved, resized, shown, hidden, activate).
    virtual void update(int changes) = 0;
    virtual void destroy() = 0;
};
