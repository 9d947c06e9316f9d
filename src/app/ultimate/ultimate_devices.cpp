/*
 * Keeps the list of connected Ultimate devices and runs the commands aimed at them. A command
 * enters at run_ultimate_command, has its files checked against the device list, and gets a UI
 * state that ends up in a dialog, usually with a task or pending files. ultimate_ui_state_open
 * stands between: it reuses the state in `app.ultimate_kept` when that belongs to the same device,
 * so a running task is not lost. ultimate_kept_state_frame polls that kept state and releases it
 * once nothing needs it.
 */
#include "app/ultimate/ultimate_devices.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/commands/file_commands.hpp"
#include "app/connect/location_texts.hpp"
#include "app/language.hpp"
#include "app/live/live_window.hpp"
#include "app/main_window.hpp"
#include "app/menus/pane_menus.hpp"
#include "app/menus/submenus.hpp"
#include "app/menus/ultimate_section.hpp"
#include "app/panes/pane_helpers.hpp"
#include "app/ultimate/pane_device_menu.hpp"
#include "domain/place.hpp"
#include "domain/ultimate_media.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ultimate/ultimate_media_send.hpp"

namespace varnwick {
namespace {

// The key's `http_port` holds the server's own port here, as ultimate_menu_devices fills it, and
// not the endpoint's `http_port`; `second` is the user and `flag` the protocol.
bool same_server(const RemoteServer& a, const UltimateEndpointKey& key) {
    return a.host == key.address && a.user == key.second && a.port == key.http_port &&
           static_cast<std::uint8_t>(a.protocol) == key.flag;
}

// Folds only A to Z, independent of the locale. The four-iterator form of std::equal also compares
// lengths, so a host that is merely a prefix of the other does not match.
bool host_equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

void open_dialog(App& app, std::shared_ptr<UltimateUiState> state) {
    UltimateDialog dialog;
    dialog.state = std::move(state);
    app.dialog = std::move(dialog);
    app.repaint.request();
}

// One device is selected and refreshed straight away. With two or more, or none, nothing is
// selected and no refresh is asked for.
UltimateUiState fresh_state(std::vector<UltimateEndpoint> devices, bool select_single) {
    UltimateUiState s;
    s.devices = std::move(devices);
    if (select_single && s.devices.size() == 1) {
        s.selected = 0;
        s.refresh_request = true;
    }
    return s;
}

bool sendable(const App& app, const std::string& path) {
    FolderChecks checks = app_folder_checks(app);
    return ultimate_item_sendable(path, checks.inside_archive);
}

// Without a path the dialog opens with no file pending. A path that cannot be sent is refused
// before a state is opened, so the kept state stays where it is.
void command_open_dialog(App& app, const std::optional<Location>& path) {
    if (path && !sendable(app, *path)) {
        show_toast(app.toast,
                   std::string(tr("Select a PRG, CRT, SID or supported disk image. For files inside an image or "
                                  "archive, extract them with F5 first.")),
                   true);
        return;
    }
    UltimateUiState s = fresh_state(ultimate_endpoints_for(app, path), true);
    // Set before the state is opened, because ultimate_ui_state_open copies the pending file over
    // when it returns the kept state instead of this one.
    s.pending_file = path;
    open_dialog(app, ultimate_ui_state_open(app, std::move(s)));
}

void command_send_file(App& app, const UltimateEndpointKey& key, const std::string& path, UltimateTarget target) {
    const auto device = std::find_if(app.ultimate_devices.begin(), app.ultimate_devices.end(),
                                     [&](const UltimateEndpoint& e) { return same_server(e.server, key); });
    if (device == app.ultimate_devices.end()) {
        show_toast(app.toast, std::string(tr("The Ultimate is disconnected.")), true);
        return;
    }
    // Any target other than RunCartridge is taken as SID playback, so a new target needs its own
    // case here.
    const UltimateMediaKind wanted =
        target == UltimateTarget::RunCartridge ? UltimateMediaKind::Cartridge : UltimateMediaKind::Sid;
    if (ultimate_media_kind(path) != wanted || !sendable(app, path)) {
        show_toast(app.toast, std::string(tr("Select a supported file for the connected Ultimate.")), true);
        return;
    }
    // Empty when the file lies on a server other than this device's; the command then ends without
    // a message.
    auto source = ultimate_resolve_pane_path(path, *device);
    if (!source) return;
    auto state = ultimate_ui_state_open(app, fresh_state({*device}, true));
    if (ultimate_state_busy(*state)) {
        // ultimate_ui_state_open took the busy state out of the app. It is put back so that the
        // running task is still polled each frame; the file is not sent.
        app.ultimate_kept = std::move(state);
        show_toast(app.toast, ultimate_busy_text(), false);
        return;
    }
    state->pane_command = true;
    state->refresh_request = false;
    ultimate_start_control_task(*state, app.repaint, UltimateSendFile{std::move(*source), target, false});
    open_dialog(app, std::move(state));
}

void command_create_disk_set(App& app, const std::vector<Location>& paths) {
    // The first path decides which devices are considered: a remote one yields its own device or
    // none, and an empty selection asks for all. The first device's server is then the one the set
    // is built for.
    auto devices = ultimate_endpoints_for(app, paths.empty() ? std::nullopt : std::optional<std::string>(paths[0]));
    std::optional<PendingDiskSet> pending;
    if (!devices.empty()) pending = disk_set_build(paths, devices[0].server);
    if (!pending) {
        show_toast(app.toast,
                   std::string(tr("Select at least two different disk images from the same Ultimate FTP pane.")), true);
        return;
    }
    UltimateUiState s = fresh_state(std::move(devices), true);
    s.pending_disk_set = std::move(pending);
    open_dialog(app, ultimate_ui_state_open(app, std::move(s)));
}

}  // namespace

// Also serves reconnecting: the old entry and its disk sets go first, so a server has at most one
// endpoint. A null client only removes the entry. `server` is read again after the removal, so it
// must not refer into `app.ultimate_devices`.
void ultimate_device_connected(App& app, const RemoteServer& server, std::string name,
                               std::shared_ptr<UltimateClient> client, std::uint16_t http_port) {
    forget_ultimate_link(app, server);
    if (!client) return;
    app.ultimate_devices.push_back(UltimateEndpoint{server, std::move(name), std::move(client), http_port});
}

void forget_ultimate_link(App& app, const RemoteServer& server) {
    const auto it = std::find_if(app.ultimate_devices.begin(), app.ultimate_devices.end(),
                                 [&](const UltimateEndpoint& e) { return e.server == server; });
    if (it == app.ultimate_devices.end()) return;
    // This copy keeps the client alive past the erase, which destroys the entry; the disk sets are
    // still matched against its address below.
    const std::shared_ptr<UltimateClient> gone = it->client;
    app.ultimate_devices.erase(it);
    std::erase_if(app.disk_sets, [&](const DiskSet& s) { return disk_set_belongs(s, gone.get()); });
}

std::vector<UltimateDevice> ultimate_menu_devices(const AppDevices& app) {
    std::vector<UltimateDevice> out;
    for (const auto& e : app.ultimate_devices) {
        UltimateEndpointKey key{e.server.host, e.server.user, e.server.port, static_cast<std::uint8_t>(e.server.protocol)};
        out.push_back(UltimateDevice{std::move(key), e.name, e.server.host, e.http_port, e.server});
    }
    return out;
}

// The pointer leads into the device vector, so it is good only until a device is added or removed.
const UltimateEndpoint* ultimate_device_of(const AppDevices& app, const RemoteServer& server) {
    for (const auto& e : app.ultimate_devices)
        if (e.server == server) return &e;
    return nullptr;
}

// A remote path allows only its own device, or none when that is not connected or the path does
// not parse. Any other path, or none, gives all devices, with the one shown in a pane first.
std::vector<UltimateEndpoint> ultimate_endpoints_for(const App& app, const std::optional<std::string>& path) {
    if (path && place_classes(*path).kind == LocationKind::Remote) {
        const auto remote = parse_remote_location(*path);
        if (!remote) return {};
        if (const UltimateEndpoint* e = ultimate_device_of(app, remote->server)) return {*e};
        return {};
    }
    std::vector<UltimateEndpoint> all = app.ultimate_devices;
    std::optional<RemoteServer> prefer = location_server(active_tab(app).location);
    // The active pane has precedence; the other one, index 1 - active_side, counts only while both
    // are shown.
    if (!prefer && app.settings.dual) {
        const PaneState& other = app.panes[1 - app.active_side];
        prefer = location_server(other.tabs[other.current].location);
    }
    // The others keep their order: devices A, B, C with C in the pane become C, A, B. This matters
    // to callers that take the first device, as command_create_disk_set does.
    if (prefer && all.size() >= 2)
        std::stable_partition(all.begin(), all.end(), [&](const UltimateEndpoint& e) { return e.server == *prefer; });
    return all;
}

// Reuses the kept state when its selected device is among the fresh ones, else wraps `fresh` and
// leaves the kept one in place. Devices match by host and HTTP port rather than by full server, so
// another login to the same machine still finds its running task.
std::shared_ptr<UltimateUiState> ultimate_ui_state_open(AppDevices& app, UltimateUiState fresh) {
    auto& kept = app.ultimate_kept;
    if (kept && kept->selected && *kept->selected < kept->devices.size() && !fresh.devices.empty()) {
        const UltimateEndpoint& was = kept->devices[*kept->selected];
        for (std::size_t i = 0; i < fresh.devices.size(); ++i) {
            const UltimateEndpoint& d = fresh.devices[i];
            if (!host_equal_ignoring_case(d.server.host, was.server.host) || d.http_port != was.http_port) continue;
            // Empties `app.ultimate_kept`. `was` still refers into the moved state's old device
            // list, which is replaced below, so it must not be used after that.
            auto state = std::move(kept);
            state->pane_command = false;
            state->pending_file = std::move(fresh.pending_file);
            state->pending_disk_set = std::move(fresh.pending_disk_set);
            state->devices = std::move(fresh.devices);
            state->selected = i;
            state->writable = false;
            // A running task is left alone; a refresh is asked for only when the state is idle.
            state->refresh_request = !state->task.has_value();
            return state;
        }
    }
    return std::make_shared<UltimateUiState>(std::move(fresh));
}

// Paths that are not remote become local files. A remote path must be FTP and on exactly this
// device's server, since only then does its bare path name a file on the device.
std::optional<UltimateMediaSource> ultimate_resolve_pane_path(const std::string& path, const UltimateEndpoint& device) {
    if (place_classes(path).kind != LocationKind::Remote) return UltimateLocalFile{path};
    const auto remote = parse_remote_location(path);
    if (!remote || remote->server.protocol != RemoteProtocol::Ftp || !(remote->server == device.server))
        return std::nullopt;
    return UltimateDeviceFile{remote->path};
}

// All or nothing: one folder, parent row, foreign server or unsuitable image among the selected
// entries rejects the whole selection. The result follows the order of the panel's entries, not
// the order of selecting.
std::optional<std::vector<Location>> collect_disk_set_images(const Panel& panel) {
    if (panel.selection.size() < 2) return std::nullopt;
    const auto pane = parse_remote_location(panel.location);
    if (!pane || pane->server.protocol != RemoteProtocol::Ftp) return std::nullopt;
    std::vector<Location> out;
    for (std::size_t i = 0; i < panel.entries.size(); ++i) {
        if (!panel.selection.contains(i)) continue;
        const FileEntry& e = panel.entries[i];
        if (e.is_dir || e.is_parent || e.not_selectable) return std::nullopt;
        const auto item = parse_remote_location(e.os_name);
        if (!item || !(item->server == pane->server) || !ultimate_valid_image_path(item->path)) return std::nullopt;
        out.push_back(e.os_name);
    }
    // Catches selected indexes beyond the entries: selecting 1 and 9 in a panel of five collects
    // one image for a selection of two, and gives nothing.
    if (out.size() != panel.selection.size()) return std::nullopt;
    return out;
}

void ultimate_start_command(AppDevices& app, UltimateUiState& state, const RepaintNotifier& repaint,
                            UltimateCommand command) {
    UltimateWaitBefore wait_before;
    // Points into `command`, so it has to be read before the command is moved into the task below.
    const auto* machine = std::get_if<UltimateMachine>(&command);
    // Only a power off that finds no task running and a valid selected device stops the live
    // window first; the task is then given what to wait for. In other cases `wait_before` stays
    // empty.
    if (machine && machine->action == MachineAction::PowerOff && !state.task && state.selected &&
        *state.selected < state.devices.size())
        wait_before = live_window_stop_for_power_off(app, state.devices[*state.selected]);
    ultimate_start_control_task(state, repaint, std::move(command), std::move(wait_before));
}

// True means the id belongs here, even when arguments are missing and nothing was done; false
// leaves the command to the caller.
bool run_ultimate_command(App& app, const Command& command, WindowControl& window) {
    switch (command.id()) {
        case CommandId::UltimateDialog: {
            const std::optional<Location>* path = command.optional_path();
            command_open_dialog(app, path ? *path : std::nullopt);
            return true;
        }
        case CommandId::UltimateRunCartridge:
        case CommandId::UltimatePlaySid:
            if (command.endpoint() && command.path())
                command_send_file(app, *command.endpoint(), *command.path(),
                                  command.id() == CommandId::UltimateRunCartridge ? UltimateTarget::RunCartridge
                                                                                  : UltimateTarget::PlaySid);
            return true;
        case CommandId::CreateDiskSet:
            command_create_disk_set(app, command.paths() ? *command.paths() : std::vector<Location>{});
            return true;
        case CommandId::UltimatePaneAction:
            if (command.endpoint() && command.action()) {
                const UltimateEndpointKey& key = *command.endpoint();
                // Turns the key back into a server, the reverse of ultimate_menu_devices: user,
                // host, port, protocol.
                const RemoteServer server{key.second, key.address, key.http_port, static_cast<RemoteProtocol>(key.flag)};
                pane_menu_run_command(app, window, server, *command.action());
            }
            return true;
        default: return false;
    }
}

void ultimate_kept_state_frame(App& app) {
    if (!app.ultimate_kept) return;
    // Polled before the test below, so a state whose task ends in this frame can be released in
    // the same frame.
    ultimate_poll_control_task(*app.ultimate_kept, app.disk_sets);
    // Without a Live screen a kept state lives only as long as its action.
    const bool live = app.live_window && app.live_window->state == app.ultimate_kept;
    if (!app.ultimate_kept->task && !live) app.ultimate_kept.reset();
}

}  // namespace varnwick
