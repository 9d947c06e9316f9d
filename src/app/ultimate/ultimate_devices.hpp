#pragma once
// The connected C64 Ultimate devices of the application and the commands that
// reach them from the menus and panes: open the C64 Ultimate dialog, run a
// cartridge or play a tune at once, create a disk set, the pane's device menu.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ultimate/ultimate_ui_state.hpp"
#include "domain/command.hpp"

namespace varnwick {

struct App;
class WindowControl;
struct Panel;
struct UltimateDevice;

// A successful connection: the device of that server is forgotten first, and
// a connection with a device client comes back at the end of the list.
void ultimate_device_connected(App& app, const RemoteServer& server, std::string name,
                               std::shared_ptr<UltimateClient> client, std::uint16_t http_port);
// Drops the device of the server and its disk sets.
void forget_ultimate_link(App& app, const RemoteServer& server);

// The devices as the menus offer them.
std::vector<UltimateDevice> ultimate_menu_devices(const App& app);
const UltimateEndpoint* ultimate_device_of(const App& app, const RemoteServer& server);

// The devices offered for a path, in the order the dialog shows them.
std::vector<UltimateEndpoint> ultimate_endpoints_for(const App& app, const std::optional<std::string>& path);

// Continues the state the application keeps for the same device (host in any
// letter case, same HTTP port), or gives the fresh one.
std::shared_ptr<UltimateUiState> ultimate_ui_state_open(App& app, UltimateUiState fresh);

// What a send of a pane item to this device carries: a device path when the
// item lies on the device's own FTP storage, the local file otherwise.
std::optional<UltimateMediaSource> ultimate_resolve_pane_path(const std::string& path, const UltimateEndpoint& device);

// The selected images of a pane for "Create disk set…": nothing unless at
// least two, all disk images on the pane's own plain FTP server.
std::optional<std::vector<Location>> collect_disk_set_images(const Panel& panel);

// Starts a command of the state on its control task. A power-off first ends
// the device's live view (recording, keys, stream): asked to stop now,
// waited for on the control thread before the command goes out.
void ultimate_start_command(App& app, UltimateUiState& state, const RepaintNotifier& repaint,
                            UltimateCommand command);

// Runs the C64 Ultimate commands; false for any other command.
bool run_ultimate_command(App& app, const Command& command, WindowControl& window);

// Once per frame: the kept state's results, and its end.
void ultimate_kept_state_frame(App& app);

}  // namespace varnwick
