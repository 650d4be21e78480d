// A session manager of the test's own on the X session management protocol (through libSM and libICE): it
// listens on a local socket, registers the programs that connect (SESSION_MANAGER names its address), and asks
// them to save and to die as a desktop's session manager does at a checkpoint and at a logout. It runs on the
// test's event loop. One exists at a time per process (libSM's manager side is set up once per process).
#pragma once

#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QSocketNotifier;

class SessionManagerStandIn : public QObject {
    Q_OBJECT
public:
    SessionManagerStandIn();
    ~SessionManagerStandIn() override;

    // The local address for SESSION_MANAGER; empty when the manager cannot listen (error() says why).
    QString address() const { return m_address; }
    QString error() const { return m_error; }

    // Clients that registered and whose connection is open.
    int clients() const;
    // Save requests the clients answered as done, and connections the clients closed.
    int savesDone() const { return m_savesDone; }
    int closedConnections() const { return m_closed; }

    // A save request to every client: a checkpoint (shutdown false) or the first step of a logout.
    void saveYourself(bool shutdown);
    // The end of the session: every client is told to die.
    void die();

    // One connected program; public for libSM's callbacks.
    struct Client {
        SessionManagerStandIn* manager = nullptr;
        void* iceConnection = nullptr;
        void* smsConnection = nullptr;
        bool registered = false;
        std::unique_ptr<QSocketNotifier> notifier;
    };
    // The client whose ICE connection carries a new session connection, now bound to it.
    Client* clientForNewSession(void* smsConnection);
    void clientRegistered(Client* client) { client->registered = true; }
    void saveDone() { ++m_savesDone; }
    // The client closed its connection, or it broke: forgotten from the next turn of the event loop on.
    void closeClient(Client* client);

private:
    void accept(void* listenObject);
    void process(Client* client);

    QString m_address;
    QString m_error;
    void* m_listenObjects = nullptr;
    int m_listenCount = 0;
    std::vector<std::unique_ptr<QSocketNotifier>> m_listenNotifiers;
    std::vector<std::unique_ptr<Client>> m_clients;
    int m_savesDone = 0;
    int m_closed = 0;
};
