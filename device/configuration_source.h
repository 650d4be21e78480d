// Where the device data handler finds the page's per-device configuration files: the main window's file
// cache (path -> file text), read as a copy.
#pragma once

#include <QMap>
#include <QString>

class ConfigurationSource {
public:
    virtual ~ConfigurationSource() = default;
    // A copy of the cached files, path -> text, in path order.
    virtual QMap<QString, QString> cachedFiles() const = 0;
};
