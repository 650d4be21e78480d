// The main window's downloads list and the start of a firmware update after a download or on the page's
// request.
#include "window/window.h"

#include <QLoggingCategory>

// Keeps page downloads as window children behind guarded pointers, and sends firmware updates to
// the wired hook or reports failure to the page.
Q_DECLARE_LOGGING_CATEGORY(windowLog)

void Window::addDownload(QObject* download)
{
    if (!download)
        return;
    // As a child, a download still alive when the window is destroyed is deleted with it.
    download->setParent(this);
    // Deleted downloads have become null entries, so each add clears them out.
    m_downloads.removeAll(nullptr);
    m_downloads.append(download);
}

QList<QObject*> Window::downloads() const
{
    QList<QObject*> live;
    for (const QPointer<QObject>& download : m_downloads) {
        if (download)
            live.append(download);
    }
    return live;
}

void Window::setFirmwareEventSender(std::function<void(const QString&)> sender)
{
    m_firmwareEventSender = std::move(sender);
}

void Window::startFirmwareUpdate(const QString& imagePath, bool noBin, bool afterDownload)
{
    if (m_services.hooks.startFirmwareUpdate) {
        m_services.hooks.startFirmwareUpdate(imagePath, noBin, afterDownload);
        // Returning here keeps "updatefailed" from following an update the hook has taken.
        return;
    }
    qCWarning(windowLog) << "no firmware update in this build";
    if (m_firmwareEventSender)
        m_firmwareEventSender(QStringLiteral("updatefailed"));
}

void Window::slot_downBinFinish()
{
    // noBin is false because the path ends in "update.bin".
    startFirmwareUpdate(firmwarePath(), false, true);
}
