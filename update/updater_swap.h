// Swapping in a delivered updater: "Updater-new.exe" replaces "Updater.exe" of the same folder through a
// temporary file and a rename, retried on a timer while the old updater cannot be replaced.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class UpdaterSwap : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        NoNewUpdater, // no "Updater-new.exe": nothing to do
        Replaced,     // "Updater.exe" is the new updater; "Updater-new.exe" is gone
        GaveUp,       // every attempt failed: both files stay as they were
    };
    Q_ENUM(Outcome)

    static constexpr int kAttempts = 30;
    static constexpr int kRetryIntervalMs = 100;

    // folder: where both updaters live, with or without a trailing "/".
    explicit UpdaterSwap(const QString& folder, QObject* parent = nullptr);

    // Makes the first attempt at once; finished follows after start has returned.
    void start();
    int attempts() const { return m_attempts; }

    static QString newUpdaterPath(const QString& folder);
    static QString updaterPath(const QString& folder);

signals:
    void finished(UpdaterSwap::Outcome outcome);

private:
    void attempt();
    void finish(Outcome outcome);

    QString m_newPath;
    QString m_targetPath;
    int m_attempts = 0;
    QTimer m_retry;
};
