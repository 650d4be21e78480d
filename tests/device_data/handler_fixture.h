// A device data handler with the built-in Driver maps, a recording DeviceFunctions, an in-memory file cache
// and a sleeper that only records its pauses.
#pragma once

#include "device/configuration_source.h"
#include "device/device_data_handler.h"
#include "fake_device_functions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class MapConfigurationSource : public ConfigurationSource {
public:
    QMap<QString, QString> files;
    QMap<QString, QString> cachedFiles() const override { return files; }
};

class HandlerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto fake = std::make_unique<FakeDeviceFunctions>();
        device = fake.get();
        handler = std::make_unique<device_data_handler>(nullptr, std::move(fake));
        for (const char* name : {"M1.0", "M2.0", "M4.0", "K1.0", "K2.0", "W1.0", "K4.0"})
            handler->readDriverVersion(QStringLiteral(":/drive/") + name);
        source = std::make_shared<MapConfigurationSource>();
        handler->setConfigurationSource(source);
        handler->setSleeper([this](int ms) { pauses.push_back(ms); });
    }

    // Files a configuration for deviceId whose Mode holds the given Key elements.
    void addConfiguration(const QString& deviceId, const QString& modeKeys = QString())
    {
        source->files.insert(QStringLiteral("/app/conf/%1.xml").arg(deviceId),
                             QStringLiteral("<?xml version=\"1.0\"?><Configuration><Conf><Key Index=\"2\" Value=\"%1\"/>"
                                            "</Conf><Mode Index=\"0\">%2</Mode></Configuration>")
                                 .arg(deviceId, modeKeys));
    }

    // Prepares the handler as a write to a device of driverVersion does, for calling encoders directly.
    void useMap(const QString& driverVersion)
    {
        ASSERT_TRUE(handler->selectDriverMap(driverVersion)) << driverVersion.toStdString();
        currentDriverVersion() = driverVersion;
    }

    FakeDeviceFunctions* device = nullptr;
    std::unique_ptr<device_data_handler> handler;
    std::shared_ptr<MapConfigurationSource> source;
    std::vector<int> pauses;
};

// "op target bytes length" of a call, for compact expectations.
inline std::string describe(const DeviceCall& c)
{
    QString s = c.op + QLatin1Char(' ') + c.target + QLatin1Char(' ') + c.bytes + QLatin1Char(' ') + c.length;
    if (c.code >= 0)
        s += QStringLiteral(" code%1").arg(c.code);
    if (!c.accepted)
        s += QStringLiteral(" refused");
    return s.toStdString();
}

inline std::vector<std::string> describeAll(const std::vector<DeviceCall>& calls)
{
    std::vector<std::string> out;
    for (const DeviceCall& c : calls)
        out.push_back(describe(c));
    return out;
}
