// Updater launch at the end of main.
#include "updater_launch.h"

#include "core/process_state.h"

#include <QDir>
#include <QProcess>

QString updaterProgramPath()
{
    return QDir::toNativeSeparators(updaterDirectory() + QStringLiteral("Updater.exe"));
}

QStringList updaterArgumentList(const QString& argumentText)
{
    return QProcess::splitCommand(argumentText);
}

void launchUpdater()
{
    const QString workingFolder = QDir::toNativeSeparators(appDirectory());
    QProcess::startDetached(updaterProgramPath(), updaterArgumentList(pendingUpdaterArguments()), workingFolder);
}

void launchUpdaterIfPending()
{
    if (updatePending())
        launchUpdater();
}
