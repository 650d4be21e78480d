// Swapping in a delivered updater; see updater_swap.h.
#include "update/updater_swap.h"

#include "core/atomic_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

UpdaterSwap::UpdaterSwap(const QString& folder, QObject* parent)
    : QObject(parent)
    , m_newPath(newUpdaterPath(folder))
    , m_targetPath(updaterPath(folder))
{
    qRegisterMetaType<Outcome>();
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &UpdaterSwap::attempt);
}

QString UpdaterSwap::newUpdaterPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("Updater-new.exe"));
}

QString UpdaterSwap::updaterPath(const QString& folder)
{
    return QDir(folder).filePath(QStringLiteral("Updater.exe"));
}

void UpdaterSwap::start()
{
    m_attempts = 0;
    if (!QFileInfo(m_newPath).isFile()) {
        finish(Outcome::NoNewUpdater);
        return;
    }
    attempt();
}

void UpdaterSwap::attempt()
{
    ++m_attempts;
    if (atomicfile::replaceFileWithCopy(m_newPath, m_targetPath)) {
        QFile::remove(m_newPath);
        finish(Outcome::Replaced);
        return;
    }
    if (m_attempts < kAttempts) {
        m_retry.start();
        return;
    }
    // The new updater is kept, so the next start can try again.
    finish(Outcome::GaveUp);
}

void UpdaterSwap::finish(Outcome outcome)
{
    // Always after start has returned, so a caller can connect before or after starting.
    QMetaObject::invokeMethod(this, [this, outcome] { emit finished(outcome); }, Qt::QueuedConnection);
}
