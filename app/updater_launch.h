// Starting the updater program after shut-down when a silent update is pending.
#pragma once

#include <QString>
#include <QStringList>

// The updater's path: updaterDirectory() + "Updater.exe".
QString updaterProgramPath();

// Splits the pending argument text into an argument list (quotes group words); no shell is involved.
QStringList updaterArgumentList(const QString& argumentText);

// Starts the updater with the pending arguments in the application folder, detached. Failures are ignored.
void launchUpdater();

// main's last step: launchUpdater() when updatePending() is set, nothing otherwise.
void launchUpdaterIfPending();
