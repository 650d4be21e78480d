// The argument lists of the external updater programs. Texts from the update service or the page stay single
// arguments whatever they contain; the joined text is for the log only.
#pragma once

#include <QString>
#include <QStringList>

namespace UpdaterCommandLine {

// "Updater.exe" started from the update dialog: --update=VelkorTessarine --down=<package>
// --deployment=<deployment> --version=<firmware version>.
QStringList prompted(const QString& package, const QString& deployment, const QString& version);

// "Updater.exe" started after shut-down: the prompted list and --SilentUpgrade.
QStringList silent(const QString& package, const QString& deployment, const QString& version);

// "update.exe" of the application folder: --update=VelkorTessarine --version=<device version> --SilentUpgrade.
QStringList clientUpdate(const QString& deviceVersion);

// The arguments joined by blanks, as the log shows them.
QString joined(const QStringList& arguments);

} // namespace UpdaterCommandLine
