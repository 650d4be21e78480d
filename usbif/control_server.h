// ControlServer: the emulator's local control socket. Each line a client sends is one JSON request for
// Library::command; the reply goes back as one line.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace usbif {

class ControlServer {
public:
    using Handler = std::function<std::string(const std::string&)>;

    // Listens on a Unix socket at path (mode 0600). A stale socket file is replaced; a live one (another
    // process serving it) is left alone and this server stays idle.
    ControlServer(const std::string& path, Handler handler);
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    bool listening() const { return m_listen >= 0; }
    const std::string& path() const { return m_path; }

    // $XDG_RUNTIME_DIR/quenmar-usbemu.sock, or empty when there is no runtime folder.
    static std::string defaultPath();

private:
    void loop();

    std::string m_path;
    Handler m_handler;
    int m_listen = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace usbif
