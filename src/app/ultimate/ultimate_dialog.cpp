/*
 * Draws the C64 Ultimate dialog anew each frame and turns clicks into commands for the selected
 * device. The section functions draw their widgets and hand a chosen command back through an
 * optional slot; the dialog body starts it once the widgets are drawn. One shared state carries
 * the devices, the selection, the last status, the pending file or disk set and the running task.
 * A frame first polls that task, then shows the freeze picker, a confirmation, the progress of a
 * pane's command or the full body. When a live view opens, the dialog can close while its state,
 * running action included, lives on in the kept slot.
 */
#include "app/ultimate/ultimate_dialog.hpp"

#include <algorithm>

#include <imgui.h>
#include <fmt/format.h>

#include "app/app.hpp"
#include "app/connect/connect_form.hpp"
#include "app/connect/server_book.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/picker_window.hpp"
#include "app/language.hpp"
#include "app/live/live_window.hpp"
#include "app/main_window.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "app/ultimate/ultimate_status_view.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "domain/ultimate_media.hpp"

namespace varnwick {
namespace {

Response accent_button(std::string_view text) {
    ButtonLook look;
    look.text = text;
    look.fill = preset_accent_colour();
    look.text_color = rgb(0xFFFFFF);
    look.min_width = 76;
    look.radius = 5.0f * theme_rounding();
    return app_button(look);
}

// The product name the device reported wins; until a good status with a non-empty name is there, a
// disk set gets its own title and the rest falls back to the fixed one.
std::string dialog_title(const UltimateUiState& s) {
    if (s.status && s.status->info.ok() && !s.status->info->product.empty()) return s.status->info->product;
    if (s.pending_disk_set) return std::string(tr("Disk set"));
    return "C64 Ultimate";
}

// Empty while a file or disk set is pending, and when the selection is missing or out of range.
// The device's own name is put in front only if it adds something: name "Den" on host "c64u", port
// 80, gives "Den  ·  c64u:80", but a name equal to the title or to the host leaves just "c64u:80".
std::string dialog_subtitle(const UltimateUiState& s, const std::string& title) {
    if (s.pending_file || s.pending_disk_set || !s.selected || *s.selected >= s.devices.size()) return {};
    const UltimateEndpoint& d = s.devices[*s.selected];
    const std::string where = fmt::format("{}:{}", d.server.host, d.http_port);
    if (!d.name.empty() && d.name != title && d.name != d.server.host) return fmt::format("{}  ·  {}", d.name, where);
    return where;
}

// The drive rows with Mount / Replace / Eject and the disk set of each drive.
void send_drive_rows(App& app, UltimateUiState& s, const std::optional<UltimateMediaSource>& source, bool disk_image,
                     std::optional<UltimateCommand>& slot) {
    // Without a successful drive reading there are no rows, and so no mount, eject or disk set
    // buttons.
    if (!s.status || !s.status->drives.ok()) return;
    // Disk sets are looked up by client and drive; with no device selected this stays null and the
    // set rows below are left out.
    const UltimateClient* device = s.selected ? s.devices[*s.selected].client.get() : nullptr;
    for (const UltimateDriveEntry& e : s.status->drives->drives) {
        // The drives repeat the same button labels; the drive number in the ID stack keeps their
        // ImGui IDs apart.
        ImGui::PushID(static_cast<int>(e.drive));
        ultimate_floppy_row(e);
        if (e.enabled) {
            if (disk_image && source) {
                ImGui::SameLine();
                // Mounting is offered on an occupied drive too; emptiness decides just the label
                // and, further down, whether Eject appears.
                const bool empty = disk_set_entry_empty(e);
                if (ImGui::SmallButton(empty ? tr("Mount disk").data() : tr("Replace disk").data()))
                    slot = UltimateSendFile{*source,
                                            e.drive == UltimateDrive::A ? UltimateTarget::MountDriveA
                                                                        : UltimateTarget::MountDriveB,
                                            s.writable};
            }
            if (!disk_set_entry_empty(e)) {
                ImGui::SameLine();
                if (ImGui::SmallButton(tr("Eject").data())) slot = UltimateEject{e.drive};
            }
        }
        // Set navigation stands outside the enabled check, so a drive that is switched off still
        // shows its set.
        if (device != nullptr) {
            if (const DiskSet* set = disk_set_find(app.disk_sets, device, e.drive)) {
                const DiskSetNavigation nav = disk_set_navigation(*set, e);
                ImGui::Indent();
                ImGui::TextUnformatted(word(nav.text).c_str());
                // A missing target greys the button out, and the second test of the target guards
                // the dereference. A click writes the caller's slot, replacing a command already
                // in it. The request carries the expected state along with path and drive, as the
                // navigation worked them out from this status.
                auto nav_button = [&](std::string_view label, const std::optional<DiskSetMountRequest>& target) {
                    ImGui::BeginDisabled(!target);
                    if (ImGui::SmallButton(label.data()) && target)
                        slot = UltimateMountDeviceImage{target->path, target->expected, target->drive};
                    ImGui::EndDisabled();
                };
                nav_button(tr("Previous disk"), nav.previous);
                ImGui::SameLine();
                nav_button(tr("Next disk"), nav.next);
                // The third button appears only when the navigation offers a first disk; the other
                // two are always drawn and greyed instead, so the row keeps its shape.
                if (nav.first) {
                    ImGui::SameLine();
                    nav_button(tr("Mount first disk"), nav.first);
                }
                ImGui::Unindent();
            }
        }
        ImGui::PopID();
    }
}

// Draws the pane file's actions and returns the one clicked, or nothing. The file is first
// classified, then resolved for the selected device; drive rows and the run button both build on
// that pair.
std::optional<UltimateCommand> send_section(App& app, UltimateUiState& s) {
    std::optional<UltimateCommand> slot;
    // Until a status has arrived nothing is drawn here, so no file can be sent before the drives
    // are known.
    if (!s.status) return slot;
    if (s.status->info.ok() && !s.status->info->product.empty())
        ImGui::TextUnformatted(s.status->info->product.c_str());
    // Unsupported with an empty source is the starting point, and both stay so without a pending
    // file or a selected device. An unsupported kind is never resolved, so a filled source implies
    // a usable kind.
    UltimateMediaKind kind = UltimateMediaKind::Unsupported;
    std::optional<UltimateMediaSource> source;
    if (s.pending_file && s.selected) {
        kind = ultimate_media_kind(*s.pending_file);
        if (kind != UltimateMediaKind::Unsupported)
            source = ultimate_resolve_pane_path(*s.pending_file, s.devices[*s.selected]);
    }
    const bool disk_image = source && kind == UltimateMediaKind::DiskImage;
    if (disk_image) {
        // The checkbox for disk writes is shown only for an image already on the device's storage.
        // A local image gets the read-only notice in its place.
        if (std::holds_alternative<UltimateDeviceFile>(*source)) {
            ImGui::Checkbox(tr("Save disk writes to the image on the Ultimate").data(), &s.writable);
        } else {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(tr("This image will mount read-only. To save changes, use F5 to copy it to the "
                                      "Ultimate and mount that copy.")
                                       .data());
            ImGui::PopTextWrapPos();
        }
    }
    // The rows write into the same slot as the run button below, so whichever is clicked ends up
    // as the one returned command.
    send_drive_rows(app, s, source, disk_image, slot);
    ultimate_drive_status_rows(*s.status);
    if (source && (kind == UltimateMediaKind::Program || kind == UltimateMediaKind::Cartridge ||
                   kind == UltimateMediaKind::Sid)) {
        // A SID skips the warning about replacing the running program; programs and cartridges get
        // it.
        if (kind != UltimateMediaKind::Sid) {
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(tr("Running this file replaces the current program on the Ultimate.").data());
            ImGui::PopTextWrapPos();
        }
        const std::string_view label = kind == UltimateMediaKind::Program     ? tr("Run PRG")
                                       : kind == UltimateMediaKind::Cartridge ? tr("Run cartridge")
                                                                              : tr("Play SID");
        // Label and target follow the same three-way choice and must stay in step: the last branch
        // means Sid because the enclosing condition lets no fourth kind through.
        const UltimateTarget target = kind == UltimateMediaKind::Program     ? UltimateTarget::RunProgram
                                      : kind == UltimateMediaKind::Cartridge ? UltimateTarget::RunCartridge
                                                                             : UltimateTarget::PlaySid;
        if (accent_button(label).clicked) slot = UltimateSendFile{*source, target, false};
    }
    return slot;
}

// Edits the order and drive of the pending disk set in place and returns the mount of its first
// disk when clicked. The caller must make sure that a set is pending, since it is dereferenced at
// once.
std::optional<UltimateCommand> disk_set_section(AppDevices& app, UltimateUiState& s) {
    PendingDiskSet& set = *s.pending_disk_set;
    ImGui::TextUnformatted(tr("Disk order").data());
    // The list grows with its rows up to a cap: 3 images give 24 * 3 + 8 = 80, 6 give 152, and 7
    // would give 176 but stop at 160 and scroll. EndChild below stands outside the condition
    // because ImGui wants it called whatever BeginChild returned.
    if (ImGui::BeginChild("ultimate-disk-order", ImVec2(0, std::min(160.0f, 24.0f * static_cast<float>(set.images.size()) + 8.0f)), true)) {
        for (std::size_t i = 0; i < set.images.size(); ++i) {
            // The row index serves as ID, so rows keep separate IDs whatever their text is.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(fmt::format("{}. {}", i + 1, disk_set_file_name(set.images[i])).c_str(),
                                  set.selected == i))
                set.selected = i;
            ImGui::PopID();
        }
    }
    ImGui::EndChild();
    ImGui::BeginDisabled(set.selected == 0);
    // The selection follows the moved image, so repeated clicks carry the same disk on. With A, B,
    // C and C selected (index 2), one click gives A, C, B and index 1. The test before the swap
    // keeps index 0 from wrapping round, as the index is unsigned.
    if (ImGui::Button(trc("ultimate_dialog", "Move up").data()) && set.selected > 0) {
        std::swap(set.images[set.selected], set.images[set.selected - 1]);
        --set.selected;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    // Written as selected + 1 >= size rather than against size - 1, which would wrap to a huge
    // number for an empty list.
    ImGui::BeginDisabled(set.selected + 1 >= set.images.size());
    if (ImGui::Button(trc("ultimate_dialog", "Move down").data()) && set.selected + 1 < set.images.size()) {
        std::swap(set.images[set.selected], set.images[set.selected + 1]);
        ++set.selected;
    }
    ImGui::EndDisabled();
    ImGui::Separator();
    if (ImGui::RadioButton(tr("Drive A").data(), set.drive == UltimateDrive::A)) set.drive = UltimateDrive::A;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Drive B").data(), set.drive == UltimateDrive::B)) set.drive = UltimateDrive::B;
    ImGui::TextUnformatted(tr("Images mount read-only.").data());
    const UltimateClient* device = s.selected ? s.devices[*s.selected].client.get() : nullptr;
    // Worked out after the move buttons and the drive choice, so that text and permission already
    // match an edit made in this frame. Device and status may be missing here and are then passed
    // as null.
    const DiskSetFirstMount first =
        disk_set_first_mount(set, device, s.status ? &*s.status : nullptr, app.disk_sets);
    if (first.line) {
        // The colour is pushed and popped under the same flag; the two must stay paired or the
        // ImGui style stack goes out of balance.
        if (first.line_is_error) ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(rgb(0xF05A5A)));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(word(*first.line).c_str());
        ImGui::PopTextWrapPos();
        if (first.line_is_error) ImGui::PopStyleColor();
    }
    std::optional<UltimateCommand> out;
    // Mounting also waits for a running task to end, whatever the check of the set allowed.
    ImGui::BeginDisabled(!first.allowed || s.task.has_value());
    // The disk mounted is the top one of the edited order, not the highlighted row.
    if (ImGui::Button(tr("Mount first disk").data()) && first.allowed)
        out = UltimateMountDeviceImage{set.images[0], first.expected, set.drive};
    ImGui::EndDisabled();
    return out;
}

// Whether the dialog's running action cannot go on as the kept state: the
// kept slot holds another running action.
bool kept_slot_taken(const AppDevices& app, const std::shared_ptr<UltimateUiState>& state) {
    // A kept state whose task has ended does not count as taken and may be replaced; nor does the
    // slot when it already holds this very state.
    return state->task && app.ultimate_kept && app.ultimate_kept != state && app.ultimate_kept->task;
}

// "Live screen": opens the selected device's live view or brings it to the
// front; greyed while another device's is open. True when the view is open
// for it now (the dialog then gives way to it).
bool live_screen_entry(App& app, const std::shared_ptr<UltimateUiState>& shared) {
    UltimateUiState& s = *shared;
    // A copy on purpose: the device list it comes from may be replaced below, which would leave a
    // reference dangling. The selection must be set, as the caller checks.
    const UltimateEndpoint device = s.devices[*s.selected];
    const bool other = live_window_other_device(app, device);
    ImGui::BeginDisabled(other);
    const bool clicked = ImGui::Button(tr("Live screen").data());
    ImGui::EndDisabled();
    // A disabled item does not normally count as hovered; the flag lets the tooltip explain why
    // the button is grey.
    if (other && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", live_window_other_open_text().c_str());
    if (clicked && !other) {
        // The window's commands go to its own device. The dialog closes and
        // its state (with an action still running) goes on as the window's;
        // a dialog that stays may select another device later, so the
        // window then has a state of its own.
        std::shared_ptr<UltimateUiState> state = shared;
        if (s.devices.size() != 1) {
            if (kept_slot_taken(app, shared)) state = std::make_shared<UltimateUiState>();
            state->devices = {device};
            state->selected = 0;
        }
        // A returned text means the view was refused: it is shown as a toast, and false keeps the
        // dialog open.
        if (auto refused = live_window_open(app, device, std::move(state))) {
            show_toast(app.toast, *refused, false);
            return false;
        }
        return true;
    }
    return false;
}

// The dialog is modal and would lie over the view it opened: it closes. An
// action still running on its state goes on as the kept state (or as the
// view's, which follows it); false when the kept slot holds another running
// action, and the dialog stays to show its own.
bool give_way_to_live_view(AppDevices& app, const std::shared_ptr<UltimateUiState>& state) {
    if (app.live_window) app.live_window->bring_to_front = true;
    // The view's state goes back to the kept slot it was taken from when
    // the dialog opened, so that the panes' actions for the device continue it.
    if (app.live_window && app.live_window->state == state && (!app.ultimate_kept || !app.ultimate_kept->task))
        app.ultimate_kept = state;
    // Without a running task, or with the state already in the kept slot, nothing would be lost by
    // closing.
    if (!state->task || app.ultimate_kept == state) return true;
    if (kept_slot_taken(app, state)) return false;
    // The view runs an action of its own on the device: two states would
    // hold two actions, so the dialog stays to show its own.
    if (app.live_window && app.live_window->state != state && app.live_window->state->task) return false;
    // Reached only when the slot is empty or its state has no task, so no running action is
    // dropped by this assignment.
    app.ultimate_kept = state;
    return true;
}

struct DialogBodyOutcome {
    bool close = false;       // the user asked the dialog to close
    bool live_opened = false; // "Live screen" opened the view or brought it forward
};

// "Connect…" of a dialog without devices: the connect dialog for FTP in
// Ultimate mode, filled from the first saved C64 Ultimate profile; once it
// connected, the C64 Ultimate dialog opens again for the same file.
void connect_for_ultimate(App& app, const std::optional<std::string>& pending_file) {
    ConnectDialog dialog;
    dialog.form = connect_form_new();
    connect_form_set_protocol(dialog.form, RemoteProtocol::Ftp);
    dialog.form.ultimate_mode = true;
    const auto& saved = app.settings.connections;
    for (std::size_t i = 0; i < saved.size(); ++i) {
        // Profiles without an HTTP port for the Ultimate are passed over, and the loop ends at the
        // first that has one. If none has, the form stays as set up above.
        if (!saved[i].ultimate_http_port) continue;
        connect_form_load_saved(dialog.form, i, saved[i]);
        break;
    }
    dialog.then_ultimate_dialog = UltimateDialogAfterConnect{pending_file};
    app.dialog = std::move(dialog);
    app.repaint.request();
}

// The device row of file mode: "Live screen" and the machine actions.
bool device_row(App& app, const std::shared_ptr<UltimateUiState>& shared, std::optional<UltimateCommand>& slot) {
    UltimateUiState& s = *shared;
    const bool live_opened = live_screen_entry(app, shared);
    // While a task runs the machine actions are left out, but the live view can still be opened.
    if (s.task) return live_opened;
    ImGui::SameLine();
    // A refresh still waiting to be started greys the menu button; the body picks the request up
    // later in the same pass.
    ImGui::BeginDisabled(s.refresh_request);
    if (auto c = ultimate_menu_button_items(s)) slot = std::move(c);
    ImGui::EndDisabled();
    return live_opened;
}

// Draws one of three layouts: the connect hint without devices, plain device details, or the
// picker with a pending file or disk set. Commands are gathered in one slot and started at the
// end, so a pass starts at most one; the outcome tells the caller about Close and the live view.
DialogBodyOutcome dialog_body(App& app, const std::shared_ptr<UltimateUiState>& shared, float height,
                              const RepaintNotifier& repaint) {
    UltimateUiState& s = *shared;
    DialogBodyOutcome out;
    bool& close = out.close;
    const std::string title = dialog_title(s);
    dialog_header(IconKind::Game, preset_accent_colour(), title, dialog_subtitle(s, title));
    ImGui::BeginDisabled(s.pending_confirmation.has_value());
    if (s.pending_file) {
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(theme_dark() ? rgb(0xB2B9C6) : rgb(0x586174)));
        text_unformatted(*s.pending_file, ControlChars::Bridged);
        ImGui::PopStyleColor();
        space_y(6);
    }
    // The device is fixed while a live view watches it.
    const bool live_open = app.live_window != nullptr;
    std::optional<UltimateCommand> slot;
    if (s.devices.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        text_unformatted(tr("Connect to the device using a C64 Ultimate profile."));
        ImGui::PopTextWrapPos();
        if (accent_button(tr("Connect…")).clicked) {
            connect_for_ultimate(app, s.pending_file);
            ImGui::EndDisabled();
            return out;
        }
    } else if (!s.pending_file && !s.pending_disk_set) {
        // A single device needs no picker in this layout; the one for files and disk sets draws it
        // regardless.
        if (s.devices.size() != 1) ultimate_device_picker(s, live_open);
        // The details take the height left beside the other parts, with a floor for small windows:
        // 600 gives 420, while 240 would give 60 and is raised to 80.
        if (s.status) ultimate_device_details_body(*s.status, "ultimate-information", std::max(height - 180.0f, 80.0f));
        ultimate_status_message_block(s);
        // The request is cleared as it is turned into a command, so it starts one refresh and not
        // one per frame.
        if (s.refresh_request) {
            s.refresh_request = false;
            slot = UltimateRefresh{};
        }
    } else {
        ultimate_device_picker(s, live_open);
        if (s.pending_file && s.selected) out.live_opened = device_row(app, shared, slot);
        if (s.pending_file) {
            ultimate_capped_area("ultimate-send", std::max(height - 310.0f, 80.0f), [&] {
                // A command from this section replaces one the device row put into the slot; an
                // empty result leaves that one alone.
                if (auto c = send_section(app, s)) slot = std::move(c);
                if (s.status && ImGui::CollapsingHeader(widget_label(tr("Device details")).c_str()))
                    ultimate_device_details_rows(*s.status);
            });
        } else if (auto c = disk_set_section(app, s)) {
            slot = std::move(c);
        }
        ultimate_status_message_block(s);
        if (!s.task && s.selected && ImGui::Button(widget_label(tr("Refresh status")).c_str()))
            slot = UltimateRefresh{};
        // Cleared even when a clicked command already fills the slot: the user's command wins and
        // this refresh is dropped, not postponed.
        if (s.refresh_request) {
            s.refresh_request = false;
            if (!slot) slot = UltimateRefresh{};
        }
    }
    // Started after the sections are drawn, so the new task does not change which widgets appear
    // halfway through them.
    if (slot) ultimate_start_command(app, s, repaint, std::move(*slot));
    ImGui::EndDisabled();
    space_y(10);
    dialog_button_row([&](RightToLeftRow& row) {
        row.add([&] {
            if (dialog_row_button(tr("Close")).clicked) close = true;
        });
    });
    return out;
}

// The outcome of a pane command as a toast.
void report_pane_outcome(App& app, const UltimateUiState& s) {
    // An error outranks a notice, and an unconfirmed power-off is shown as an error as well. Other
    // kinds of notice end without a toast.
    if (s.error) {
        show_toast(app.toast, *s.error, true);
    } else if (std::holds_alternative<UltimatePowerOffUnconfirmed>(s.notice)) {
        show_toast(app.toast, ultimate_power_off_unconfirmed_text(), true);
    } else if (const auto* t = std::get_if<UltimateNoticeText>(&s.notice)) {
        show_toast(app.toast, word(t->text), false);
    }
}

}  // namespace

// Runs one frame and says whether the dialog stays. The order of the branches is the priority:
// freeze picker, confirmation, pane command, full dialog. The close decision at the end looks at
// the task as it stands after this frame's commands.
DialogEnding ultimate_dialog_frame(App& app, UltimateDialog& dialog, const DialogKeys& keys, float width, float height,
                                   WindowControl& window) {
    if (!dialog.state) return DialogEnding::Close;
    UltimateUiState& s = *dialog.state;
    // Polled before drawing, so a task that has just ended shows its result in this frame, and a
    // pane command can report and close at once.
    ultimate_poll_control_task(s, app.disk_sets);
    const RepaintNotifier repaint = window.notifier();
    // Nothing else is drawn until the picker answers. No answer yet keeps the dialog, an answer
    // without a path closes it, and a path starts the freeze; the picker is dropped first, so the
    // same frame goes on with the new task.
    if (dialog.freeze_picker) {
        const auto chosen = dialog.freeze_picker->draw();
        if (!chosen) return DialogEnding::Keep;
        dialog.freeze_picker.reset();
        if (!chosen->path) return DialogEnding::Close;
        ultimate_start_control_task(s, repaint, UltimateFreezeToCrt{*chosen->path});
    }
    bool close = false;
    bool live_opened = false;
    if (s.pending_confirmation) {
        // The C64 gets no keys while the user decides.
        live_window_release_keys(app);
        if (auto command = ultimate_machine_action_item(s, width, keys.close_request, keys.enter))
            ultimate_start_command(app, s, repaint, std::move(*command));
        // A pane's confirmation that was cancelled leaves nothing to show.
        if (!s.pending_confirmation && !s.task && s.pane_command) return DialogEnding::Close;
    } else if (s.pane_command) {
        // With no task left the pane command is over: its outcome goes to a toast, which outlasts
        // this window.
        if (!s.task) {
            report_pane_outcome(app, s);
            return DialogEnding::Close;
        }
        DialogFrame frame{"ultimate-pane-command", std::min(width - 36.0f, 420.0f), 22, 16, true};
        frame.show(ImGui::GetCurrentContext(), [&] {
            dialog_header(IconKind::Game, preset_accent_colour(), "C64 Ultimate",
                          s.selected ? ultimate_endpoint_label(s.devices[*s.selected]) : std::string());
            ultimate_status_message_block(s);
        });
    } else {
        DialogFrame frame{"ultimate", std::min(width - 36.0f, 520.0f), 22, 16, true};
        frame.show(ImGui::GetCurrentContext(), [&] {
            const DialogBodyOutcome body = dialog_body(app, dialog.state, height, repaint);
            close = body.close;
            live_opened = body.live_opened;
        });
        close = close || keys.close_request;
    }
    // The spinner turns while the device has not answered.
    if (s.task) window.repaint_after(0.1);
    dialog.control_task_running = s.task.has_value();
    // Comes before the check for a running user action, because that action goes on in the state
    // handed over. If the handover fails, the ordinary close rules below apply.
    if (live_opened && give_way_to_live_view(app, dialog.state)) return DialogEnding::Close;
    // Just a task marked as a user action holds the dialog open. A close asked for meanwhile is
    // forgotten, since the flag is local to the frame, and the user has to ask again once the
    // action has ended.
    const bool user_task = s.task && s.task->user_action;
    if (close && !user_task) return DialogEnding::Close;
    return DialogEnding::Keep;
}

}  // namespace varnwick
