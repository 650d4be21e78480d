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

// Opens a hidraw node for input reports: non-blocking, read only.
int openReportNode(const std::string& node)
{
    return ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

class HidrawProvider : public TransportProvider {
public:
    explicit HidrawProvider(ReportNodeOpener opener)
        : m_openNode(opener ? std::move(opener) : ReportNodeOpener(openReportNode))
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
            addEnumeratedInterfaces(nodes, list);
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
        for (const ReadNode& node : m_read)
            fds.push_back({node.fd, POLLIN, 0});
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
    struct ReadNode {
        std::string node;
        int fd;
    };

    // Each node's open file holds the reports that wait for it: a node that stays in the read set keeps its
    // file, so a new set loses none of them. Only the nodes that leave are closed, only the new ones opened.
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
        std::vector<ReadNode> kept;
        for (const std::string& node : nodes) {
            if (std::any_of(kept.begin(), kept.end(), [&](const ReadNode& k) { return k.node == node; }))
                continue;
            const auto open =
                std::find_if(m_read.begin(), m_read.end(), [&](const ReadNode& r) { return r.node == node; });
            if (open != m_read.end()) {
                kept.push_back(*open);
                m_read.erase(open);
                continue;
            }
            const int fd = m_openNode(node);
            if (fd >= 0)
                kept.push_back({node, fd});
        }
        closeAll();
        m_read = std::move(kept);
    }

    void drop(int fd)
    {
        m_read.erase(std::remove_if(m_read.begin(), m_read.end(), [fd](const ReadNode& r) { return r.fd == fd; }),
                     m_read.end());
        close(fd);
    }

    void closeAll()
    {
        for (const ReadNode& node : m_read)
            close(node.fd);
        m_read.clear();
    }

    ReportNodeOpener m_openNode;
    std::mutex m_mutex;
    std::vector<std::string> m_pending;
    bool m_changed = false;
    std::vector<ReadNode> m_read;  // reader thread only
    int m_wake = -1;
};

} // namespace

void addEnumeratedInterfaces(std::vector<NodeInfo>& nodes, const hid_device_info* list)
{
    // hidapi gives one entry per top-level collection of an interface: the entries of one node are grouped.
    for (const hid_device_info* d = list; d; d = d->next) {
        const std::string path = d->path ? d->path : "";
        auto it = std::find_if(nodes.begin(), nodes.end(), [&](const NodeInfo& n) { return n.id == path; });
        if (it == nodes.end()) {
            nodes.push_back({path, d->vendor_id, d->product_id, std::max(d->interface_number, 0), {}});
            it = nodes.end() - 1;
        }
        it->collections.push_back({d->usage_page, d->usage});
    }
}

std::unique_ptr<TransportProvider> makeHidrawProvider(ReportNodeOpener opener)
{
    return std::make_unique<HidrawProvider>(std::move(opener));
}

} // namespace usbif
