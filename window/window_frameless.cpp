// The main window's frameless start-up steps: flags and minimum size, then the first show.
#include "window/window.h"

void Window::initFrameless()
{
    applyFramelessFlags();
    applyMinimumSize();
}

void Window::initGeometry(bool startHidden)
{
    showFirstTime(startHidden);
}
