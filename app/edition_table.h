// The built-in edition table: which edition is in force and its record.
#pragma once

#include "core/client_config.h"

#include <QByteArray>
#include <QString>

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
