// The updater argument lists; see updater_command_line.h.
#include "update/updater_command_line.h"

namespace UpdaterCommandLine {

namespace {
// Builds the updater argument lists with one list item per switch and value; silent extends the
// prompted list, while clientUpdate makes its own.
const QString kUpdateSwitch = QStringLiteral("--update=VelkorTessarine");
const QString kSilentSwitch = QStringLiteral("--SilentUpgrade");
} // namespace

QStringList prompted(const QString& package, const QString& deployment, const QString& version)
{
    // An empty value keeps its switch, as in "--down=", so the positions stay the same.
    return {kUpdateSwitch, QStringLiteral("--down=") + package, QStringLiteral("--deployment=") + deployment,
            QStringLiteral("--version=") + version};
}

QStringList silent(const QString& package, const QString& deployment, const QString& version)
{
    // prompted returns a new list, so appending here changes no other caller's arguments.
    return prompted(package, deployment, version) << kSilentSwitch;
}

QStringList clientUpdate(const QString& deviceVersion)
{
    return {kUpdateSwitch, QStringLiteral("--version=") + deviceVersion, kSilentSwitch};
}

QString joined(const QStringList& arguments)
{
    return arguments.join(QLatin1Char(' '));
}

} // namespace UpdaterCommandLine
