// Reading and writing the "info" group of conf.ini.
#include "core/conf_ini.h"

#include <QSettings>

namespace {
constexpr char group[] = "info";

void openInfo(QSettings& settings)
{
    settings.setIniCodec("UTF-8");
    settings.beginGroup(group);
}
} // namespace

ConfIni::ConfIni(const QString& folder) : m_path(folder + "/conf.ini") {}

QString ConfIni::value(const QString& key) const
{
    if (key.isEmpty())
        return {};
    QSettings settings(m_path, QSettings::IniFormat);
    openInfo(settings);
    return settings.value(key).toString();
}

bool ConfIni::setValue(const QString& key, const QString& text)
{
    if (key.isEmpty())
        return false;
    {
        QSettings settings(m_path, QSettings::IniFormat);
        openInfo(settings);
        settings.setValue(key, text);
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return false;
    }
    return value(key) == text;
}
