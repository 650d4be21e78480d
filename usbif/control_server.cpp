// ControlServer: a poll() loop over a Unix listening socket and its clients, one JSON request per line.
#include "usbif/control_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace usbif {

namespace {

// The limit applies to what is left once complete lines have been taken out, so it bounds one
// unfinished request: 1048576 bytes are still kept, one more drops the client.
constexpr std::size_t kMaxRequest = 1 << 20;  // a client sending more without a newline is dropped
constexpr int kSendTimeoutSeconds = 1;

// Tells a served socket from a leftover file by connecting: the file of a process that has ended
// refuses the connection. The probe sends nothing and closes at once.
bool socketAlive(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool alive = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return alive;
}

// A stream socket may take only part of the text, so this resumes at the first unsent byte.
// MSG_NOSIGNAL turns a vanished peer into a false result instead of a SIGPIPE that would end the
// process.
bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

std::string ControlServer::defaultPath()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return std::string();
    return std::string(runtime) + "/quenmar-usbemu.sock";
}

ControlServer::ControlServer(const std::string& path, Handler handler)
    : m_path(path)
    , m_handler(std::move(handler))
{
    sockaddr_un addr{};
    // The size test leaves room for the terminating zero in sun_path. Returning here keeps
    // m_listen at -1, which listening() and the destructor read as idle.
    if (path.empty() || path.size() >= sizeof addr.sun_path || socketAlive(path))
        return;
    // bind() refuses a path that already exists, so the stale file has to go first.
    unlink(path.c_str());
    m_listen = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return;
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // Masking with 0177 leaves 0600, read and write for the owner, from the moment bind() creates
    // the file. The mask belongs to the whole process, hence the restore right after.
    const mode_t old = umask(0177);
    const bool bound = bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    umask(old);
    if (!bound || listen(m_listen, 4) != 0 || pipe2(m_wake, O_CLOEXEC) != 0) {
        close(m_listen);
        m_listen = -1;
        return;
    }
    m_thread = std::thread([this] { loop(); });
}

ControlServer::~ControlServer()
{
    // An idle server has no thread or pipe, and the file at m_path may belong to another process,
    // so nothing is removed.
    if (m_listen < 0)
        return;
    const char stop = 'x';
    // The byte ends the unlimited poll() in loop(). The descriptors are closed only after the
    // join, since the loop uses them until then.
    [[maybe_unused]] ssize_t n = write(m_wake[1], &stop, 1);
    if (m_thread.joinable())
        m_thread.join();
    close(m_listen);
    close(m_wake[0]);
    close(m_wake[1]);
    unlink(m_path.c_str());
}

void ControlServer::loop()
{
    std::map<int, std::string> clients;  // descriptor -> bytes received so far
    for (;;) {
        // Rebuilt each round so that added and dropped clients are followed. Slots 0 and 1 are
        // fixed; clients start at 2.
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listen, POLLIN, 0}};
        for (const auto& c : clients)
            fds.push_back({c.first, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents)
            break;
        if (fds[1].revents & POLLIN) {
            const int client = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // A client that stops reading its replies is dropped rather than blocking this thread.
                const timeval timeout{kSendTimeoutSeconds, 0};
                setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
                clients[client];
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (!fds[i].revents)
                continue;
            const int fd = fds[i].fd;
            char buffer[4096];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            std::string& pending = clients[fd];
            bool drop = n <= 0;
            if (!drop)
                pending.append(buffer, std::size_t(n));
            std::size_t newline;
            // One read may hold several requests or part of one: "a\nb\nc" answers a and b and
            // keeps c for the next read.
            while (!drop && (newline = pending.find('\n')) != std::string::npos) {
                const std::string request = pending.substr(0, newline);
                pending.erase(0, newline + 1);
                drop = !writeAll(fd, m_handler(request) + "\n");
            }
            if (drop || pending.size() > kMaxRequest) {
                close(fd);
                clients.erase(fd);
            }
        }
    }
    for (const auto& c : clients)
        close(c.first);
}

} // namespace usbif
