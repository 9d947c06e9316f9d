#pragma once
// The application's bookkeeping of servers: the connect dialog's answers
// (save, delete, connected), servers in use and their disconnection when
// no tab and no job needs them, and Disconnect from server. Keyring calls and
// QUIT run on workers; their answers are taken in by the per-frame poll.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/connect/connect_dialog.hpp"
#include "app/connect/saved_connections.hpp"
#include "core/channel.hpp"
#include "domain/command.hpp"

namespace varnwick {

struct App;
struct DialogKeys;
class WindowControl;
enum class DialogEnding;
struct ConnectDialog;

// A save whose keyring steps are running; the list changes once they succeed.
struct PendingSave {
    SavePlan plan;  // the steps moved out to the worker
    std::shared_ptr<Receiver<std::optional<std::string>>> result;
    bool notify_dialog = false;  // the Save button: the form then edits the profile
    // The steps write the password: without a keyring the profile is saved
    // without it.
    bool writes_password = false;
};

struct ServerBook {
    std::vector<RemoteServer> disconnect_candidates;
    std::vector<PendingSave> saves;
    std::size_t unfinished_jobs = 0;  // as counted by the last poll
};

void open_connect_dialog(App& app, std::optional<std::string> location);
DialogEnding connect_dialog_frame(App& app, ConnectDialog& dialog, const DialogKeys& keys, float available_width,
                                  WindowControl& window);

// Saves the form as a profile once its keyring steps succeeded (the poll
// applies it); `notify_dialog`: the open form then edits the profile.
void save_connection(App& app, const ConnectForm& form, bool notify_dialog);
// Removes the profile at once; its secret goes unless another profile uses it.
void remove_saved_connection(App& app, ConnectForm& form, std::size_t index);

// Finished keyring saves, and candidates to disconnect once jobs ended.
void server_book_poll(App& app);

void track_server(App& app, const std::string& location);
void disconnect_unused_servers(App& app);
void disconnect_server(App& app, const std::string& location);
void disconnect_current_server(App& app);
void forget_server(App& app, const RemoteServer& server);

// Starts the desktop's terminal with ssh to the server, in `folder` when
// given, with the key file of the saved connection of that server; says so
// in a toast.
void open_ssh_terminal(App& app, const RemoteServer& server, const std::optional<std::string>& folder);

// Connect, Disconnect, DisconnectServer, TrackServer, and Terminal in a server
// folder; false for others.
bool run_server_command(App& app, const Command& command);

}  // namespace varnwick
