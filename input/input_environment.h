// What the main window's remapping and macro parts need from the input subsystem: the virtual HID device
// client, the Define key table, the button source of the filter and the command player's services.
#pragma once

#include "input/button_source.h"
#include "input/player_services.h"
#include "input/vmulti_client.h"

#include <QString>

#include <memory>

class InputEnvironment {
public:
    virtual ~InputEnvironment() = default;
    // The window's virtual device client (null before connectVMulti).
    virtual pvmulti_client client() = 0;
    // Application::defineHidCode.
    virtual QString defineHidCode(const QString& key) = 0;
    virtual std::unique_ptr<ButtonSource> createButtonSource() = 0;
    virtual PlayerServices createPlayerServices() = 0;
};
