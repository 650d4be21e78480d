// The main window's part of firmware updates: the image path of a firmware download.
#include "window/window.h"

QString Window::firmwarePath() const
{
    return appFolder() + QStringLiteral("/update.bin");
}
