// The hidraw TransportProvider: devices of the supported vendors through hidapi, feature reports for the
// protocol, input reports read from the hidraw nodes with poll().
#include "usbif/backend.h"

#include <hidapi.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace usbif {

namespace {

// Vendors whose devices the library lists: the maker's id and the id of its address-written mice.
constexpr std::uint16_t kVendors[] = {0x258A, 0x25A7};

class HidapiTransport : public FeatureTransport {
public:
    explicit HidapiTransport(hid_device* device) : m_device(device) {}
    ~HidapiTransport() override { hid_close(m_device); }
    bool sendFeature(const std::uint8_t* frame, std::size_t size) override
    {
        return hid_send_feature_report(m_device, frame, size) >= 0;
    }
    int getFeature(std::uint8_t* frame, std::size_t size) override
    {
        return hid_get_feature_report(m_device, frame, size);
    }

private:
    hid_device* m_device;
};

class HidrawProvider : public TransportProvider {
public:
    HidrawProvider()
    {
        hid_init();
        m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    }
    ~HidrawProvider() override
    {
        closeAll();
        if (m_wake >= 0)
            close(m_wake);
        hid_exit();
    }

    std::vector<NodeInfo> enumerate() override
    {
        std::vector<NodeInfo> nodes;
        for (std::uint16_t vendor : kVendors) {
            hid_device_info* list = hid_enumerate(vendor, 0);
            for (hid_device_info* d = list; d; d = d->next) {
                const std::string path = d->path ? d->path : "";
                auto it = std::find_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.id == path; });
                if (it == nodes.end()) {
                    nodes.push_back({path, d->vendor_id, d->product_id, std::max(d->interface_number, 0), {}});
                    it = nodes.end() - 1;
                }
                it->collections.push_back({d->usage_page, d->usage});
            }
            hid_free_enumeration(list);
        }
        return nodes;
    }

    std::unique_ptr<FeatureTransport> open(const std::string& node) override
    {
        hid_device* device = hid_open_path(node.c_str());
        if (!device)
            return nullptr;
        return std::make_unique<HidapiTransport>(device);
    }

    // The reader thread owns the open descriptors; a new set is handed over and picked up at its next wait.
    void setReadNodes(const std::vector<std::string>& nodes) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_pending = nodes;
            m_changed = true;
        }
        wake();
    }

    bool waitReport(std::vector<std::uint8_t>& report, int timeoutMs) override
    {
        applyPending();
        std::vector<pollfd> fds;
        fds.push_back({m_wake, POLLIN, 0});
        for (int fd : m_fds)
            fds.push_back({fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), timeoutMs) <= 0)
            return false;
        if (fds[0].revents & POLLIN) {
            std::uint64_t value = 0;
            [[maybe_unused]] ssize_t n = read(m_wake, &value, sizeof value);
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            const short events = fds[i].revents;
            if (events & POLLIN) {
                std::uint8_t buffer[1024];
                const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n > 0) {
                    report.assign(buffer, buffer + n);
                    return true;
                }
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    drop(fds[i].fd);
            } else if (events & (POLLERR | POLLHUP | POLLNVAL)) {
                // The device went away: its node would wake every poll at once from now on.
                drop(fds[i].fd);
            }
        }
        return false;
    }

    void wake() override
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(m_wake, &one, sizeof one);
    }

private:
    void applyPending()
    {
        std::vector<std::string> nodes;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_changed)
                return;
            m_changed = false;
            nodes = m_pending;
        }
        closeAll();
        for (const std::string& node : nodes) {
            const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                m_fds.push_back(fd);
        }
    }

    void drop(int fd)
    {
        m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), fd), m_fds.end());
        close(fd);
    }

    void closeAll()
    {
        for (int fd : m_fds)
            close(fd);
        m_fds.clear();
    }

    std::mutex m_mutex;
    std::vector<std::string> m_pending;
    bool m_changed = false;
    std::vector<int> m_fds;  // reader thread only
    int m_wake = -1;
};

} // namespace

std::unique_ptr<TransportProvider> makeHidrawProvider()
{
    return std::make_unique<HidrawProvider>();
}

} // namespace usbif
