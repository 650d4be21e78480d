// Reading and writing the "info" group of conf.ini.
#include "core/conf_ini.h"

#include "core/atomic_file.h"
#include "core/ini_text.h"
#include "core/program_files.h"

#include <QFile>

namespace {
const QString group = QStringLiteral("info");
} // namespace

ConfIni::ConfIni(const QString& folder) : m_folder(folder), m_path(folder + "/conf.ini") {}

QString ConfIni::value(const QString& key) const
{
    if (key.isEmpty())
        return {};
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return initext::value(file.readAll(), group, key).value_or(QString());
}

bool ConfIni::setValue(const QString& key, const QString& text)
{
    if (key.isEmpty() || !programfiles::pageMayWrite(m_folder, m_path))
        return false;
    // A file that cannot be read is not replaced: its other keys would be lost.
    const std::optional<QByteArray> current = atomicfile::currentContent(m_path);
    if (!current)
        return false;
    return atomicfile::replaceFile(m_path, initext::withValue(*current, group, key, text));
}
