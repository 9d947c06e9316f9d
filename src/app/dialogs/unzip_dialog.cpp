/*
 * Picks the archives out of a selection, asks where to extract them and queues one job for each.
 * archive_targets does the picking; the frame draws the wording from unzip_look, lets the user
 * edit the destination and two options, and on confirmation calls unzip_answer. That yields the
 * jobs or a refusal, which is shown as a toast while the dialog stays open. The folder promised in
 * the checkbox for a single archive and the folder its job extracts into both come from
 * archive_folder_name.
 */
#include "app/dialogs/unzip_dialog.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/layout.hpp"
#include "domain/container_kind.hpp"
#include "domain/file_name_check.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

constexpr Rgba kArchiveOrange = rgb(0xFF9646);

std::string shown_name(const std::string& path) {
    auto name = path_file_name(path);
    // A path without a file name is shown whole.
    return to_valid_utf8(name ? *name : std::string_view(path));
}

}  // namespace

std::vector<std::string> archive_targets(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        if (!names_archive(p)) continue;
        // Links are followed, so a link to an archive counts. A folder named like an archive, or a
        // path that cannot be read, is left out.
        auto meta = platform::stat_path(p, platform::Follow::Yes);
        if (meta && meta->is_regular()) out.push_back(p);
    }
    return out;
}

std::string archive_folder_name(const std::string& archive) {
    const auto name = path_file_name(archive);
    std::string stem = name ? std::string(*name) : std::string();
    const std::size_t dot = stem.rfind('.');
    std::string extension;
    // A dot at position 0 starts a hidden file's name, not an extension, so such a name is kept
    // whole.
    if (dot != std::string::npos && dot > 0) {
        extension = stem.substr(dot + 1);
        stem.resize(dot);
    }
    // Only a ".tar" before ".gz" goes: "backup.gz" stays "backup".
    if (ascii_equal_ignore_case(extension, "gz") && stem.size() >= 4 &&
        ascii_equal_ignore_case(std::string_view(stem).substr(stem.size() - 4), ".tar")) {
        // "photos.tar.gz" first loses ".gz", then ".tar", and becomes "photos"; "photos.tar.bz2"
        // loses only its last part and becomes "photos.tar".
        stem.resize(stem.size() - 4);
    }
    // ".tar.gz" ends up empty here: the dot at 4 cuts it to ".tar", which is then removed too.
    // Like a stem that check_file_name objects to, it falls back to the general name.
    if (stem.empty() || check_file_name(stem)) return std::string(tr("Archive"));
    return stem;
}

UnzipLook unzip_look(const UnzipDialog& dialog) {
    UnzipLook look;
    if (dialog.sources.size() == 1) {
        look.heading = trf("Extract “{}”", shown_name(dialog.sources[0]));
        look.own_folder_text = trf("Create folder “{}”", to_valid_utf8(archive_folder_name(dialog.sources[0])));
    } else {
        look.heading = trf("Extract {}", format_item_count(dialog.sources.size()));
        look.own_folder_text = tr("Each archive into its own folder");
    }
    return look;
}

std::variant<std::vector<ExtractJob>, std::string> unzip_answer(const UnzipDialog& dialog,
                                                                const std::string& active_folder) {
    std::string destination(trim_unicode_space(dialog.destination));
    // Trimming comes first, so a field with only spaces is refused here and does not turn into the
    // active folder.
    if (destination.empty()) return std::string(tr("Specify the destination folder"));
    if (!path_is_absolute(destination)) destination = path_join(active_folder, destination);
    std::vector<ExtractJob> jobs;
    for (const std::string& source : dialog.sources) {
        // With own_folder set and "/tmp" as destination, "/a/x.zip" goes to "/tmp/x" and
        // "/b/y.zip" to "/tmp/y". Archives with the same name share one folder, as "/a/x.zip" and
        // "/b/x.zip" do.
        const std::string into = dialog.own_folder ? path_join(destination, archive_folder_name(source)) : destination;
        jobs.push_back(ExtractJob{source, into, dialog.overwrite});
    }
    return jobs;
}

DialogEnding unzip_dialog_frame(App& app, UnzipDialog& dialog, const DialogKeys& keys) {
    // Enter confirms while the field has the keyboard focus, and in the frames
    // before the requested focus has reached it.
    bool confirm = keys.enter && dialog.focus_pending;
    bool cancel = keys.close_request;
    // Depends on the sources alone, so edits to the field or the boxes during this frame cannot
    // make it stale.
    const UnzipLook look = unzip_look(dialog);

    DialogFrame frame{"unzip", 520, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Archive, kArchiveOrange, look.heading, tr("Destination folder"));
        if (dialog.focus_request) {
            ImGui::SetKeyboardFocusHere();
            dialog.focus_request = false;
        }
        ImGui::SetNextItemWidth(-1);
        if (text_edit("##destination", dialog.destination,
                      TextEditOptions{.flags = ImGuiInputTextFlags_EnterReturnsTrue}))
            confirm = true;
        // From now on an Enter pressed on another control no longer confirms through
        // focus_pending; the field reports its own Enter.
        if (ImGui::IsItemActive()) dialog.focus_pending = false;
        space_y(8);
        ImGui::Checkbox(look.own_folder_text.c_str(), &dialog.own_folder);
        // Checkbox needs null-terminated text, which a string view does not promise. The temporary
        // string lives until the call returns.
        ImGui::Checkbox(std::string(tr("Overwrite existing files")).c_str(), &dialog.overwrite);
        space_y(14);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(trc("unzip_dialog", "Extract"), kArchiveOrange, rgb(0xFFFFFF)).clicked)
                    confirm = true;
            });
            row.add([&] {
                if (dialog_row_button(tr("Cancel")).clicked) cancel = true;
            });
        });
    });

    // Confirming wins over cancelling when both happen in one frame.
    if (!confirm) return cancel ? DialogEnding::Close : DialogEnding::Keep;
    auto answer = unzip_answer(dialog, active_folder(app));
    if (auto* refusal = std::get_if<std::string>(&answer)) {
        show_toast(app.toast, std::move(*refusal), true);
        return DialogEnding::Keep;
    }
    // The answer is a named variable, so its jobs outlive the loop and can be moved out one by
    // one.
    for (ExtractJob& job : std::get<std::vector<ExtractJob>>(answer)) enqueue_job(app, std::move(job));
    return DialogEnding::Close;
}

}  // namespace varnwick
