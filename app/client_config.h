// The edition record: the attributes of the edition element in force in the built-in edition table.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Attribute name to value, ordered by name; an absent key reads as the empty text.
using ClientConfig = QMap<QString, QString>;

// Outcome of reading an edition table.
struct EditionTableResult {
    bool parsed = false;      // false: the bytes were not XML; the caller keeps its previous record
    QString editionName;      // the root's "name"
    ClientConfig config;      // the matching element's attributes; empty when none matches
};

// Parses an edition table (UTF-8 XML, root "root" with "name", "client" children with the attributes).
EditionTableResult readEditionTable(const QByteArray& xml);

// The two editions whose tray starts without a way to show the window.
bool editionKeepsTrayMode(const QString& editionName);
