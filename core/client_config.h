// The edition record: the attributes of the edition element in force in the built-in edition table.
#pragma once

#include <QMap>
#include <QString>

// Attribute name to value, ordered by name; an absent key reads as the empty text.
using ClientConfig = QMap<QString, QString>;
