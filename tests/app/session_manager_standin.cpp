// The test's session manager; see session_manager_standin.h.
#include "tests/app/session_manager_standin.h"

#include <QSocketNotifier>

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <cstdlib>
#include <cstring>

namespace {
// Plays the manager's side of the X session management protocol on the test's event loop. Socket
// notifiers drive it: a listening socket leads to accept(), which finishes the ICE set-up and
// stores a Client, and that client's own notifier leads to process(), which lets libICE dispatch
// messages to the callbacks here. The first session message reaches newClient, which has no object
// of its own to work on and so finds the manager through this pointer. The later callbacks get
// their Client as data. Clients stay in the list until the manager is destroyed, so these raw
// pointers hold even after a connection closes.
SessionManagerStandIn* currentManager = nullptr;

// Only programs on this machine's local socket get in.
Bool localHostOnly(char* hostName)
{
    // The six characters compared include the slash: "local/host" passes, "tcp/host" and a null
    // name do not.
    return hostName && std::strncmp(hostName, "local/", 6) == 0;
}

// libICE's default ends the process on a broken connection; here the connection is only forgotten.
void ignoreIoError(IceConn) {}

using Client = SessionManagerStandIn::Client;

Client* clientOf(SmPointer data)
{
    return static_cast<Client*>(data);
}

Status registerClient(SmsConn connection, SmPointer data, char* previousId)
{
    // An id from an earlier session is not looked up: the string, which belongs to this callback,
    // is freed, and each registration gets a new id.
    std::free(previousId);
    char* id = SmsGenerateClientID(connection);
    if (!id)
        return 0;
    SmsRegisterClientReply(connection, id);
    std::free(id);
    // Marked only after the reply has gone out; until then clients(), saveYourself() and die()
    // pass this client over.
    clientOf(data)->manager->clientRegistered(clientOf(data));
    return 1;
}

void interactRequest(SmsConn connection, SmPointer, int)
{
    // Permission is given at once, with no queue among clients.
    SmsInteract(connection);
}

void interactDone(SmsConn, SmPointer, Bool) {}

void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}

void saveYourselfPhase2Request(SmsConn connection, SmPointer)
{
    // The second phase is granted at once too, without waiting for other clients to finish their
    // first.
    SmsSaveYourselfPhase2(connection);
}

void saveYourselfDone(SmsConn, SmPointer data, Bool)
{
    clientOf(data)->manager->saveDone();
}

void closeConnection(SmsConn, SmPointer data, int count, char** reasons)
{
    // libSM hands the reasons over to the callback, which has to free them.
    SmFreeReasons(count, reasons);
    clientOf(data)->manager->closeClient(clientOf(data));
}

void setProperties(SmsConn, SmPointer, int count, SmProp** properties)
{
    // Properties are not kept. The callback owns both the entries and the array, so each entry
    // goes first and the array after it.
    for (int i = 0; i < count; ++i)
        SmFreeProperty(properties[i]);
    std::free(properties);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn connection, SmPointer)
{
    // Matches setProperties, which stores nothing: the answer is an empty list.
    SmsReturnProperties(connection, 0, nullptr);
}

// A new client on the session protocol: the Client made when its ICE connection was accepted is the last one
// without a session connection.
Status newClient(SmsConn connection, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char** failure)
{
    Client* client = nullptr;
    // Without a living manager the client stays null and the session is refused below.
    if (currentManager)
        client = currentManager->clientForNewSession(connection);
    // libSM frees the failure text, so it has to come from malloc, as strdup's does.
    if (!client) {
        *failure = strdup("no connection for this client");
        return 0;
    }
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask
            | SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask
            | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask
            | SmsGetPropertiesProcMask;
    *callbacks = {};
    // Each callback set here needs its bit in the mask above, and each gets the same Client as its
    // data.
    callbacks->register_client = {registerClient, client};
    callbacks->interact_request = {interactRequest, client};
    callbacks->interact_done = {interactDone, client};
    callbacks->save_yourself_request = {saveYourselfRequest, client};
    callbacks->save_yourself_phase2_request = {saveYourselfPhase2Request, client};
    callbacks->save_yourself_done = {saveYourselfDone, client};
    callbacks->close_connection = {closeConnection, client};
    callbacks->set_properties = {setProperties, client};
    callbacks->delete_properties = {deleteProperties, client};
    callbacks->get_properties = {getProperties, client};
    return 1;
}
} // namespace

SessionManagerStandIn::SessionManagerStandIn()
{
    // Set before SmsInitialize, so that newClient can find the manager from the first message on.
    currentManager = this;
    IceSetIOErrorHandler(ignoreIoError);
    char error[256] = {};
    if (!SmsInitialize("quenmar-test", "1.0", newClient, nullptr, localHostOnly, sizeof error, error)) {
        m_error = QStringLiteral("SmsInitialize: ") + QString::fromLocal8Bit(error);
        return;
    }
    IceListenObj* objects = nullptr;
    if (!IceListenForConnections(&m_listenCount, &objects, sizeof error, error)) {
        m_error = QStringLiteral("IceListenForConnections: ") + QString::fromLocal8Bit(error);
        return;
    }
    m_listenObjects = objects;
    for (int i = 0; i < m_listenCount; ++i) {
        // This check covers the ICE connection itself; the one given to SmsInitialize covers the
        // session protocol on top of it.
        IceSetHostBasedAuthProc(objects[i], localHostOnly);
        char* id = IceGetListenConnectionString(objects[i]);
        const QString network = QString::fromLocal8Bit(id);
        std::free(id);
        // Only the local socket is offered and watched.
        if (!network.startsWith(QLatin1String("local/")))
            continue;
        // The first local address is the one offered, though each local socket is watched.
        if (m_address.isEmpty())
            m_address = network;
        auto notifier = std::make_unique<QSocketNotifier>(IceGetListenConnectionNumber(objects[i]),
                                                          QSocketNotifier::Read);
        // Copied into a local so that the lambda keeps the listen object itself, not the loop's
        // index or array.
        IceListenObj object = objects[i];
        connect(notifier.get(), &QSocketNotifier::activated, this, [this, object] { accept(object); });
        m_listenNotifiers.push_back(std::move(notifier));
    }
    if (m_address.isEmpty())
        m_error = QStringLiteral("no local transport to listen on");
}

SessionManagerStandIn::~SessionManagerStandIn()
{
    // Order matters: the notifier goes before the descriptor it watches is closed, and the session
    // layer before the ICE connection that carries it. Clients closed earlier have both pointers
    // null and are skipped.
    for (const auto& client : m_clients) {
        client->notifier.reset();
        if (client->smsConnection)
            SmsCleanUp(static_cast<SmsConn>(client->smsConnection));
        if (client->iceConnection) {
            IceSetShutdownNegotiation(static_cast<IceConn>(client->iceConnection), False);
            IceCloseConnection(static_cast<IceConn>(client->iceConnection));
        }
    }
    m_clients.clear();
    // These notifiers watch the listen objects' descriptors, so they go before the objects are
    // freed.
    m_listenNotifiers.clear();
    if (m_listenObjects)
        IceFreeListenObjs(m_listenCount, static_cast<IceListenObj*>(m_listenObjects));
    currentManager = nullptr;
}

void SessionManagerStandIn::accept(void* listenObject)
{
    IceAcceptStatus status = IceAcceptFailure;
    IceConn connection = IceAcceptConnection(static_cast<IceListenObj>(listenObject), &status);
    if (!connection || status != IceAcceptSuccess)
        return;
    // The connection set-up is a short exchange the client makes at once.
    IceConnectStatus state = IceConnectPending;
    // Runs the exchange to its end within this call, so the event loop stands still meanwhile. A
    // read error leaves the state short of accepted, and the connection is dropped below.
    while ((state = IceConnectionStatus(connection)) == IceConnectPending) {
        if (IceProcessMessages(connection, nullptr, nullptr) == IceProcessMessagesIOError)
            break;
    }
    if (state != IceConnectAccepted) {
        // With negotiation off, the close takes effect without asking the other side first.
        IceSetShutdownNegotiation(connection, False);
        IceCloseConnection(connection);
        return;
    }
    auto client = std::make_unique<Client>();
    client->manager = this;
    client->iceConnection = connection;
    client->notifier = std::make_unique<QSocketNotifier>(IceConnectionNumber(connection), QSocketNotifier::Read);
    // The list owns the Client through a pointer, so this address stays the same when the vector
    // grows.
    Client* raw = client.get();
    connect(client->notifier.get(), &QSocketNotifier::activated, this, [this, raw] { process(raw); });
    m_clients.push_back(std::move(client));
}

SessionManagerStandIn::Client* SessionManagerStandIn::clientForNewSession(void* smsConnection)
{
    IceConn connection = SmsGetIceConnection(static_cast<SmsConn>(smsConnection));
    for (const auto& client : m_clients) {
        // The match goes by the ICE connection underneath, not by the order of arrival. An entry
        // that already has a session is passed over, so no connection is bound twice.
        if (client->iceConnection == connection && !client->smsConnection) {
            client->smsConnection = smsConnection;
            return client.get();
        }
    }
    return nullptr;
}

void SessionManagerStandIn::process(Client* client)
{
    if (!client->iceConnection)
        return;
    const IceProcessMessagesStatus status =
        IceProcessMessages(static_cast<IceConn>(client->iceConnection), nullptr, nullptr);
    // Dispatching may already have closed this client through closeConnection; closeClient then
    // returns without counting it again.
    if (status != IceProcessMessagesSuccess)
        closeClient(client);
}

void SessionManagerStandIn::closeClient(Client* client)
{
    // A null ICE connection marks a client as closed, which makes a second call harmless and keeps
    // m_closed at one per connection.
    if (!client->iceConnection)
        return;
    ++m_closed;
    // Switched off, not destroyed, because this can run inside that notifier's own activated
    // signal.
    client->notifier->setEnabled(false);
    if (client->smsConnection)
        SmsCleanUp(static_cast<SmsConn>(client->smsConnection));
    client->smsConnection = nullptr;
    IceSetShutdownNegotiation(static_cast<IceConn>(client->iceConnection), False);
    IceCloseConnection(static_cast<IceConn>(client->iceConnection));
    // The entry stays in the list with both pointers null, so process() and the loops over the
    // clients skip it.
    client->iceConnection = nullptr;
}

int SessionManagerStandIn::clients() const
{
    int count = 0;
    for (const auto& client : m_clients) {
        if (client->registered && client->smsConnection)
            ++count;
    }
    return count;
}

void SessionManagerStandIn::saveYourself(bool shutdown)
{
    for (const auto& client : m_clients) {
        // Sends the request only; the answers arrive later through the event loop and are counted
        // in saveDone(). The client may not interact with the user, and is not told to hurry.
        if (client->registered && client->smsConnection)
            SmsSaveYourself(static_cast<SmsConn>(client->smsConnection), SmSaveBoth, shutdown ? True : False,
                            SmInteractStyleNone, False);
    }
}

void SessionManagerStandIn::die()
{
    for (const auto& client : m_clients) {
        // A client answers by closing its connection, which removes it from clients() once the
        // event loop has read that.
        if (client->registered && client->smsConnection)
            SmsDie(static_cast<SmsConn>(client->smsConnection));
    }
}
