// The input side of the main window: the virtual HID device client with its output sink, the button source
// of the filter, the command player's services and the page function "RefreshVirtualDrive".
#pragma once

#include "input/input_environment.h"
#include "input/remap_table.h"

#include <memory>

class SyntheticClicks;
class Window;
struct SubsystemHooks;

class InputWiring : public InputEnvironment, public std::enable_shared_from_this<InputWiring> {
public:
    // `lookup` is Application::defineHidCode.
    explicit InputWiring(DefineLookup lookup);
    ~InputWiring() override;
    InputWiring(const InputWiring&) = delete;
    InputWiring& operator=(const InputWiring&) = delete;

    // The window's virtual-device hooks and its input environment.
    void fillHooks(SubsystemHooks& hooks);
    // After construction: "RefreshVirtualDrive".
    void attach(Window* window);

    pvmulti_client client() override { return m_client; }
    QString defineHidCode(const QString& key) override;
    std::unique_ptr<ButtonSource> createButtonSource() override;
    PlayerServices createPlayerServices() override;

private:
    bool connectClient();
    void releaseClient();

    DefineLookup m_lookup;
    std::shared_ptr<SyntheticClicks> m_marks;
    pvmulti_client m_client = nullptr;
};
