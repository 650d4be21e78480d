// Key tables of the keyboards' lighting matrix: the key name of each of the 126 matrix positions.
#pragma once

#include <QMap>
#include <QString>

#include <array>

// Position i of the per-key lighting matrix is named keyPositionNames[i]; unused positions are empty texts.
constexpr int kKeyPositionCount = 126;
extern const std::array<const char*, kKeyPositionCount> keyPositionNames;

// Key name -> matrix position, for every named position.
QMap<QString, int> keyPositionIndexMap();
