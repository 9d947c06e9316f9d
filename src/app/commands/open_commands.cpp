#include "app/commands/open_commands.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/commands/file_commands.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/panes/row_state.hpp"
#include "app/viewers/preview_job.hpp"
#include "core/panel.hpp"
#include "domain/container_kind.hpp"
#include "domain/file_entry.hpp"
#include "domain/path_text.hpp"
#include "domain/place_capabilities.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/download_copies.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/open_items.hpp"
#include "infra/preview/preview_text.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

// A file (links followed; not a folder, not a broken link) that a container
// name may be browsed into.
bool archive_file_at(const std::string& path) {
    auto meta = platform::stat_path(path, platform::Follow::Yes);
    return meta.ok() && meta->is_regular();
}

std::string failed_to_open_text(const std::string& name, const std::string& error) {
    return trf("Failed to open “{}”: {}", name, error);
}

}  // namespace

std::optional<std::string> entry_navigation_target(const FileEntry& entry) {
    if (entry.is_dir || entry.is_parent) return entry.os_name;
    const ContainerKindInfo* kind = container_info_of_path(entry.os_name);
    if (!kind || !kind->browsable) return std::nullopt;
    const ClassifiedPlace place = classify_place(entry.os_name);
    if (place.kind == LocationKind::Remote || place.where == PlaceClass::SmbShare) {
        // Of the containers on servers and shares, only disk images open: they are
        // downloaded whole, where an archive would be read piece by piece.
        if (!kind->disk_image) return std::nullopt;
        return ftp_disk_image_location_of(entry.os_name);
    }
    if (archive_file_at(entry.os_name)) return entry.os_name;
    return std::nullopt;
}

void activate_cursor_entry(App& app, Panel& tab, double now) {
    const FileEntry* cursor = tab.cursor_entry();
    if (!cursor) return;
    const FileEntry entry = *cursor;
    if (auto target = entry_navigation_target(entry)) {
        show_error_if_any(app.toast, panel_navigate(tab, *target, true));
        return;
    }
    if (classify_place(entry.os_name).kind == LocationKind::FtpDiskImage) {
        // Files inside an image on a C64 Ultimate go to the viewer.
        open_viewer(app, entry.os_name);
        return;
    }
    open_file(app, entry.os_name, entry.name, now);
}

void open_file(App& app, const std::string& path, const std::string& display_name, double now) {
    // The desktop's programs cannot read a share path: a share's file opens
    // from a downloaded copy, as a server's does.
    const ClassifiedPlace place = app_place_of(app, path);
    if (place.kind == LocationKind::Remote || place.where == PlaceClass::SmbShare || place.is_member()) {
        open_after_copy(app, path, display_name, std::nullopt);
        return;
    }
    if (Status opened = fsops_open_in_explorer(path); !opened.ok()) {
        show_toast(app.toast, failed_to_open_text(display_name, word(opened.error().message)), true);
        return;
    }
    open_feedback_set(OpenFeedback{path, now});
    app.repaint.request();
}

void open_after_copy(App& app, const std::string& path, const std::string& display_name,
                     std::optional<std::string> editor_command) {
    auto target = xfer_download_temp_dir(download_base_folder(), display_name);
    if (!target.ok()) {
        show_toast(app.toast, word(target.error().message), true);
        return;
    }
    // Only a member whose archive can take it back is watched for edits (not
    // one of a disk image, even a disk image stored in a ZIP).
    const ClassifiedPlace place = app_place_of(app, path);
    const bool watched = place.is_member() && place_can(place, Capability::WatchEdits);
    app.pending_opens.push_back(PendingOpen{*target, std::move(editor_command), watched});
    enqueue_job(app, CopyJob{{path}, *target, true});
}

void open_finished_copy(App& app, const PendingOpen& open, const std::string& origin) {
    if (Status opened = open_downloaded_copy(origin, open.target, open.editor_command); !opened.ok()) {
        auto name = path_file_name(open.target);
        show_toast(app.toast, failed_to_open_text(name ? to_valid_utf8(*name) : open.target, word(opened.error().message)),
                   true);
    }
}

void view_file(App& app, const std::string& path, double now) {
    std::string name;
    if (classify_place(path).kind == LocationKind::Remote)
        name = remote_file_name(path).value_or("");
    else if (auto n = path_file_name(path))
        name = to_valid_utf8(*n);
    // Pictures the viewer decodes itself are shown there; other pictures,
    // video and sound go to their program.
    switch (category_of_name(name)) {
        case FileCategory::Image:
            if (is_image_extension(preview_extension(name))) break;
            [[fallthrough]];
        case FileCategory::Video:
        case FileCategory::Audio:
            open_file(app, path, name, now);
            return;
        default:
            break;
    }
    open_viewer(app, path);
}

void open_viewer(App& app, const std::string& path) { app.dialog = PreviewDialog{preview_start(path, false)}; }

}  // namespace varnwick
