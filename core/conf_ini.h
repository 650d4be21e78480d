// The settings file "conf.ini" of the application folder: texts under the group "info", UTF-8.
#pragma once

#include <QString>

class ConfIni {
public:
    // folder: the application folder, without a trailing "/".
    explicit ConfIni(const QString& folder);

    QString path() const { return m_path; }

    // The text stored under key; empty when the file or the key is missing (an empty key reads as missing).
    QString value(const QString& key) const;

    // Stores value under key and writes the file at once through a temporary file and a rename, every step
    // checked. True only when the whole new file is on disk; on any failure the old file stays as it was. A
    // conf.ini that is a program file of the folder or an executable (also through a link) is never written.
    bool setValue(const QString& key, const QString& text);

private:
    QString m_folder;
    QString m_path;
};
