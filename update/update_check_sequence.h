// The start-up update checks: one check per connected device, in name order and 200 ms apart, each replacing
// the one before it, so the check of the last device lives on. A check whose dialog is open stops the
// sequence and is never deleted under it.
#pragma once

#include "update/update_check.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class UpdateCheckSequence : public QObject {
    Q_OBJECT
public:
    static constexpr int kSpacingMs = 200;

    struct Device {
        QString name;
        QString firmwareVersion;
    };

    UpdateCheckSequence(QString serviceAddress, QString clientVersion, UpdateDialogHost host,
                        QObject* parent = nullptr);
    // Deletes the current check (aborting its request).
    ~UpdateCheckSequence() override;

    // Checks the devices in the given order. Without devices no check is made.
    void start(const QList<Device>& devices);

    // The time between two checks (kSpacingMs unless changed).
    void setSpacing(int ms) { m_spacing.setInterval(ms); }

    UpdateCheck* currentCheck() const { return m_current; }
    bool isRunning() const { return m_running; }

signals:
    // A new check has been made for the device and its request sent.
    void checkStarted(UpdateCheck* check, const QString& deviceName);
    // No further check will be made.
    void finished();

private:
    void startNext();
    void afterSpacing();
    void stop();

    QString m_serviceAddress;
    QString m_clientVersion;
    UpdateDialogHost m_host;
    QList<Device> m_pending;
    QPointer<UpdateCheck> m_current;
    QTimer m_spacing;
    bool m_running = false;
};
