// Updater launch at the end of main.
#include "updater_launch.h"

#include "core/app_log.h"
#include "core/process_state.h"

#include <QDir>
#include <QProcess>

QString updaterProgramPath()
{
    return QDir::toNativeSeparators(updaterDirectory() + QStringLiteral("Updater.exe"));
}

// Nothing is reported back to the caller: a failed start ends up only in the log.
void launchUpdater()
{
    const QString workingFolder = QDir::toNativeSeparators(appDirectory());
    const QStringList& arguments = pendingUpdaterArguments();
    APP_LOG(QStringLiteral("Application Info: executing %1 %2")
                .arg(updaterProgramPath(), arguments.join(QLatin1Char(' '))));
    // The list is passed unjoined, so an argument containing spaces stays one argument; the joined
    // text above is only for the log. Being detached, the updater keeps running after this process
    // ends.
    if (!QProcess::startDetached(updaterProgramPath(), arguments, workingFolder))
        APP_LOG(QStringLiteral("Application Error: failed to execute %1, working directory: '%2'")
                    .arg(updaterProgramPath(), workingFolder));
}

void launchUpdaterIfPending()
{
    if (updatePending())
        launchUpdater();
}
