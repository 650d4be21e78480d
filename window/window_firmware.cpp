// The main window's part of firmware updates: the image path of a firmware download and the start of the
// update once the download has ended.
#include "window/window.h"

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(windowLog)

void Window::setFirmwarePath(const QString& path)
{
    m_firmwarePath = path;
}

QString Window::firmwarePath() const
{
    return m_firmwarePath.isEmpty() ? appFolder() + QStringLiteral("/update.bin") : m_firmwarePath;
}

bool Window::isPageFunctionWired(const QString& name) const
{
    const auto handler = m_wiredFunctions.constFind(name);
    return handler != m_wiredFunctions.constEnd() && bool(*handler);
}

void Window::slot_downBinFinish()
{
    if (!m_services.hooks.startFirmwareUpdate) {
        qCWarning(windowLog) << "firmware updates are not available in this build";
        return;
    }
    m_services.hooks.startFirmwareUpdate(firmwarePath(), false, true);
}
