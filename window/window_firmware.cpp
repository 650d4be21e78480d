// The main window's part of firmware updates: the image path of a firmware download.
#include "window/window.h"

void Window::setFirmwarePath(const QString& path)
{
    m_firmwarePath = path;
}

QString Window::firmwarePath() const
{
    return m_firmwarePath.isEmpty() ? appFolder() + QStringLiteral("/update.bin") : m_firmwarePath;
}
