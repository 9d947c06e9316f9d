#pragma once
// The "C64" button of a pane showing a connected device's folder, its device
// menu, and the pane command that carries the chosen entry.
#include <memory>
#include <optional>

#include <imgui.h>
#include <imgui_internal.h>

#include "domain/command.hpp"
#include "domain/remote.hpp"

namespace varnwick {

struct App;
class WindowControl;
struct UltimateEndpoint;

// The kinds of a device menu entry, as `PaneMenuAction::kind`.
enum class UltimateMenuKind : std::uint8_t { LiveScreen, FreezeToCrt, JoystickMode, Machine, SidPlayer, Information };

// The button in `area` and its popup "ultimate-pane-menu"; the entry chosen
// in this frame, if any.
std::optional<PaneMenuAction> pane_menu_show(App& app, const ImRect& area, const UltimateEndpoint& device);

// Runs a chosen entry for the device of `server`; nothing when it is gone.
void pane_menu_run_command(App& app, WindowControl& window, const RemoteServer& server, const PaneMenuAction& action);

// The rows of the device menu (also the live view's C64 menu); `joystick`
// is the menu's own joystick read, kept while the menu shows it.
struct UltimateJoystickRead;
std::optional<PaneMenuAction> ultimate_device_menu(App& app, const UltimateEndpoint& device,
                                                   std::shared_ptr<UltimateJoystickRead>& joystick, bool enabled);


}  // namespace varnwick
