// The client of the virtual HID device: alloc, connect, report writes, disconnect, free. Connecting opens an
// output sink (uinput, else XTest on X11); "connected" means a sink could be opened.
#pragma once

#include "input/input_sink.h"
#include "input/vmulti_report.h"

#include <QMetaType>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class SyntheticClicks;
class VirtualHidDevice;

using SinkOpener = std::function<std::unique_ptr<InputSink>()>;

struct vmulti_client {
    SinkOpener opener;
    std::shared_ptr<SyntheticClicks> marks;
    std::mutex mutex;
    std::unique_ptr<VirtualHidDevice> device;
    VMultiControlReport report;
};
using pvmulti_client = vmulti_client*;
Q_DECLARE_METATYPE(pvmulti_client)

// A new client, not connected; `opener` makes its sink at connect time.
pvmulti_client vmulti_alloc(SinkOpener opener, std::shared_ptr<SyntheticClicks> marks = {});
// Disconnects (releasing every held key and button) and frees.
void vmulti_free(pvmulti_client client);
// False when no sink opens; nothing stays open then.
bool vmulti_connect(pvmulti_client client);
// Releases every key and button still held, then closes the sink.
void vmulti_disconnect(pvmulti_client client);
bool vmulti_is_connected(pvmulti_client client);

bool vmulti_update_relative_mouse(pvmulti_client client, std::uint8_t buttons, std::uint8_t x, std::uint8_t y,
                                  std::uint8_t wheel);
bool vmulti_update_keyboard(pvmulti_client client, std::uint8_t modifiers, const KeyCodes& keys);
// Every key and button the device holds goes up; nothing when not connected.
void vmulti_release_all(pvmulti_client client);
