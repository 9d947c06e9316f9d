#include "app/dialogs/dialogs_show.hpp"

#include <imgui.h>

#include "app/about/about_window.hpp"
#include "app/about/changelog_window.hpp"
#include "app/app.hpp"
#include "app/app_logo.hpp"
#include "app/icons/textures.hpp"
#include "app/app_jobs.hpp"
#include "app/columns/columns_dialog.hpp"
#include "app/commands/file_commands.hpp"
#include "app/connect/server_book.hpp"
#include "app/dialogs/convert_dialog.hpp"
#include "app/dialogs/create_blank_d64_dialog.hpp"
#include "app/dialogs/exit_confirm.hpp"
#include "app/dialogs/message_dialog.hpp"
#include "app/dialogs/multi_rename_dialog.hpp"
#include "app/duplicates/duplicates_window.hpp"
#include "app/find/find_dialog.hpp"
#include "app/find/quick_search_dialog.hpp"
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
        app.logo_texture_made = true;
        const LogoPixels logo = logo_icon_rgba(128);
        if (!logo.rgba.empty()) app.logo_texture = texture_create(logo.rgba.data(), 128);
    }
    return app.logo_texture;
}

void open_link_or_tell(App& app, const std::string& address) {
    if (!app.open_link) return;
    if (auto opened = app.open_link(address); !opened) show_toast(app.toast, opened.error().text, true);
}

}  // namespace

void dialogs_show(App& app, WindowControl& window, const FrameInfo& frame) {
    DialogState shown = std::exchange(app.dialog, DialogState{std::monostate{}});
    const DialogKeys keys = read_dialog_keys();
    if (!dialog_open(shown)) return;

    DialogEnding ending = DialogEnding::Close;
    bool built = true;
    if (auto* message = std::get_if<MessageDialog>(&shown)) {
        ending = message_dialog_frame(*message, keys, frame.width);
    } else if (auto* text_save = std::get_if<ArchiveTextSaveDialog>(&shown)) {
        ending = archive_text_save_frame(app, *text_save, keys);
        if (ending == DialogEnding::Keep) window.repaint_after(0.05);
    } else if (auto* save_edit = std::get_if<SaveArchiveEditDialog>(&shown)) {
        ending = save_archive_edit_frame(app, *save_edit, keys);
    } else if (auto* input = std::get_if<InputDialog>(&shown)) {
        ending = input_dialog_frame(app, *input, keys);
    } else if (auto* transfer = std::get_if<TransferDialog>(&shown)) {
        ending = transfer_dialog_frame(app, *transfer, keys);
    } else if (auto* unzip = std::get_if<UnzipDialog>(&shown)) {
        ending = unzip_dialog_frame(app, *unzip, keys);
    } else if (auto* removal = std::get_if<DeleteDialog>(&shown)) {
        ending = delete_confirm_frame(app, *removal, keys);
    } else if (auto* checksum = std::get_if<ChecksumDialog>(&shown)) {
        ending = checksum_dialog_frame(*checksum, keys, frame.width, window);
    } else if (auto* preview = std::get_if<PreviewDialog>(&shown); preview && preview->job) {
        ending = preview_dialog_show(*preview->job, keys, frame.width, frame.height, window);
    } else if (auto* editor = std::get_if<EditorDialog>(&shown)) {
        ending = editor_dialog_frame(app, *editor, keys, frame.width, frame.height);
    } else if (auto* connect = std::get_if<ConnectDialog>(&shown)) {
        ending = connect_dialog_frame(app, *connect, keys, frame.width, window);
    } else if (auto* settings = std::get_if<SettingsDialog>(&shown)) {
        ending = settings_dialog_frame(app, *settings, keys, frame.width, frame.height);
    } else if (std::holds_alternative<HelpDialog>(shown)) {
        ending = help_dialog_frame(app, keys, frame.width, frame.height);
    } else if (auto* filter = std::get_if<FilterDialog>(&shown)) {
        ending = quick_search_frame(app, *filter, keys, frame.width);
    } else if (auto* find = std::get_if<FindDialog>(&shown)) {
        ending = find_dialog_frame(app, *find, keys, frame.width, frame.height, window);
    } else if (auto* columns = std::get_if<ColumnsDialog>(&shown)) {
        ending = columns_dialog_frame(app, *columns, keys, frame.width, frame.height);
    } else if (auto* place = std::get_if<PlaceEditDialog>(&shown)) {
        ending = place_edit_frame(app, *place, keys);
    } else if (auto* blank = std::get_if<CreateBlankD64Dialog>(&shown)) {
        ending = create_blank_d64_frame(app, *blank, keys, frame.width);
        if (blank->worker_running) window.repaint_after(0.05);
    } else if (auto* rename = std::get_if<MultiRenameDialog>(&shown); rename && rename->state) {
        ending = multi_rename_frame(app, *rename->state, keys, frame.width, frame.height);
    } else if (std::holds_alternative<AboutDialog>(shown)) {
        AboutFrame about = about_dialog_frame(keys, ImGui::GetMainViewport()->Size, app_logo_texture(app));
        ending = about.ending;
        if (about.link) open_link_or_tell(app, *about.link);
    } else if (std::holds_alternative<ChangelogDialog>(shown)) {
        const ImVec2 screen = ImGui::GetMainViewport()->Size;
        ChangelogFrame changelog = changelog_dialog_frame(keys, screen.x, screen.y);
        ending = changelog.ending;
        if (changelog.link) open_link_or_tell(app, *changelog.link);
    } else if (auto* duplicates = std::get_if<DuplicatesDialog>(&shown); duplicates && duplicates->state) {
        ending = duplicates_dialog_frame(app, *duplicates, keys, frame.width, frame.height, window);
    } else if (auto* convert = std::get_if<ConvertImagesDialog>(&shown); convert && convert->state) {
        ending = convert_dialog_frame(app, *convert->state, keys, window);
    } else if (auto* ultimate = std::get_if<UltimateDialog>(&shown); ultimate && ultimate->state) {
        ending = ultimate_dialog_frame(app, *ultimate, keys, frame.width, frame.height, window);
    } else if (std::holds_alternative<QuitDialog>(shown)) {
        switch (exit_confirm_frame(unfinished_job_count(app), keys, frame.width)) {
            case QuitAnswer::Abort:
                cancel_all_jobs(app);
                app.exit_after_jobs = true;
                ending = DialogEnding::Close;
                break;
            case QuitAnswer::Stay:
                ending = DialogEnding::Close;
                break;
            case QuitAnswer::None:
                ending = DialogEnding::Keep;
                break;
        }
    } else {
        built = false;
    }
    // A dialog whose window is not built yet closes at once, so that it can
    // never hold the window modal, and says so instead of doing nothing (unless
    // this frame already has something to tell).
    if (!built && app.toast.state != ToastState::New) show_toast(app.toast, not_available_yet_text(), true);

    if (finish_dialog_cycle(app.dialog, std::move(shown), ending, app.dialog_parking)) window.repaint();
}

}  // namespace varnwick
