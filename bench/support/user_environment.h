// The environment of a program started by a benchmark as a user of its own, so it finds no profile, settings
// or instance of the real user's.
#pragma once

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

namespace bench {

// The system environment with HOME at home and XDG_CONFIG_HOME, XDG_CACHE_HOME, XDG_DATA_HOME and
// XDG_RUNTIME_DIR in its folders "config", "cache", "data" and "runtime" (made, home and the runtime folder
// private to the user), and the browser's sandbox off (the benchmarks run as root).
inline QProcessEnvironment isolatedUserEnvironment(const QString& home)
{
    const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    QFile::setPermissions(home, owner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    const struct {
        const char* variable;
        const char* folder;
    } folders[] = {{"XDG_CONFIG_HOME", "config"}, {"XDG_CACHE_HOME", "cache"}, {"XDG_DATA_HOME", "data"},
                   {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& f : folders) {
        const QString path = home + "/" + f.folder;
        QDir().mkpath(path);
        env.insert(f.variable, path);
    }
    QFile::setPermissions(home + "/runtime", owner);
    env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return env;
}

// The environment of the client installed in appFolder: isolatedUserEnvironment(home) with the emulated
// devices' control socket in appFolder.
inline QProcessEnvironment clientEnvironment(const QString& home, const QString& appFolder)
{
    QProcessEnvironment env = isolatedUserEnvironment(home);
    env.insert("QUENMAR_EMULATOR_CONTROL", appFolder + "/emulator.sock");
    return env;
}

} // namespace bench
