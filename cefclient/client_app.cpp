// The browser application object; see client_app.h.
#include "cefclient/client_app.h"

#include "cefclient/message_event.h"
#include "core/temp_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

const char* const ClientApp::kScheme = "quenmar";
const char* const ClientApp::kImageDomain = "settings";
const char* const ClientApp::kLocalDomain = "local";

void ClientApp::registerSchemes()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    QWebEngineUrlScheme scheme(kScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A secure scheme with cross-origin requests allowed, so our pages may use storage and fetch each
    // other's files like pages of the web.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

ClientApp::ClientApp() : ClientApp(Settings()) {}

ClientApp::ClientApp(const Settings& settings)
    : settings_(settings), cookieableSchemes_{QStringLiteral("http"), QStringLiteral("https")}
{
    if (settings_.cachePath.isEmpty())
        settings_.cachePath = userTempPath() + QStringLiteral("/Brisvale");
}

void ClientApp::OnContextInitialized(QWebEngineProfile* profile)
{
    messageEventType(); // registered at start, before any page request can arrive
    if (!profile)
        profile = QWebEngineProfile::defaultProfile();
    QDir().mkpath(settings_.cachePath);
    profile->setCachePath(settings_.cachePath);
    profile->setPersistentStoragePath(settings_.cachePath + QStringLiteral("/storage"));
    profile->setHttpUserAgent(settings_.userAgent);
    profile->setPersistentCookiesPolicy(settings_.persistSessionCookies ? QWebEngineProfile::ForcePersistentCookies
                                                                        : QWebEngineProfile::AllowPersistentCookies);
}
