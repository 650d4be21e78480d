// The Define key table: key and button names (upper-cased) to HID usage code texts.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

class DefineTable {
public:
    // Reads the table from a resource or file. False when it cannot be opened; true otherwise, also when
    // the XML does not parse or has no root "keyboard" (the table then stays as it was).
    bool load(const QString& path);
    // Adds the rows of a table document; later rows with the same key win.
    void parse(const QByteArray& xml);
    // The code stored under exactly that key, or empty text.
    QString hidCode(const QString& key) const { return m_codes.value(key); }
    int size() const { return m_codes.size(); }

private:
    QMap<QString, QString> m_codes;
};
