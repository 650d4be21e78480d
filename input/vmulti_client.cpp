// The virtual HID device client over a decoder and an output sink.
#include "input/vmulti_client.h"

#include "input/virtual_hid_device.h"

#include <QDebug>

#include <cerrno>

namespace {

// Keeps a client's virtual device behind a mutex, so connecting, writing, releasing and
// disconnecting do not overlap. Both update calls encode their arguments and go through
// writeReport(), which stores the report in the client before giving its bytes to the device.
// Writes fail until vmulti_connect() has succeeded, and a null client is accepted throughout.
bool writeReport(pvmulti_client client, const VMultiControlReport& report)
{
    if (!client)
        return false;
    std::lock_guard<std::mutex> lock(client->mutex);
    client->report = report;
    if (!client->device) {
        qDebug("failed WriteFile %d\n", ENODEV);
        return false;
    }
    return client->device->write(client->report.bytes.data(), client->report.bytes.size());
}

} // namespace

pvmulti_client vmulti_alloc(SinkOpener opener, std::shared_ptr<SyntheticClicks> marks)
{
    auto* client = new vmulti_client;
    client->opener = std::move(opener);
    client->marks = std::move(marks);
    return client;
}

void vmulti_free(pvmulti_client client)
{
    if (!client)
        return;
    // Disconnecting takes and gives back the mutex before the delete destroys it. No other thread
    // may still be using the client by then.
    vmulti_disconnect(client);
    delete client;
}

bool vmulti_connect(pvmulti_client client)
{
    if (!client)
        return false;
    std::lock_guard<std::mutex> lock(client->mutex);
    // The old device goes before the opener runs, so reconnecting first releases held input, and a
    // failed reconnect leaves the client disconnected.
    client->device.reset();
    // Calling an empty std::function would throw, so a missing opener counts as no sink.
    std::unique_ptr<InputSink> sink = client->opener ? client->opener() : nullptr;
    if (!sink)
        return false;
    client->device = std::make_unique<VirtualHidDevice>(std::move(sink), client->marks);
    return true;
}

void vmulti_disconnect(pvmulti_client client)
{
    if (!client)
        return;
    std::lock_guard<std::mutex> lock(client->mutex);
    // The device releases whatever it still holds as it goes.
    client->device.reset();
}

bool vmulti_is_connected(pvmulti_client client)
{
    if (!client)
        return false;
    std::lock_guard<std::mutex> lock(client->mutex);
    // The answer holds only while the lock does; another thread may disconnect right after.
    return bool(client->device);
}

bool vmulti_update_relative_mouse(pvmulti_client client, std::uint8_t buttons, std::uint8_t x, std::uint8_t y,
                                  std::uint8_t wheel)
{
    return writeReport(client, encodeMouseReport(buttons, x, y, wheel));
}

bool vmulti_update_keyboard(pvmulti_client client, std::uint8_t modifiers, const KeyCodes& keys)
{
    return writeReport(client, encodeKeyboardReport(modifiers, keys));
}

void vmulti_release_all(pvmulti_client client)
{
    if (!client)
        return;
    std::lock_guard<std::mutex> lock(client->mutex);
    if (client->device)
        client->device->releaseAll();
}
