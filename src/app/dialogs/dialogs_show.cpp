/*
 * Shows the open dialog for one frame and decides what follows. `dialogs_show` takes the value out
 * of the slot, reads the keys, and visits the value with `DialogFrameHandlers`, which passes each
 * kind on to its own frame function. The `DialogEnding` that comes back goes to
 * `finish_dialog_cycle`, which refills the slot or parks the dialog. Because the slot is empty
 * during the visit, a handler can open another dialog by assigning to `app.dialog`. Dialogs that
 * wait for background work ask for repaints, since without input no further frame may come.
 */
#include "app/dialogs/dialogs_show.hpp"

#include <imgui.h>

#include "app/about/about_window.hpp"
#include "app/about/changelog_window.hpp"
#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_logo.hpp"
#include "app/columns/columns_dialog.hpp"
#include "app/connect/server_book.hpp"
#include "app/dialogs/convert_dialog.hpp"
#include "app/dialogs/create_blank_d64_dialog.hpp"
#include "app/dialogs/exit_confirm.hpp"
#include "app/dialogs/message_dialog.hpp"
#include "app/dialogs/multi_rename_dialog.hpp"
#include "app/duplicates/duplicates_window.hpp"
#include "app/find/find_dialog.hpp"
#include "app/find/quick_search_dialog.hpp"
#include "app/icons/textures.hpp"
#include "app/settings/help_window.hpp"
#include "app/settings/settings_window.hpp"
#include "app/sidebar/place_edit_dialog.hpp"
#include "app/ultimate/ultimate_dialog.hpp"
#include "app/viewers/viewer_dialog.hpp"

namespace varnwick {
namespace {

// The logo picture of the About window, made once on first use; null where
// no texture can be made (then the window leaves the picture out).
ImTextureID app_logo_texture(App& app) {
    if (!app.logo_texture_made) {
        // Set before the attempt, so a failure is not repeated in each frame the About window is
        // open.
        app.logo_texture_made = true;
        const LogoPixels logo = logo_icon_rgba(128);
        // The side length must match the one given to `logo_icon_rgba`, as the pixels come as a
        // bare pointer.
        if (!logo.rgba.empty()) app.logo_texture = texture_create(logo.rgba.data(), 128);
    }
    return app.logo_texture;
}

// Does nothing when no opener is installed; a failed opening is reported in a toast and leaves the
// dialog open.
void open_link_or_tell(App& app, const std::string& address) {
    if (!app.open_link) return;
    if (auto opened = app.open_link(address); !opened) show_toast(app.toast, word(opened.error().message), true);
}

// One frame of the open dialog: a handler for every kind, so a new kind of
// dialog does not compile until it is given one here. A dialog whose shared
// state is missing cannot draw anything and closes at once, so that it never
// holds the window modal.
struct DialogFrameHandlers {
    // References, valid for the one visit: the handlers object is a temporary inside
    // `dialogs_show`. The call operators are const yet can still change the app and the window
    // through them.
    App& app;
    WindowControl& window;
    const FrameInfo& frame;
    const DialogKeys& keys;

    // The empty slot is never shown: the dispatcher returns before.
    DialogEnding operator()(std::monostate) const { return DialogEnding::Close; }

    DialogEnding operator()(MessageDialog& d) const { return message_dialog_frame(d, keys, frame.width); }
    DialogEnding operator()(InputDialog& d) const { return input_dialog_frame(app, d, keys); }
    DialogEnding operator()(TransferDialog& d) const { return transfer_dialog_frame(app, d, keys); }
    DialogEnding operator()(DeleteDialog& d) const { return delete_confirm_frame(app, d, keys); }
    DialogEnding operator()(UnzipDialog& d) const { return unzip_dialog_frame(app, d, keys); }
    DialogEnding operator()(ChecksumDialog& d) const { return checksum_dialog_frame(d, keys, frame.width, window); }
    DialogEnding operator()(SaveArchiveEditDialog& d) const { return save_archive_edit_frame(app, d, keys); }
    DialogEnding operator()(ArchiveTextSaveDialog& d) const {
        const DialogEnding ending = archive_text_save_frame(app, d, keys);
        // While the dialog stays open it is drawn again after 0.05 s, about 20 times a second,
        // even without input. Once it ends, the repaints stop.
        if (ending == DialogEnding::Keep) window.repaint_after(0.05);
        return ending;
    }
    DialogEnding operator()(PreviewDialog& d) const {
        // The frame function takes the job by reference, so a null pointer has to be caught before
        // the call.
        if (!d.job) return DialogEnding::Close;
        return preview_dialog_show(*d.job, keys, frame.width, frame.height, window);
    }
    DialogEnding operator()(EditorDialog& d) const {
        return editor_dialog_frame(app, d, keys, frame.width, frame.height);
    }
    DialogEnding operator()(FilterDialog& d) const { return quick_search_frame(app, d, keys, frame.width); }
    DialogEnding operator()(FindDialog& d) const {
        return find_dialog_frame(app, d, keys, frame.width, frame.height, window);
    }
    DialogEnding operator()(DuplicatesDialog& d) const {
        if (!d.state) return DialogEnding::Close;
        return duplicates_dialog_frame(app, d, keys, frame.width, frame.height, window);
    }
    DialogEnding operator()(MultiRenameDialog& d) const {
        if (!d.state) return DialogEnding::Close;
        // The frame works on the shared state itself, so its changes survive the dialog being
        // moved out of the slot and back.
        return multi_rename_frame(app, *d.state, keys, frame.width, frame.height);
    }
    DialogEnding operator()(ConvertImagesDialog& d) const {
        if (!d.state) return DialogEnding::Close;
        return convert_dialog_frame(app, *d.state, keys, window);
    }
    DialogEnding operator()(CreateBlankD64Dialog& d) const {
        const DialogEnding ending = create_blank_d64_frame(app, d, keys, frame.width);
        // Read after the frame, which updates the flag at its end: a creation started just now
        // gets its first poll 0.05 s later. The worker also requests a repaint when it is done.
        if (d.worker_running) window.repaint_after(0.05);
        return ending;
    }
    DialogEnding operator()(ColumnsDialog& d) const {
        return columns_dialog_frame(app, d, keys, frame.width, frame.height);
    }
    DialogEnding operator()(PlaceEditDialog& d) const { return place_edit_frame(app, d, keys); }
    DialogEnding operator()(SettingsDialog& d) const {
        return settings_dialog_frame(app, d, keys, frame.width, frame.height);
    }
    DialogEnding operator()(ConnectDialog& d) const { return connect_dialog_frame(app, d, keys, frame.width, window); }
    DialogEnding operator()(UltimateDialog& d) const {
        if (!d.state) return DialogEnding::Close;
        return ultimate_dialog_frame(app, d, keys, frame.width, frame.height, window);
    }
    DialogEnding operator()(HelpDialog&) const { return help_dialog_frame(app, keys, frame.width, frame.height); }
    DialogEnding operator()(AboutDialog&) const {
        // The frame function reports a clicked link instead of opening it, so the link is handled
        // here, where the app is at hand, and the ending is passed on unchanged.
        AboutFrame about = about_dialog_frame(keys, ImGui::GetMainViewport()->Size, app_logo_texture(app));
        if (about.link) open_link_or_tell(app, *about.link);
        return about.ending;
    }
    DialogEnding operator()(ChangelogDialog&) const {
        // This window and About are sized from ImGui's main viewport, not from `frame` as the
        // others are.
        const ImVec2 screen = ImGui::GetMainViewport()->Size;
        ChangelogFrame changelog = changelog_dialog_frame(keys, screen.x, screen.y);
        if (changelog.link) open_link_or_tell(app, *changelog.link);
        return changelog.ending;
    }
    // Translates the quit answer into an ending. The job count is taken anew each frame, so it
    // follows jobs that finish while the question is open.
    DialogEnding operator()(QuitDialog&) const {
        switch (exit_confirm_frame(unfinished_job_count(app), keys, frame.width)) {
            case QuitAnswer::Abort:
                // The jobs are told to stop and the exit is left to `exit_after_jobs`; the dialog
                // closes without waiting for them.
                cancel_all_jobs(app);
                app.exit_after_jobs = true;
                return DialogEnding::Close;
            case QuitAnswer::Stay:
                return DialogEnding::Close;
            case QuitAnswer::None:
                return DialogEnding::Keep;
        }
        // Reached by no named answer; it gives the function a result after the switch.
        return DialogEnding::Close;
    }
};
// Names the rule in the compile error when a kind of dialog has no handler. It checks callability
// against the alternatives of `DialogState`, so extending that variant is enough to trigger it.
static_assert(handles_every_dialog<DialogFrameHandlers>, "every kind of dialog needs its frame handler");

}  // namespace

void dialogs_show(App& app, WindowControl& window, const FrameInfo& frame) {
    // Moves the dialog out and leaves the slot empty. `finish_dialog_cycle` relies on this: a
    // filled slot after the visit means that another dialog was opened meanwhile.
    DialogState shown = std::exchange(app.dialog, DialogState{std::monostate{}});
    const DialogKeys keys = read_dialog_keys();
    // Nothing was open, and the slot already holds the empty value, so there is nothing to put
    // back.
    if (!dialog_open(shown)) return;

    // The handlers take the dialog by reference, so changes made in this frame are in `shown` when
    // it is moved back.
    const DialogEnding ending = std::visit(DialogFrameHandlers{app, window, frame, keys}, shown);
    // The answer is true when an Ultimate record moved into the background; its live screen needs
    // a further frame to go on without the dialog.
    if (finish_dialog_cycle(app.dialog, std::move(shown), ending, app.dialog_parking)) window.repaint();
}

}  // namespace varnwick
