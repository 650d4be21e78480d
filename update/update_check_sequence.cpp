// The start-up update checks; see update_check_sequence.h.
#include "update/update_check_sequence.h"

UpdateCheckSequence::UpdateCheckSequence(QString serviceAddress, QString clientVersion, UpdateDialogHost host,
                                         QObject* parent)
    : QObject(parent)
    , m_serviceAddress(std::move(serviceAddress))
    , m_clientVersion(std::move(clientVersion))
    , m_host(std::move(host))
{
    m_spacing.setSingleShot(true);
    m_spacing.setInterval(kSpacingMs);
    connect(&m_spacing, &QTimer::timeout, this, &UpdateCheckSequence::afterSpacing);
}

UpdateCheckSequence::~UpdateCheckSequence()
{
    m_spacing.stop();
    delete m_current;
}

void UpdateCheckSequence::start(const QList<Device>& devices)
{
    m_pending = devices;
    m_running = true;
    if (m_pending.isEmpty()) {
        stop();
        return;
    }
    startNext();
}

void UpdateCheckSequence::startNext()
{
    const Device device = m_pending.takeFirst();
    // Never called while the current check handles its reply (afterSpacing stops first), so deleting it here
    // cannot pull it from under its own handler.
    delete m_current;
    m_current = new UpdateCheck(m_serviceAddress, m_host, this);
    emit checkStarted(m_current, device.name);
    m_current->doCheckUpdate(m_clientVersion, device.firmwareVersion);
    m_spacing.start();
}

void UpdateCheckSequence::afterSpacing()
{
    if (!m_current || m_current->isHandlingReply()) {
        // The current check's dialog is open: it decides; no later check replaces it.
        stop();
        return;
    }
    const int result = m_current->result();
    if ((result != UpdateCheck::kNoDialog && result != UpdateCheck::kPending) || m_pending.isEmpty()) {
        stop();
        return;
    }
    startNext();
}

void UpdateCheckSequence::stop()
{
    m_spacing.stop();
    m_pending.clear();
    if (!m_running)
        return;
    m_running = false;
    emit finished();
}
