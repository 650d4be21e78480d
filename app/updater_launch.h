// Starting the updater program after shut-down when a silent update is pending.
#pragma once

#include <QString>
#include <QStringList>

// The updater's path: updaterDirectory() + "Updater.exe".
QString updaterProgramPath();

// Starts the updater with the pending argument list in the application folder, detached; no shell is
// involved. Failures are logged.
void launchUpdater();

// main's last step: launchUpdater() when updatePending() is set, nothing otherwise.
void launchUpdaterIfPending();
