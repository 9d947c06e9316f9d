/*
 * Draws the server connection dialog and runs its slow work on worker threads. connect_dialog_ui
 * is called every frame: it first collects finished answers, then draws the saved list and the
 * form, and last acts on what was clicked. Keyring reads and connection attempts each report
 * through a channel whose receiver is kept in ConnectForm, so the interface never waits for them.
 * An unknown host key turns the dialog into a question, and accepting it starts a second attempt
 * with that fingerprint. Saving, deleting and opening a terminal are only reported to the caller
 * as an outcome.
 */
#include "app/connect/connect_dialog.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "app/connect/location_texts.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/main_window.hpp"
#include "app/panes/file_rows.hpp"
#include "app/panes/text_elide.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/menu.hpp"
#include "app/widgets/segmented.hpp"
#include "core/worker.hpp"
#include "domain/unicode_text.hpp"
#include "infra/remote_access/remote_connect.hpp"
#include "platform/secret_store.hpp"

namespace varnwick {
namespace {

constexpr Rgba kRed = rgb(0xF05A5A);
constexpr Rgba kGreen = rgb(0x34BA78);
// Shared by the saved list, the separator line and the form with its button row, so that they end
// at the same height.
constexpr float kColumnHeight = 400;

// The Ultimate port is tested first because such a profile uses FTP underneath and its address
// alone would not tell it apart. An address that does not parse, or a protocol without a case,
// shows "?".
std::string_view protocol_badge(const SavedConnection& saved) {
    if (saved.ultimate_http_port) return "Ultimate";
    const auto server = remote_server_from_url(saved.address);
    if (!server) return "?";
    switch (server->protocol) {
        case RemoteProtocol::Sftp:
            return "SFTP";
        case RemoteProtocol::Ftp:
            return "FTP";
        case RemoteProtocol::Ftps:
            return "FTPS";
        case RemoteProtocol::Smb:
            return "SMB";
        case RemoteProtocol::Mtp:
            return "MTP";
        default:
            return "?";
    }
}

// Moves a requested keyring lookup off the interface thread. `secret_to_read` is the request and
// `secret_read` the receiver of a running lookup; while one is running a new request stays
// waiting.
void start_secret_read(ConnectForm& form, RepaintNotifier repaint) {
    if (!form.secret_to_read || form.secret_read) return;
    auto channel = make_channel<SecretLookup>();
    form.secret_read = std::make_shared<Receiver<SecretLookup>>(std::move(channel.receiver));
    auto worker = spawn_worker("varnwick-keyring", kDefaultWorkerStack,
                               [target = *form.secret_to_read, tx = std::move(channel.sender), repaint]() mutable {
                                   SecretLookup answer;
                                   // An exception must not leave the thread function, which would
                                   // end the program, so each one is turned into a failure answer
                                   // that the form can show.
                                   try {
                                       answer = credential_lookup(target);
                                   } catch (const std::exception& e) {
                                       answer = SecretLookup{std::nullopt, internal_error_text(e.what())};
                                   } catch (...) {
                                       answer = SecretLookup{std::nullopt, internal_error_text("keyring")};
                                   }
                                   // The order matters: the answer is in the channel before the
                                   // repaint is requested, so the frame this wakes finds it.
                                   tx.send(std::move(answer));
                                   tx = {};
                                   repaint.request();
                               });
    // The worker already has its own copy of the target. Clearing the request before checking the
    // worker keeps a failed start from being repeated on every frame.
    form.secret_to_read.reset();
    if (!worker) {
        connect_form_secret_unreadable(form, word(worker.error().message));
        return;
    }
    finish_in_background(std::move(worker).value());
}

// Called every frame and never waits. Empty means the worker is still busy; Disconnected means the
// sender went away without an answer, which is reported as a failed read so the form does not wait
// for ever.
void poll_secret_read(ConnectForm& form) {
    if (!form.secret_read) return;
    SecretLookup answer;
    switch (form.secret_read->try_recv(answer)) {
        case RecvStatus::Value:
            if (answer.failure) {
                connect_form_secret_unreadable(form, word(*answer.failure));
            } else {
                connect_form_secret_read(form, std::move(answer.secret));
            }
            break;
        case RecvStatus::Disconnected:
            connect_form_secret_unreadable(form, word(internal_error_text("keyring")));
            break;
        case RecvStatus::Empty:
            break;
    }
}

// A framed single-line field with a hint; `password` masks it.
bool form_field(const char* id, std::string& text, std::string_view hint, float width, bool password = false,
                bool focus = false) {
    FontScope font(FontFamily::Proportional, 14.5f);
    ImGui::SetNextItemWidth(width);
    // ImGui gives the focus to the next widget submitted, so this has to come before text_edit.
    if (focus) ImGui::SetKeyboardFocusHere();
    // `options.hint` only points into this string, so it must stay alive until text_edit returns.
    const std::string hint_text = to_toolkit(hint);
    TextEditOptions options;
    options.hint = hint_text.c_str();
    options.flags = password ? ImGuiInputTextFlags_Password : ImGuiInputTextFlags_None;
    return text_edit(id, text, options);
}

// The turning arc beside "Connecting…".
void busy_spinner() {
    constexpr float kSize = 18;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImVec2 points[21];
    spinner_arc_points(ImGui::GetTime(), ImVec2(at.x + kSize / 2, at.y + kSize / 2), kSize * 0.4f, points);
    ImGui::GetWindowDrawList()->AddPolyline(points, 21, to_imu32(accent()), ImDrawFlags_None, 2.0f);
    // Drawing through the draw list does not move the layout cursor; the Dummy reserves the square
    // so that the next item does not overlap the arc.
    ImGui::Dummy(ImVec2(kSize, kSize));
}

// Leaves the cursor on the same line at x = 120, the column where all fields of the form begin.
// Rows without a label reach it with an empty Dummy and the same SameLine(120).
void row_label(std::string_view text) {
    ImGui::AlignTextToFramePadding();
    label(text, FontFamily::Semibold, 14, colors::primary_text());
    ImGui::SameLine(120);
}

// Draws the saved profiles and turns clicks into requests: `connect` is set for the caller to act
// on after drawing, and `outcome` carries a delete or terminal request with the row's index. The
// list itself is not changed here, so indexes stay valid through the loop.
void saved_rows(ConnectForm& form, const std::vector<SavedConnection>& saved, bool& connect,
                ConnectDialogOutcome& outcome) {
    const bool busy = form.busy();
    if (menu_item(IconKind::Plus, tr("New connection"), "", !busy, MenuItemKind::Normal).clicked) {
        connect_form_reset(form);
    }
    space_y(4);
    ImGui::BeginChild("saved-connections", ImVec2(0, 0), false);
    if (saved.empty()) {
        label(tr("Nothing saved yet"), FontFamily::Proportional, 13, colors::caption_text());
    }
    for (std::size_t i = 0; i < saved.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        const ImVec2 start = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // `pending_delete` holds one index, so at most one row asks for confirmation; pressing the
        // bin on another row moves the question there.
        const bool asking = form.pending_delete == i;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImVec2 end(start.x + width, start.y + 30);
        const bool hovered = !busy && ImGui::IsMouseHoveringRect(start, end);
        if (asking) {
            dl->AddRectFilled(start, end, to_imu32(pair(rgb(0xFEECEC), rgb(0x4E2426))), 5 * theme_rounding());
        } else if (form.editing == i) {
            dl->AddRectFilled(start, end, to_imu32(surface(rgb(0xEAF2FF), rgb(0x1E3254), 0.09f, 0.22f)),
                              5 * theme_rounding());
        } else if (hovered) {
            dl->AddRectFilled(start, end, to_imu32(tinted(rgb(0xF5F7FB), rgb(0x1C1E24))), 5 * theme_rounding());
        }
        // Room for four icon slots of 28 pixels each. The invisible row button ends here, so a
        // click on an icon does not also count as a click on the row.
        const float buttons_left = end.x - 112;
        ImGui::SetCursorScreenPos(start);
        ImGui::InvisibleButton("row", ImVec2(std::max(10.0f, buttons_left - start.x), 30));
        // The double click is tested before the single click because it also counts as a click; in
        // the other order the profile would be loaded but never connected.
        if (!busy && !asking && ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(0)) {
            connect_form_load_saved(form, i, saved[i]);
            connect = true;
        } else if (!busy && ImGui::IsItemClicked()) {
            connect_form_load_saved(form, i, saved[i]);
        }
        const Rgba text_colour = busy ? colors::caption_text() : colors::primary_text();
        if (asking) {
            ImGui::SetCursorScreenPos(ImVec2(start.x + 8, start.y + 7));
            label(tr("Delete?"), FontFamily::Semibold, 13.5f, kRed);
        } else {
            ImGui::SetCursorScreenPos(ImVec2(start.x + 8, start.y + 8));
            label(protocol_badge(saved[i]), FontFamily::Semibold, 11.5f, colors::caption_text());
            // The badge column is at least 34 pixels wide, so names line up behind short badges: a
            // 25 pixel "FTP" still puts the name at 8 + 34 + 6 = 48 from the row's left edge. A
            // wider badge pushes its own name further right.
            const float name_x = start.x + 8 + std::max(34.0f, ImGui::GetItemRectSize().x) + 6;
            ImGui::SetCursorScreenPos(ImVec2(name_x, start.y + 6));
            const std::string& shown = saved[i].name.empty() ? saved[i].address : saved[i].name;
            const float room = std::max(10.0f, buttons_left - name_x);
            label(elide_end(shown, room, "…", font_measure(font_for(FontFamily::Proportional, 13.5f), 13.5f)),
                  FontFamily::Proportional, 13.5f, text_colour);
        }
        ImGui::BeginDisabled(busy);
        // Places icon `n` at 28 * n from the left end of the button area, so slot 0 starts 112
        // pixels and slot 3 starts 28 pixels before the row's end. The slot number is pushed as an
        // ID to keep the buttons of one row apart.
        const auto slot = [&](int n, IconKind icon, Rgba colour, std::string_view tip) {
            ImGui::SetCursorScreenPos(ImVec2(end.x - 112 + 28.0f * static_cast<float>(n), start.y + 2));
            ImGui::PushID(n);
            const bool clicked = small_icon_button(icon, colour, tip).clicked;
            ImGui::PopID();
            return clicked;
        };
        // While asking, "Keep it" takes the slot where the bin was and "Yes, delete" the one
        // beside it, so a second click on the same spot cancels instead of deleting.
        if (asking) {
            if (slot(2, IconKind::Check, kRed, tr("Yes, delete"))) {
                form.pending_delete.reset();
                outcome = ConnectDelete{i};
            }
            if (slot(3, IconKind::Close, colors::idle_icon(), tr("Keep it"))) form.pending_delete.reset();
        } else {
            const auto server = remote_server_from_url(saved[i].address);
            // The slot call comes last in the condition, so the terminal button is drawn only for
            // SFTP profiles. The other icons have fixed slots and do not shift when it is absent.
            if (server && server->protocol == RemoteProtocol::Sftp &&
                slot(0, IconKind::Terminal, colors::idle_icon(), tr("SSH terminal (PuTTY / ssh)"))) {
                outcome = ConnectSshTerminal{i};
            }
            if (slot(1, IconKind::ArrowRight, accent(), tr("Connect"))) {
                connect_form_load_saved(form, i, saved[i]);
                connect = true;
            }
            if (slot(2, IconKind::Pencil, colors::idle_icon(), tr("Edit"))) {
                connect_form_load_saved(form, i, saved[i]);
                // Editing starts in the name field, so a focus request for the password is
                // withdrawn.
                form.focus_password = false;
                form.focus_name = true;
            }
            if (slot(3, IconKind::Trash, kRed, tr("Delete"))) form.pending_delete = i;
        }
        ImGui::EndDisabled();
        // The row was drawn with absolute positions. This puts the cursor back at the left edge
        // just below it, and the empty Dummy makes ImGui count the row in the scrollable height.
        ImGui::SetCursorScreenPos(ImVec2(start.x, end.y + 2));
        ImGui::Dummy(ImVec2(width, 0));
        ImGui::PopID();
    }
    ImGui::EndChild();
}

// Draws the fields that suit the chosen protocol and writes edits straight into the form. Focus
// requests are one-shot flags: each is taken with std::exchange, so the cursor is placed once and
// the user can then leave the field.
void form_rows(ConnectForm& form) {
    // Ultimate mode is a flag on top of FTP, not a protocol of its own, so both shortcuts are
    // false while it is on.
    const bool smb = form.protocol == RemoteProtocol::Smb && !form.ultimate_mode;
    const bool sftp = form.protocol == RemoteProtocol::Sftp && !form.ultimate_mode;
    row_label(trc("connect_dialog", "Name"));
    const bool focus_name = std::exchange(form.focus_name, false);
    form_field("##name", form.name, tr("optional"), 380, false, focus_name);

    row_label(tr("Protocol"));
    static constexpr std::string_view kSegments[] = {"SFTP", "FTP", "FTPS", "SMB", "Ultimate"};
    std::size_t selected = 0;
    if (form.ultimate_mode) {
        selected = 4;
    } else if (form.protocol == RemoteProtocol::Ftp) {
        selected = 1;
    } else if (form.protocol == RemoteProtocol::Ftps) {
        selected = 2;
    } else if (form.protocol == RemoteProtocol::Smb) {
        selected = 3;
    }
    // Each choice row gets an ID scope of its own: their segments are
    // numbered alike.
    ImGui::PushID("protocol");
    const auto chosen_protocol = segmented_choice_row(kSegments, selected);
    ImGui::PopID();
    if (auto chosen = chosen_protocol) {
        static constexpr RemoteProtocol kProtocols[] = {RemoteProtocol::Sftp, RemoteProtocol::Ftp, RemoteProtocol::Ftps,
                                                        RemoteProtocol::Smb};
        // The first four segments share their order with kProtocols, so segment 2 selects FTPS. A
        // segment added or moved in one array must be changed in the other and in the index choice
        // above.
        if (*chosen < 4) {
            connect_form_set_protocol(form, kProtocols[*chosen]);
        } else if (!form.ultimate_mode) {
            // Choosing Ultimate drops the stored password and selects FTP before the flag is set.
            // Choosing it again while it is on changes nothing, so typed values are kept.
            connect_form_forget_stored_password(form);
            connect_form_set_protocol(form, RemoteProtocol::Ftp);
            form.ultimate_mode = true;
        }
    }

    row_label(smb ? tr("Server or share") : tr("Server"));
    bool focus_host = false;
    // With a host already filled in, the cursor goes to the password instead. The flag set here is
    // read further down in this same call, so the order of the rows matters.
    if (std::exchange(form.focus_host_pending, false)) {
        if (form.host_text.empty()) {
            focus_host = true;
        } else {
            form.focus_password = true;
        }
    }
    const std::string smb_hint = std::string("\\\\nas ") + std::string(tr("or")) + " \\\\nas\\photos";
    const std::string_view host_hint =
        smb ? std::string_view(smb_hint)
            : (form.ultimate_mode ? std::string_view("ultimate.local") : std::string_view("files.example.com"));
    if (form_field("##host", form.host_text, host_hint, smb ? 380.0f : (form.ultimate_mode ? 225.0f : 250.0f), false,
                   focus_host)) {
        // A password from the keyring belongs to the profile it was stored for; after an edit to
        // the host or port it must not be offered to a different server.
        connect_form_forget_stored_password(form);
    }
    // SMB has no port field, which is why its host field takes the full 380 pixels.
    if (!smb) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        label(form.ultimate_mode ? tr("FTP port") : tr("Port"), FontFamily::Semibold, 14, colors::primary_text());
        ImGui::SameLine();
        if (form_field("##port", form.port_text, default_port_text(form.protocol), 64)) {
            connect_form_forget_stored_password(form);
        }
    }
    if (form.ultimate_mode) {
        row_label(tr("HTTP port"));
        form_field("##http-port", form.http_port_text, "80", 64);
    }
    row_label(tr("User"));
    form_field("##user", form.user, smb ? "DOMAIN\\user / user@domain" : (sftp ? "root" : "anonymous"), 380);
    if (sftp) {
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::SameLine(120);
        const std::string_view logins[] = {tr("Password"), tr("Key file")};
        ImGui::PushID("login");
        const auto chosen_login = segmented_choice_row(logins, form.use_key_file ? 1 : 0);
        ImGui::PopID();
        if (auto chosen = chosen_login) {
            // Acts only on a real change: a click on the segment already selected must not throw
            // away the stored password. The same field holds either a password or a passphrase, so
            // a switch has to clear it.
            if ((*chosen == 1) != form.use_key_file) {
                form.use_key_file = *chosen == 1;
                connect_form_forget_stored_password(form);
            }
        }
        if (form.use_key_file) {
            row_label(tr("Key"));
            form_field("##key", form.key_file, "~/.ssh/id_ed25519", 280);
            ImGui::SameLine();
            if (dialog_row_button(tr("Browse…")).clicked) {
                const std::string current(trim_unicode_space(form.key_file));
                // Once set, the picker replaces the whole dialog from the next frame on. A blank
                // key field passes no starting path.
                form.key_picker = std::make_shared<PickerWindow>(PickerWindow::pick_private_key_file(
                    current.empty() ? std::nullopt : std::optional<std::string>(current)));
            }
        }
    }
    std::string_view password_label = tr("Password");
    std::string_view password_hint;
    if (sftp && form.use_key_file) {
        password_label = tr("Passphrase");
        password_hint = tr("if the key is encrypted");
    } else if (form.ultimate_mode) {
        password_label = tr("Device password");
        password_hint = tr("if configured on the Ultimate");
    } else if (sftp) {
        password_hint = tr("empty — keys from ~/.ssh");
    }
    row_label(password_label);
    // The exchange stands first so that the request is used up even while a keyring read is
    // running; the focus is then skipped rather than postponed.
    const bool focus_password = std::exchange(form.focus_password, false) && !form.secret_read;
    // Once the user types, the text no longer counts as the one from the keyring.
    if (form_field("##password", form.password.text, password_hint, 380, true, focus_password)) {
        form.password_from_store = false;
    }
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::SameLine(120);
    ImGui::Checkbox(
        widget_label(sftp && form.use_key_file ? tr("Remember the passphrase") : tr("Remember the password")).c_str(),
        &form.remember_password);
    if (ImGui::IsItemHovered()) {
        tooltip_text(tr("Save the password for this connection in the keyring."));
    }
    if (form.ultimate_mode || smb) {
        space_y(4);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 500);
        label(form.ultimate_mode
                  ? tr("Enable FTP and web remote control in the Ultimate’s network settings.")
                  : tr("Enter a server to browse its shares. Leave both credentials blank to use your own account."),
              FontFamily::Proportional, 13, colors::caption_text());
        ImGui::PopTextWrapPos();
    }
}

// Needs `pending_host_key` to be set. Cancel clears it, which brings the form back on the next
// frame; the trust button only sets a flag, and connect_dialog_ui starts the new attempt once
// drawing has finished.
void host_key_question(ConnectForm& form, bool& trust) {
    const auto server = connect_form_parse_address(form);
    label(trf("First connection to {}.", server ? remote_host_display(*server) : std::string()),
          FontFamily::Proportional, 14, colors::primary_text());
    space_y(6);
    label(tr("Server key fingerprint:"), FontFamily::Proportional, 13, colors::caption_text());
    label(*form.pending_host_key, FontFamily::Monospace, 14, colors::primary_text());
    space_y(6);
    label(tr("Compare it with the fingerprint from the server administrator. The key will be saved to "
             "~/.ssh/known_hosts."),
          FontFamily::Proportional, 13, colors::caption_text());
    space_y(14);
    dialog_button_row([&](RightToLeftRow& row) {
        row.add([&] {
            if (action_button(tr("Cancel"), false).clicked) form.pending_host_key.reset();
        });
        row.add([&] {
            if (action_button(tr("Trust and connect"), true).clicked) trust = true;
        });
    });
}

}  // namespace

// Checks the form, copies what the attempt needs into a request and hands it to a worker.
// `accepted_fingerprint` is empty on a first attempt and holds the confirmed key after the host
// key question. A call during a running attempt does nothing, and a failed check leaves its
// message in `error_text` without starting a worker.
void connect_dialog_start(ConnectForm& form, std::optional<std::string> accepted_fingerprint, RepaintNotifier repaint) {
    if (form.busy()) return;
    auto server = connect_form_parse_address(form);
    if (!server) {
        form.error_text = server.error();
        form.notice_text.reset();
        return;
    }
    // The profile's checks too: a chosen key file must be named, an Ultimate
    // needs FTP and an HTTP port.
    if (auto saved = connect_form_to_saved(form); !saved) {
        form.error_text = saved.error();
        form.notice_text.reset();
        return;
    }
    ConnectRequest request;
    request.server = std::move(server).value();
    const bool key_mode = request.server.protocol == RemoteProtocol::Sftp && form.use_key_file;
    // The one password field is sent either as the key's passphrase or as the login password,
    // never as both. Left blank, neither is set in the request.
    if (key_mode) {
        const std::string key(trim_unicode_space(form.key_file));
        if (!key.empty()) request.key_file = key;
        if (!form.password.text.empty()) request.key_passphrase = form.password.text;
    } else if (!form.password.text.empty()) {
        request.password = form.password.text;
    }
    form.error_text.reset();
    form.notice_text.reset();
    auto channel = make_channel<ConnectMessage>();
    auto worker =
        spawn_worker("varnwick-connect", kDefaultWorkerStack,
                     [request = std::move(request), fingerprint = std::move(accepted_fingerprint),
                      tx = std::move(channel.sender), repaint]() mutable {
                         // Starting from an error gives the channel a meaningful message on
                         // whatever path leads to the send.
                         ConnectMessage message =
                             RemoteConnectError{OtherConnectError{internal_error_text("connect")}};
                         try {
                             auto answer = remote_connect(request, fingerprint);
                             if (answer) {
                                 message = std::move(answer).value();
                             } else {
                                 message = std::move(answer).take_error();
                             }
                         } catch (const std::exception& e) {
                             message = RemoteConnectError{
                                 OtherConnectError{internal_error_text(e.what())}};
                         } catch (...) {
                             message = RemoteConnectError{
                                 OtherConnectError{internal_error_text("unknown exception")}};
                         }
                         // Stands after the catch blocks so that the worker's copies of the
                         // secrets are wiped whether the attempt succeeded, failed or threw.
                         if (request.password) wipe_secret(*request.password);
                         if (request.key_passphrase) wipe_secret(*request.key_passphrase);
                         tx.send(std::move(message));
                         tx = {};
                         repaint.request();
                     });
    if (!worker) {
        form.error_text = word(worker.error().message);
        return;
    }
    finish_in_background(std::move(worker).value());
    // Stored only once the worker is running, so a failed start leaves no receiver to poll.
    form.connect_result = std::make_shared<Receiver<ConnectMessage>>(std::move(channel.receiver));
}

// Takes the answer of a running attempt, if there is one, without waiting. Only a successful
// connection returns a value; a failure is left in the form as error text, and an unknown host key
// as a pending question.
std::optional<ConnectConnected> connect_dialog_poll(ConnectForm& form) {
    if (!form.connect_result) return std::nullopt;
    ConnectMessage message;
    switch (form.connect_result->try_recv(message)) {
        case RecvStatus::Empty:
            return std::nullopt;
        case RecvStatus::Disconnected:
            form.connect_result.reset();
            form.error_text = std::string(tr("Connection aborted"));
            form.focus_password = true;
            return std::nullopt;
        case RecvStatus::Value:
            break;
    }
    // The receiver is dropped before the message is examined, so each answer is handled once and
    // the next attempt can store its own.
    form.connect_result.reset();
    if (auto* location = std::get_if<Location>(&message)) {
        auto server = connect_form_parse_address(form);
        if (!server) {
            form.error_text = server.error();
            return std::nullopt;
        }
        Location open = *location;
        // A remembered target folder is opened only if it lies on the server just reached. If the
        // address was changed to another host, the location returned by the connection is used.
        if (form.target_location && location_server(*form.target_location) == *server) {
            open = *form.target_location;
        }
        return ConnectConnected{std::move(server).value(), std::move(open)};
    }
    const auto& error = std::get<RemoteConnectError>(message);
    // An unknown key is a question and not a failure, so no error text is set; the dialog shows
    // the fingerprint in this same frame.
    if (const auto* unknown = std::get_if<UnknownHostKey>(&error)) {
        form.pending_host_key = unknown->fingerprint;
    } else {
        form.error_text = word(connect_error_text(error));
        form.focus_password = true;
    }
    return std::nullopt;
}

// Draws one frame and tells the caller what to do next. Finished work is collected first, widgets
// then only set flags, and the flags are acted on after the frame is drawn. A completed connection
// returns at once, before anything is drawn.
ConnectDialogOutcome connect_dialog_ui(ConnectForm& form, bool close_requested, bool enter_pressed,
                                       const std::vector<SavedConnection>& saved, float available_width,
                                       WindowControl& window) {
    if (auto connected = connect_dialog_poll(form)) return std::move(*connected);
    poll_secret_read(form);
    start_secret_read(form, window.notifier());
    if (form.key_picker) {
        // The picker stands in for the dialog until it closes; Esc and the
        // close button end the picker, not the dialog.
        std::optional<PickerOutcome> picked;
        if (close_requested) {
            // An empty outcome closes the picker and leaves the key path as it was.
            picked = PickerOutcome{};
        } else {
            picked = form.key_picker->draw();
        }
        if (picked) {
            form.key_picker.reset();
            if (picked->path) {
                form.key_file = *picked->path;
                form.focus_password = true;
            }
        }
        if (form.secret_read) window.repaint_after(0.1);
        return ConnectStay{};
    }

    ConnectDialogOutcome outcome = ConnectStay{};
    bool connect = false, close = close_requested, trust = false;
    if (form.pending_host_key) {
        // The question keeps the dialog open: Esc leaves it, Enter trusts.
        close = false;
        // Clearing the key first means that Esc wins if Esc and Enter arrive in the same frame:
        // the test below then finds no key to trust.
        if (close_requested) form.pending_host_key.reset();
        if (enter_pressed && form.pending_host_key) trust = true;
    } else if (enter_pressed && !form.busy()) {
        connect = true;
    }
    const bool secret_pending = form.secret_read || form.secret_to_read;
    // An automatic connect waits until the keyring has answered, since it would otherwise log in
    // without the password. The flag is cleared as it fires, so a failed attempt is not repeated
    // every frame.
    if (form.connect_on_open && !secret_pending && !form.busy()) {
        form.connect_on_open = false;
        connect = true;
    }
    if (form.connect_when_read && !secret_pending && !form.busy()) {
        form.connect_when_read = false;
        connect = true;
    }

    // The width leaves 48 pixels beside the dialog and stops at 840: 700 available gives 652, 1000
    // gives 840, and less than 48 gives 0 instead of a negative width.
    DialogFrame frame{"server-connect", std::clamp(available_width - 48, 0.0f, 840.0f), 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Cloud, accent(), tr("Connect to a server"), "");
        if (form.pending_host_key) {
            host_key_question(form, trust);
            return;
        }
        ImGui::BeginChild("saved-column", ImVec2(290, kColumnHeight), false);
        saved_rows(form, saved, connect, outcome);
        ImGui::EndChild();
        ImGui::SameLine(0, 10);
        {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddLine(p, ImVec2(p.x, p.y + kColumnHeight), to_imu32(colors::separator()));
            ImGui::Dummy(ImVec2(1, kColumnHeight));
        }
        ImGui::SameLine(0, 10);
        ImGui::BeginGroup();
        ImGui::BeginChild("form-column", ImVec2(0, kColumnHeight - 60), false);
        // Locking the fields during an attempt also keeps the address as it was sent, because
        // connect_dialog_poll parses it from the form again when the answer arrives.
        ImGui::BeginDisabled(form.busy());
        form_rows(form);
        ImGui::EndDisabled();
        space_y(8);
        if (form.error_text) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 500);
            label(*form.error_text, FontFamily::Proportional, 14, kRed);
            ImGui::PopTextWrapPos();
        } else if (form.notice_text) {
            label(*form.notice_text, FontFamily::Proportional, 14, kGreen);
        }
        ImGui::EndChild();
        dialog_button_row([&](RightToLeftRow& row) {
            // The row fills from the right, so on screen this reads spinner, "Connecting…",
            // Cancel. Save, Delete and Connect are not offered until the attempt ends.
            if (form.busy()) {
                row.add([&] {
                    if (action_button(tr("Cancel"), false).clicked) close = true;
                });
                row.add([&] { label(tr("Connecting…"), FontFamily::Proportional, 14, colors::caption_text()); });
                row.add([&] { busy_spinner(); });
                return;
            }
            row.add([&] {
                if (action_button(tr("Cancel"), false).clicked) close = true;
            });
            if (form.editing) {
                row.add([&] {
                    if (dialog_row_button(tr("Delete"), colors::window_fill(), kRed).clicked) {
                        outcome = ConnectDelete{*form.editing};
                    }
                });
            }
            row.add([&] {
                if (action_button(tr("Save"), false).clicked) outcome = ConnectSave{};
            });
            row.add([&] {
                if (action_button(trc("connect_dialog", "Connect"), true).clicked) connect = true;
            });
        });
        ImGui::EndGroup();
    });

    if (trust && form.pending_host_key) {
        // Taking the fingerprint out of the form ends the question, so the next frame shows the
        // form with the attempt running.
        auto fingerprint = std::exchange(form.pending_host_key, std::nullopt);
        connect_dialog_start(form, std::move(fingerprint), window.notifier());
    } else if (connect && !form.busy()) {
        // A profile chosen this frame has its secret still to come from the
        // keyring: connecting now would log in without it.
        if (form.secret_read || form.secret_to_read) {
            // The wish to connect is kept in the form, and a later frame carries it out once the
            // read has finished.
            form.connect_when_read = true;
        } else {
            connect_dialog_start(form, std::nullopt, window.notifier());
        }
    }
    // While an attempt runs the spinner turns, and the dialog looks for the
    // answer with every frame; a keyring read is looked for every 100 ms.
    if (form.busy()) {
        window.repaint_after(1.0 / 60.0);
    } else if (form.secret_read || form.secret_to_read) {
        window.repaint_after(0.1);
    }
    // Closing comes before any other outcome, so a save or delete recorded in the same frame is
    // dropped.
    if (close) return ConnectClose{};
    if (std::holds_alternative<ConnectSave>(outcome)) {
        // A form that does not validate says why on its own error line.
        if (auto saved = connect_form_to_saved(form); !saved) {
            form.error_text = saved.error();
            form.notice_text.reset();
            return ConnectStay{};
        }
    }
    return outcome;
}

}  // namespace varnwick
