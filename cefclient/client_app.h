// The browser application object: process-wide browser set-up that must happen before and right after the
// Qt application object exists.
#pragma once

#include <QString>
#include <QStringList>

class QWebEngineProfile;

class ClientApp {
public:
    // The custom scheme: page templates under host "local", images under host "settings".
    static const char* const kScheme;      // "quenmar"
    static const char* const kImageDomain; // "settings"
    static const char* const kLocalDomain; // "local"

    // Must run before QApplication is constructed: registers the custom scheme with the engine and shares
    // OpenGL contexts between windows (the engine needs it).
    static void registerSchemes();

    // Browser-process settings applied to the profile once the application object exists.
    struct Settings {
        QString cachePath;     // empty: the per-user temporary folder + "/Brisvale"
        QString userAgent = QStringLiteral("VelkorTessarine-Brisvale-En");
        bool persistSessionCookies = true;
    };

    ClientApp();
    explicit ClientApp(const Settings& settings);

    // Applies the settings to `profile` (the default profile when null): cache and storage folder, user
    // agent, cookie persistence for the cookie-able schemes.
    void OnContextInitialized(QWebEngineProfile* profile = nullptr);

    // "http" and "https".
    const QStringList& cookieableSchemes() const { return cookieableSchemes_; }
    const Settings& settings() const { return settings_; }

private:
    Settings settings_;
    QStringList cookieableSchemes_;
};
