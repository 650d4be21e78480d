// Wiring of the input subsystem into the main window, and the application's Define key table.
#include "app/input_wiring.h"

#include "app/application.h"
#include "input/input_texts.h"
#include "input/synthetic_clicks.h"
#include "input/system_sinks.h"
#include "input/x11_button_source.h"
#include "input/x11_macro_desktop.h"
#include "window/window.h"

// Supplies the input subsystem with its key lookup, virtual device client, button source and
// player services, and gives the window its hooks for them. The connect hook makes the client on
// first use and the disconnect hook frees it, so client() is null before the one and after the
// other. The client and the button sources made here share one SyntheticClicks object.
InputWiring::InputWiring(DefineLookup lookup)
    : m_lookup(std::move(lookup)), m_marks(std::make_shared<SyntheticClicks>())
{
}

InputWiring::~InputWiring()
{
    releaseClient();
}

void InputWiring::fillHooks(SubsystemHooks& hooks)
{
    // Both lambdas hold a bare this; the shared pointer put in hooks.input is what keeps the
    // object alive for them, so a shared_ptr must already own it here.
    hooks.connectVMulti = [this] { return connectClient(); };
    hooks.disconnectVMulti = [this] { releaseClient(); };
    hooks.input = shared_from_this();
}

void InputWiring::attach(Window* window)
{
    window->setPageFunction(QStringLiteral("RefreshVirtualDrive"), [window](PageCall& call) {
        if (window->refreshVirtualDrive(call.text(QStringLiteral("VirtualStr"))))
            call.success(QLatin1String(input_texts::refreshSuccess));
        else
            call.failure(QLatin1String(input_texts::refreshFailed));
    });
}

bool InputWiring::connectClient()
{
    // A repeated connect without a release reuses the same client.
    if (!m_client)
        m_client = vmulti_alloc(openSystemSink, m_marks);
    return vmulti_connect(m_client);
}

void InputWiring::releaseClient()
{
    vmulti_free(m_client);
    // Cleared so that the destructor does not free the client a second time after a disconnect.
    m_client = nullptr;
}

QString InputWiring::defineHidCode(const QString& key)
{
    return m_lookup ? m_lookup(key) : QString();
}

std::unique_ptr<ButtonSource> InputWiring::createButtonSource()
{
    return std::make_unique<X11ButtonSource>(m_marks);
}

PlayerServices InputWiring::createPlayerServices()
{
    PlayerServices services;
    services.clock = std::make_unique<SteadyPlayerClock>();
    services.desktop = std::make_unique<X11MacroDesktop>(std::make_shared<SystemProgramStarter>());
    return services;
}

// ---- the application's Define key table

bool Application::loadDefineTable()
{
    return m_defineTable.load(QStringLiteral(":/drive/Define"));
}

QString Application::defineHidCode(const QString& key) const
{
    return m_defineTable.hidCode(key);
}
