/*
 * Draws the "Create blank D64" form and runs the creation on a worker, so the interface keeps
 * drawing meanwhile. One frame first polls the channel, then draws the fields, then starts a
 * creation if the form was submitted. `dialog.run` is the shared state between these steps: it is
 * set once a worker has been spawned and reset when the result or a broken channel has been read.
 * While it is set, the fields are disabled and the dialog refuses to close. A success refreshes
 * the tabs showing the folder and closes the dialog; a failure leaves its text in `dialog.error`
 * and the form open for another try.
 */
#include "app/dialogs/create_blank_d64_dialog.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/main_window.hpp"
#include "app/panes/pane_helpers.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/layout.hpp"
#include "core/channel.hpp"
#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/disk_images/disk_image_blank.hpp"

namespace varnwick {

// The worker's one message: the new file's path or the text to show.
struct BlankD64Run {
    // Read without blocking, once per frame, by `poll_creation`. The sending end lives in the
    // worker.
    Receiver<Result<std::string>> receiver;
};

namespace {

// Shown when the channel closes without a message, so there is no error from the worker to quote.
std::string_view interrupted_text() { return tr("D64 creation was interrupted."); }

// Checks the form, then spawns the worker. `dialog.run` is set last, so a refused form or a failed
// spawn leaves it null and the user can submit again.
void start_creation(App& app, CreateBlankD64Dialog& dialog) {
    // A second worker would replace the receiver of the first, and its result would be lost.
    if (dialog.run) return;
    auto form = blank_d64_validate(dialog.file_name, dialog.disk_label, dialog.disk_id);
    if (!form) {
        dialog.error = word(form.error().message);
        return;
    }
    // An error from an earlier attempt must not stay on screen beside the progress line.
    dialog.error.reset();
    auto channel = make_channel<Result<std::string>>();
    // The worker gets copies of the fields and the sender by move; it holds no reference to the
    // dialog, which may move in and out of the slot between frames.
    auto worker = spawn_worker("create-blank-d64", kDefaultWorkerStack,
                               [folder = dialog.folder, name = dialog.file_name, label = dialog.disk_label,
                                id = dialog.disk_id, tx = std::move(channel.sender), repaint = app.repaint]() mutable {
                                   Result<std::string> result =
                                       run_guarded([&] { return blank_d64_create(folder, name, label, id); });
                                   // The result goes out before the repaint request, so the frame
                                   // woken by it finds the message waiting.
                                   tx.send(std::move(result));
                                   tx = {};
                                   repaint.request();
                               });
    if (!worker) {
        dialog.error = word(worker.error().message);
        return;
    }
    // The dialog keeps the receiver and not the worker, so no frame waits for the thread.
    finish_in_background(std::move(*worker));
    dialog.run = std::make_shared<BlankD64Run>(BlankD64Run{std::move(channel.receiver)});
}

// The created file's path once the worker has finished well.
std::optional<std::string> poll_creation(CreateBlankD64Dialog& dialog) {
    if (!dialog.run) return std::nullopt;
    // A placeholder for `try_recv` to fill; it is read in the `Value` case alone.
    Result<std::string> message = Error();
    switch (dialog.run->receiver.try_recv(message)) {
        // Still working: `run` stays set and the next frame asks again.
        case RecvStatus::Empty:
            return std::nullopt;
        case RecvStatus::Disconnected:
            dialog.error = std::string(interrupted_text());
            break;
        case RecvStatus::Value:
            if (message) {
                // The path is in the local `message`, so the run can be dropped before returning
                // it.
                dialog.run.reset();
                return *message;
            }
            dialog.error = word(message.error().message);
            break;
    }
    // Both failures end here. Clearing `run` enables the fields and brings the buttons back.
    dialog.run.reset();
    return std::nullopt;
}

// One captioned field. `submit` is set but never cleared, so the three rows and the Create button
// can share one flag.
void text_row(std::string_view caption, const char* id, std::string& text, bool running, bool& submit) {
    label(caption, FontFamily::Proportional, 13, colors::muted_text());
    ImGui::SetNextItemWidth(-1);
    ImGui::BeginDisabled(running);
    TextEditOptions options;
    // With this flag ImGui's text input reports true on Enter instead of on each edit, so typing
    // does not submit the form.
    options.flags = ImGuiInputTextFlags_EnterReturnsTrue;
    if (text_edit(id, text, options)) submit = true;
    ImGui::EndDisabled();
    space_y(6);
}

// The tab that opened the dialog gets its cursor on the new image, unless it
// was closed or went elsewhere meanwhile.
void reveal_in_opening_tab(App& app, const CreateBlankD64Dialog& dialog, const std::string& name) {
    // Panes are numbered 0 and 1; anything higher would index past them.
    if (dialog.pane_side > 1) return;
    auto& tabs = app.panes[dialog.pane_side].tabs;
    // Tabs may have been closed while the worker ran, so the remembered index can lie past the
    // end.
    if (dialog.tab_index >= tabs.size()) return;
    Panel& tab = tabs[dialog.tab_index];
    if (!paths_equal(tab.location, dialog.folder)) return;
    // A hidden tab is only marked stale by the refresh; list it now so the
    // cursor has a row to land on.
    if (tab.stale && !tab.listing) panel_refresh(tab);
    panel_reveal_new_item(tab, name);
}

}  // namespace

// The names, label and ID keep the defaults of `CreateBlankD64Dialog`.
CreateBlankD64Dialog blank_d64_dialog_new(const std::string& folder, unsigned side, std::size_t tab_index) {
    CreateBlankD64Dialog dialog;
    dialog.folder = folder;
    dialog.pane_side = side;
    dialog.tab_index = tab_index;
    return dialog;
}

DialogEnding create_blank_d64_frame(App& app, CreateBlankD64Dialog& dialog, const DialogKeys& keys,
                                    float available_width) {
    // Polled before drawing, so a finished creation closes the dialog without showing the form
    // again.
    if (auto created = poll_creation(dialog)) {
        refresh_tabs_showing(app, {dialog.folder});
        const auto name = path_file_name(*created);
        // A name that is not valid UTF-8 gets neither cursor nor toast; the dialog closes all the
        // same.
        if (name && is_valid_utf8(*name)) {
            reveal_in_opening_tab(app, dialog, std::string(*name));
            show_toast(app.toast, trf("Created “{}”", *name), false);
        }
        return DialogEnding::Close;
    }
    const bool running = dialog.run != nullptr;
    dialog.worker_running = running;
    // A close request during a creation is dropped, not remembered.
    bool close = keys.close_request && !running;
    bool create = false;
    // Leaves 36 units beside the dialog up to a width of 440: 400 available gives 364, 1000 gives
    // 440.
    const float width = std::min(available_width - 36.0f, 440.0f);
    DialogFrame frame{"create-blank-d64", width, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Drive, preset_accent_colour(), tr("Create blank D64"), to_valid_utf8(dialog.folder));
        // Asked for once; repeated each frame, it would pull the cursor back from the other
        // fields.
        if (dialog.focus_request) {
            ImGui::SetKeyboardFocusHere();
            dialog.focus_request = false;
        }
        text_row(tr("Filename"), "##file-name", dialog.file_name, running, create);
        text_row(tr("Disk label"), "##disk-label", dialog.disk_label, running, create);
        text_row(tr("Disk ID"), "##disk-id", dialog.disk_id, running, create);
        if (dialog.error) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(rgb(0xF05A5A)));
            ImGui::PushTextWrapPos(0.0f);
            text_unformatted(*dialog.error);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
        }
        space_y(10);
        if (running) {
            label(tr("Creating disk image…"), FontFamily::Proportional, 14, colors::primary_text());
            return;
        }
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(tr("Create"), preset_accent_colour(), rgb(0xFFFFFF)).clicked) create = true;
            });
            row.add([&] {
                if (dialog_row_button(tr("Cancel")).clicked) close = true;
            });
        });
    });
    // Cancel or Escape wins over a submit in the same frame.
    if (create && !close) start_creation(app, dialog);
    // Updated again because `start_creation` may just have set `run`; the dispatcher reads this
    // after the frame to schedule repaints.
    dialog.worker_running = dialog.run != nullptr;
    return close ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
