/*
 * Turns the connect dialog's outcomes and the server commands into changes to the saved
 * connections, the panes and the live sessions. Keyring steps and disconnects run on workers, so a
 * save has two halves: one plans it and queues it in app.servers.saves, and server_book_poll later
 * applies it to the settings once the worker has answered. A tracked server is a candidate for
 * disconnection, weighed against the open tabs and the unfinished jobs; it stays on the list only
 * while a job holds it. Disconnecting on request skips that weighing and moves the tabs off the
 * server instead.
 */
#include "app/connect/server_book.hpp"

#include "app/ultimate/ultimate_devices.hpp"

#include <algorithm>

#include "app/answer_worker.hpp"
#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/commands/file_commands.hpp"
#include "app/connect/location_texts.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "core/worker.hpp"
#include "domain/place.hpp"
#include "domain/unicode_text.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote_access/remote_connect.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {
namespace {

// Runs the keyring steps on a worker; the answer is the first failure.
std::shared_ptr<Receiver<WorkAnswer>> run_steps_on_worker(std::vector<KeyringStep> steps, RepaintNotifier repaint) {
    // The steps move into the closure, which therefore owns them for as long as the worker runs;
    // the closure is mutable so that run_keyring_steps gets them as a modifiable list.
    auto answer = start_answer_worker(
        "varnwick-keyring", [steps = std::move(steps)]() mutable { return run_keyring_steps(steps); },
        std::move(repaint));
    if (answer) return std::make_shared<Receiver<WorkAnswer>>(std::move(answer).value());
    // A worker that could not start still yields a receiver, with the error already waiting in it.
    // Callers thus have one path: the poll meets this failure just as it meets one from the
    // keyring.
    auto failed = make_channel<WorkAnswer>();
    failed.sender.send(word(answer.error().message));
    return std::make_shared<Receiver<WorkAnswer>>(std::move(failed.receiver));
}

}  // namespace

// Works out the plan against the list as it is now, but leaves the list alone. A form that cannot
// be planned ends in a toast, with nothing queued.
void save_connection(App& app, const ConnectForm& form, bool notify_dialog) {
    auto plan = plan_save_connection(app.settings.connections, form);
    if (!plan) {
        show_toast(app.toast, plan.error(), true);
        return;
    }
    PendingSave pending;
    pending.plan = std::move(plan).value();
    pending.notify_dialog = notify_dialog;
    // Has to be read before the steps move to the worker below; afterwards the plan no longer
    // tells whether a password was to be written.
    pending.writes_password = std::any_of(pending.plan.steps.begin(), pending.plan.steps.end(),
                                          [](const KeyringStep& k) { return k.kind == KeyringStep::Kind::Write; });
    pending.result = run_steps_on_worker(std::move(pending.plan.steps), app.repaint);
    // A moved-from vector has an unspecified content, so it is emptied to leave the queued plan in
    // a definite state.
    pending.plan.steps.clear();
    app.servers.saves.push_back(std::move(pending));
}

// An index past the end deletes nothing and shows no toast, but the form is still told of the
// removal.
void remove_saved_connection(App& app, ConnectForm& form, std::size_t index) {
    auto& list = app.settings.connections;
    if (index < list.size()) {
        // Asked before the profile leaves the list, since the index names the profile only until
        // then.
        if (auto step = removal_keyring_step(list, index)) {
            std::vector<KeyringStep> steps;
            steps.push_back(std::move(*step));
            // A failure to delete the secret is not reported.
            (void)run_steps_on_worker(std::move(steps), app.repaint);
        }
        const SavedConnection removed = saved_connections_remove(list, index);
        save_settings_or_toast(app);
        show_toast(app.toast, connection_deleted_text(removed), false);
    }
    connect_dialog_saved_removed(form, index);
}

namespace {

void run_on_worker(std::string_view name, std::function<void()> body) {
    // A fault in the body is reported by the worker itself; a lookup stuck in
    // the keyring is left behind at exit after the exit wait.
    auto worker = spawn_worker(name, kDefaultWorkerStack, std::move(body));
    // The handle goes to the background finisher, so the frame that asked for the work does not
    // wait for it.
    if (worker) finish_in_background(std::move(worker).value());
}

bool tab_on_server(const Panel& tab, const RemoteServer& server) { return location_on_server(server, tab.location); }

// The device's HTTP client rides on the new FTP session. False when it could
// not be made; the form then says why and stays open.
bool attach_ultimate(App& app, ConnectForm& form, const ConnectConnected& connected) {
    // Text that does not parse as a port is passed on as 0, to the client as well as to the device
    // record.
    const auto http_port = parse_port_text(trim_unicode_space(form.http_port_text));
    auto client = ultimate_client_new(connected.server.host, http_port.value_or(0), form.password.text);
    if (!client) {
        form.error_text = word(client.error());
        return false;
    }
    // The device is recorded only after both the client and its attachment succeeded, so a failure
    // leaves just the error text in the form.
    if (auto attached = ftp_attach_ultimate(connected.server, *client); !attached) {
        form.error_text = word(attached.error().message);
        return false;
    }
    const std::string name = form.name.empty() ? connected.server.host : form.name;
    ultimate_device_connected(app, connected.server, name, *client, http_port.value_or(0));
    return true;
}

// The result tells whether the dialog may close. Only a failed device attachment gives false; a
// folder that cannot be opened gives a toast and still true, because the connection itself stands.
bool finish_connection(App& app, ConnectForm& form, const ConnectConnected& connected) {
    // A device link rode on the server's old session, which the connection
    // has just replaced; the tabs' histories on that server stay.
    // Whatever this connection is, the device record of the server's old
    // session is gone with it.
    forget_ultimate_link(app, connected.server);
    // Comes after the old link is forgotten: in the other order the record made here would be
    // dropped at once.
    if (form.ultimate_mode && !attach_ultimate(app, form, connected)) return false;
    // An edited profile is saved whether or not the password is to be remembered; a new one only
    // if it is. Neither asks for a notice, as the dialog is about to close.
    if (form.editing) {
        save_connection(app, form, false);
    } else if (form.remember_password) {
        save_connection(app, form, false);
    }
    Panel& tab = active_tab_mut(app);
    if (auto failed = panel_navigate(tab, connected.location, true)) {
        show_toast(app.toast, word(*failed), true);
        return true;
    }
    show_toast(app.toast, trf("Connected: {}", remote_server_url(connected.server)), false);
    return true;
}

}  // namespace

void open_connect_dialog(App& app, std::optional<std::string> location) {
    ConnectDialog dialog;
    dialog.form = location ? connect_form_for_location(*location, app.settings.connections) : connect_form_new();
    app.dialog = std::move(dialog);
}

DialogEnding connect_dialog_frame(App& app, ConnectDialog& dialog, const DialogKeys& keys, float available_width,
                                  WindowControl& window) {
    ConnectForm& form = dialog.form;
    // A copy, so that the indexes in the outcome refer to the same list the dialog was drawn from.
    const std::vector<SavedConnection> saved = app.settings.connections;
    const ConnectDialogOutcome outcome =
        connect_dialog_ui(form, keys.close_request, keys.enter, saved, available_width, window);
    if (std::holds_alternative<ConnectClose>(outcome)) return DialogEnding::Close;
    if (std::holds_alternative<ConnectSave>(outcome)) {
        save_connection(app, form, true);
    } else if (const auto* removal = std::get_if<ConnectDelete>(&outcome)) {
        remove_saved_connection(app, form, removal->index);
    } else if (const auto* terminal = std::get_if<ConnectSshTerminal>(&outcome)) {
        if (terminal->index < saved.size()) {
            if (auto server = remote_server_from_url(saved[terminal->index].address)) {
                open_ssh_terminal(app, *server, std::nullopt);
            }
        }
    } else if (const auto* connected = std::get_if<ConnectConnected>(&outcome)) {
        // Keep leaves the form open with the error text that the attachment put there.
        if (!finish_connection(app, form, *connected)) return DialogEnding::Keep;
        // Opened by the C64 Ultimate dialog's "Connect…": back to it, with its file.
        if (dialog.then_ultimate_dialog)
            app.pending_commands.push_back(Command::ultimate_dialog(dialog.then_ultimate_dialog->file));
        return DialogEnding::Close;
    }
    return DialogEnding::Keep;
}

void open_ssh_terminal(App& app, const RemoteServer& server, const std::optional<std::string>& folder) {
    std::optional<std::string> key_file;
    for (const SavedConnection& saved : app.settings.connections) {
        // The first profile for the server decides, even when its key file is blank. An address
        // that does not parse equals no server and is passed over.
        if (remote_server_from_url(saved.address) == server) {
            key_file = std::string(trim_unicode_space(saved.key_file));
            break;
        }
    }
    auto started = remote_ssh_terminal(server, folder, key_file);
    if (!started) {
        show_toast(app.toast, word(started.error().message), true);
        return;
    }
    show_toast(app.toast, trf("SSH terminal ({}): {}", "ssh", remote_server_url(server)), false);
}

void server_book_poll(App& app) {
    auto& saves = app.servers.saves;
    // The index advances only past saves still waiting. A finished one is erased, which moves the
    // next save into the same slot: with saves 0, 1 and 2 and number 1 finished, number 2 is
    // looked at next, again at index 1.
    for (std::size_t i = 0; i < saves.size();) {
        std::optional<std::string> failure;
        const RecvStatus status = saves[i].result->try_recv(failure);
        if (status == RecvStatus::Empty) {
            ++i;
            continue;
        }
        // Moved out before the erase, because the rest of the round still needs its plan and
        // flags.
        PendingSave done = std::move(saves[i]);
        saves.erase(saves.begin() + static_cast<std::ptrdiff_t>(i));
        // The worker ended without sending an answer; that counts as a keyring failure, so the
        // save does not wait forever.
        if (status == RecvStatus::Disconnected) failure = word(internal_error_text("keyring"));
        // When no password was to be written, a failure abandons the whole save and the list stays
        // as it was.
        if (failure && !done.writes_password) {
            show_toast(app.toast, *failure, true);
            continue;
        }
        // Without a keyring the profile is still saved, without its password,
        // and the user is told the password was not kept.
        if (failure) done.plan.profile.remember_password = false;
        const std::size_t index = apply_save_plan(app.settings.connections, std::move(done.plan));
        save_settings_or_toast(app);
        if (failure) show_toast(app.toast, trf("Connection saved without its password. {}", *failure), false);
        // The dialog may have been closed or replaced while the worker ran, so it is looked up now
        // and not remembered from the time of the save.
        if (auto* dialog = std::get_if<ConnectDialog>(&app.dialog); dialog && done.notify_dialog) {
            connect_dialog_saved_notice(dialog->form, index);
        }
    }
    // Candidates kept for a job are looked at again when jobs have finished.
    const std::size_t unfinished = unfinished_job_count(app);
    // Only a falling count starts a new look: from 3 to 2 does, from 2 to 3 does not. The count is
    // stored on every poll, so each is compared with the one before.
    if (unfinished < app.servers.unfinished_jobs && !app.servers.disconnect_candidates.empty()) {
        disconnect_unused_servers(app);
    }
    app.servers.unfinished_jobs = unfinished;
}

void track_server(App& app, const std::string& location) {
    const auto server = location_server(location);
    if (!server || server->protocol == RemoteProtocol::Mtp) return;
    auto& candidates = app.servers.disconnect_candidates;
    // Listed at most once, then weighed at once: a server that neither a tab nor a job needs is
    // disconnected without waiting for the poll.
    if (std::find(candidates.begin(), candidates.end(), *server) == candidates.end()) candidates.push_back(*server);
    disconnect_unused_servers(app);
}

void disconnect_unused_servers(App& app) {
    // Takes the whole list away first, so that the loop can put servers back, and forget_server
    // can erase from the member, without disturbing the iteration.
    std::vector<RemoteServer> candidates = std::exchange(app.servers.disconnect_candidates, {});
    for (const RemoteServer& server : candidates) {
        bool shown = false;
        for (const auto& pane : app.panes) {
            for (const auto& tab : pane.tabs) shown = shown || tab_on_server(tab, server);
        }
        // A server shown in a tab leaves the list; it has to be tracked again to become a
        // candidate once more.
        if (shown) continue;
        bool used = false;
        for (const auto& job : app.jobs.jobs) {
            // Only queued and running jobs hold a server; jobs in other states no longer count.
            if (!std::holds_alternative<JobQueued>(job.state) && !std::holds_alternative<RunningJob>(job.state)) {
                continue;
            }
            for (const auto& path : job_paths(job.kind)) used = used || location_on_server(server, path);
        }
        if (used) {
            app.servers.disconnect_candidates.push_back(server);
            continue;
        }
        if (server.protocol != RemoteProtocol::Smb && remote_is_connected(server)) {
            // The closure holds its own copy of the server, as the worker can outlive this list.
            run_on_worker("varnwick-quit", [server] { remote_disconnect(server); });
            forget_server(app, server);
        }
    }
}

void disconnect_server(App& app, const std::string& location) {
    const auto server = location_server(location);
    if (!server) return;
    run_on_worker("varnwick-quit", [server = *server] { remote_disconnect(server); });
    for (auto& pane : app.panes) {
        // Noted before any tab is moved, since a moved-from tab's location can no longer be
        // tested.
        std::vector<bool> marked;
        for (const auto& tab : pane.tabs) marked.push_back(tab_on_server(tab, *server));
        const auto count = static_cast<std::size_t>(std::count(marked.begin(), marked.end(), true));
        if (count == 0) continue;
        if (count < pane.tabs.size()) {
            std::optional<std::size_t> keep;
            // Picks the tab to show: the current one or the nearest to its right that stays, else
            // the nearest to its left. Some tab stays in this branch, so the two loops together
            // must find one.
            for (std::size_t i = pane.current; i < pane.tabs.size() && !keep; ++i) {
                if (!marked[i]) keep = i;
            }
            for (std::size_t i = std::min(pane.current, pane.tabs.size()); i-- > 0 && !keep;) {
                if (!marked[i]) keep = i;
            }
            std::size_t new_index = 0;
            // The new index is the number of staying tabs before the chosen one. With tabs A, S,
            // S, B, where S is on the server and the first S is current, B at 3 is chosen; only A
            // stays before it, so B is current at 1.
            for (std::size_t i = 0; i < *keep; ++i) new_index += marked[i] ? 0 : 1;
            std::vector<Panel> kept;
            for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
                if (!marked[i]) kept.push_back(std::move(pane.tabs[i]));
            }
            pane.tabs = std::move(kept);
            pane.current = new_index;
            continue;
        }
        // Every tab of the pane was on the server. The pane must not end up empty, so its current
        // tab is kept and the others are dropped.
        Panel tab = std::move(pane.tabs[std::min(pane.current, pane.tabs.size() - 1)]);
        pane.tabs.clear();
        std::optional<Location> local;
        // Searches the back history from its end for a place that is on no server at all, not
        // merely on a different one.
        for (auto it = tab.back.rbegin(); it != tab.back.rend() && !local; ++it) {
            if (!it->empty() && !location_server(*it)) local = *it;
        }
        // A result from panel_navigate means failure, so the empty location is used both when no
        // local place was found and when the one found could not be opened.
        if (!local || panel_navigate(tab, *local, true)) (void)panel_navigate(tab, Location{}, true);
        pane.tabs.push_back(std::move(tab));
        pane.current = 0;
    }
    // Follows the moves above, so that the histories are cleaned in the state the tabs end up in.
    forget_server(app, *server);
    forget_ultimate_link(app, *server);
    show_toast(app.toast, trf("Disconnected: {}", remote_server_url(*server)), false);
}

void disconnect_current_server(App& app) {
    const std::string location = active_tab(app).location;
    if (!location_server(location)) {
        show_toast(app.toast, std::string(tr("Open a server folder to disconnect")), true);
        return;
    }
    disconnect_server(app, location);
}

// Clears the server from the tabs' histories and from the candidates. The tabs' current locations
// are untouched; moving those is the caller's part.
void forget_server(App& app, const RemoteServer& server) {
    const auto on_server = [&](const Location& l) { return location_on_server(server, l); };
    for (auto& pane : app.panes) {
        for (auto& tab : pane.tabs) {
            std::erase_if(tab.back, on_server);
            std::erase_if(tab.forward, on_server);
        }
    }
    std::erase(app.servers.disconnect_candidates, server);
}

// True means that the command belongs here, not that it succeeded: a DisconnectServer without a
// path does nothing and still gives true.
bool run_server_command(App& app, const Command& command) {
    switch (command.id()) {
        case CommandId::Connect: {
            // The share list of an SMB server fills the form for that server.
            const std::string folder = active_folder(app);
            const bool share_list = place_classes(folder).kind == LocationKind::SmbServer;
            open_connect_dialog(app, share_list ? std::optional<std::string>(folder) : std::nullopt);
            return true;
        }
        case CommandId::Disconnect:
            disconnect_current_server(app);
            return true;
        case CommandId::DisconnectServer:
            if (command.path()) disconnect_server(app, *command.path());
            return true;
        case CommandId::Terminal: {
            // A server folder gets a terminal on the server; local folders
            // are not this book's business.
            const auto location = parse_remote_location(active_folder(app));
            if (!location) return false;
            open_ssh_terminal(app, location->server, location->path);
            return true;
        }
        case CommandId::TrackServer:
            if (command.path()) track_server(app, *command.path());
            return true;
        default:
            return false;
    }
}

}  // namespace varnwick
