// Crash-dump set-up on the Qt side: paths in the file-name encoding, handed to the signal handlers.
#include "app/crash_dump_handler.h"

#include "app/crash_signal_handler.h"
#include "core/temp_folder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

// Chooses a folder for crash dumps and a reporter program, encodes both paths as bytes and hands
// them to the signal handlers. setDumpPath ties the steps together: it picks a writable folder,
// installs the handlers and names the reporter. Whether handlers are installed is asked of the
// crashdump functions, while the members here keep the accepted paths as text for callers.
CrashDumpHandler& CrashDumpHandler::instance()
{
    static CrashDumpHandler handler;
    return handler;
}

CrashDumpHandler::~CrashDumpHandler()
{
    deleteExceptionHandler();
}

void CrashDumpHandler::setDumpPath(const QString& folder)
{
    installHandler(writableDumpFolder(folder));
    setReporter(QStringLiteral("CrashReporter"));
}

bool CrashDumpHandler::installHandler(const QString& folder)
{
    // The first folder wins: a later call with another one returns true and changes nothing.
    if (isInstalled())
        return true;
    const QByteArray encoded = QFile::encodeName(folder);
    // The limit counts encoded bytes, not characters: in UTF-8 an "é" takes two.
    if (encoded.size() > int(crashdump::kMaxFolderLength)) {
        qWarning("Crash dumps: the dump folder path is longer than %d bytes; no crash handler installed",
                 int(crashdump::kMaxFolderLength));
        return false;
    }
    if (!crashdump::installSignalHandlers(encoded.constData())) {
        qWarning("Crash dumps: the crash handler could not be installed");
        return false;
    }
    m_dumpFolder = folder;
    return true;
}

bool CrashDumpHandler::setReporter(const QString& name)
{
    const QString path = reporterPathFor(name, QCoreApplication::applicationDirPath());
    if (!QDir::isAbsolutePath(name))
        qDebug("BreakpadQt: setReporter: %s -> %s", qPrintable(name), qPrintable(path));
    if (!crashdump::setReporterPath(QFile::encodeName(path).constData())) {
        qWarning("Crash dumps: the reporter path is longer than %d bytes; no reporter is started at a crash",
                 int(crashdump::kPathCapacity) - 1);
        // Cleared so that reporterPath() does not go on naming an earlier reporter.
        m_reporterPath.clear();
        return false;
    }
    m_reporterPath = path;
    return true;
}

void CrashDumpHandler::deleteExceptionHandler()
{
    crashdump::uninstallSignalHandlers();
    m_dumpFolder.clear();
}

bool CrashDumpHandler::isInstalled() const
{
    return crashdump::signalHandlersInstalled();
}

QString CrashDumpHandler::reporterPathFor(const QString& name, const QString& applicationFolder)
{
    if (QDir::isAbsolutePath(name))
        return name;
    // "CrashReporter" with the folder "/opt/app" gives "/opt/app/CrashReporter.exe".
    return QDir::cleanPath(applicationFolder + QLatin1Char('/') + name + QStringLiteral(".exe"));
}

QString CrashDumpHandler::writableDumpFolder(const QString& folder)
{
    // Creating a file in a folder takes both write and search permission, hence the two flags.
    if (!folder.isEmpty() && ::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return folder;
    const QString fallback = userTempPath() + QStringLiteral("/crashdumps");
    QDir().mkpath(fallback);
    // mkpath leaves an existing folder's mode as it is, so the owner-only mode is set here each
    // time.
    QFile::setPermissions(fallback, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return fallback;
}
