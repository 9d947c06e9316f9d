/*
 * Turns the sources, the destination text and the overwrite choice into one queued job or a
 * refusal. Each frame gathers callbacks about the surrounding places, derives the wording from the
 * current text and draws the field and buttons. On confirmation, transfer_answer resolves the
 * destination and picks the kind of job; a refusal becomes a toast and the dialog stays. The
 * wording and the answer both ask transfer_disk_image_mode whether the field names the offered
 * image, so they agree on that point.
 */
#include "app/dialogs/transfer_dialog.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/commands/file_commands.hpp"
#include "app/dialog_frame.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/fsops/local_fs_provider.hpp"

namespace varnwick {
namespace {

constexpr Rgba kMoveGreen = rgb(0x34BA78);

// One source is shown by its name in quotes, any other number as a count. A path without a file
// name gives empty quotes.
std::string item_text(const std::vector<std::string>& sources) {
    if (sources.size() == 1) {
        auto name = path_file_name(sources.front());
        return fmt::format("“{}”", name ? to_valid_utf8(*name) : std::string());
    }
    return format_item_count(sources.size());
}

bool some_source_extracted(const TransferDialog& dialog, const TransferPlaces& places) {
    if (!places.member_of_container) return false;
    for (const auto& s : dialog.sources) {
        auto member = places.member_of_container(s);
        // An empty member is the container itself, which is copied as a file and not extracted.
        // One real member among the sources is enough.
        if (member && !member->empty()) return true;
    }
    return false;
}

// Exactly three characters after the last dot, which is not the first character.
bool has_prg_or_seq_extension(const std::string& path) {
    auto name = path_file_name(path);
    if (!name) return false;
    auto dot = name->rfind('.');
    // For "game.prg" the dot is at 4 and 8 - 4 - 1 = 3, so it passes. ".prg" fails because its dot
    // is at 0, and "game.prgx" because four characters follow the dot.
    if (dot == std::string_view::npos || dot == 0 || name->size() - dot - 1 != 3) return false;
    std::string ext = ascii_lower(name->substr(dot + 1));
    return ext == "prg" || ext == "seq";
}

// Relative texts start from the active folder; server and "d64+" texts are
// made canonical.
std::string destination_path(const TransferDialog& dialog, const TransferPlaces& places, bool image_mode) {
    // Image mode implies that disk_image_target is set, so it can be dereferenced. The stored
    // location is used because the text in the field is only its shown form.
    std::string dest = image_mode ? *dialog.disk_image_target : std::string(trim_unicode_space(dialog.destination));
    if (const LocationKind kind = classify_place(dest).kind;
        kind == LocationKind::Remote || kind == LocationKind::FtpDiskImage) {
        // A text that has no canonical form goes on as it was typed.
        if (auto canonical = remote_canonical_url(dest)) dest = *canonical;
        return dest;
    }
    // An empty text must stay empty, so that transfer_answer refuses it; joining would turn it
    // into the active folder.
    if (dest.empty() || path_is_absolute(dest)) return dest;
    if (classify_place(places.active_folder).kind == LocationKind::Remote) {
        if (auto joined = remote_join(places.active_folder, dest)) return *joined;
        return dest;
    }
    return path_join(places.active_folder, dest);
}

}  // namespace

// Editing the text away from the target's shown form makes this an ordinary copy or move, and
// typing it back restores the mode.
bool transfer_disk_image_mode(const TransferDialog& dialog) {
    if (!dialog.disk_image_target) return false;
    return shown_location_text(*dialog.disk_image_target) == trim_unicode_space(dialog.destination);
}

TransferLook transfer_look(const TransferDialog& dialog, const TransferPlaces& places) {
    TransferLook look;
    const std::string items = item_text(dialog.sources);
    const bool image_mode = transfer_disk_image_mode(dialog);
    std::string verb;
    // Extracting only changes the wording and the icon: transfer_answer picks the job without
    // asking whether a source is a member.
    if (!image_mode && some_source_extracted(dialog, places)) {
        verb = tr("Extract");
        look.icon = IconKind::Extract;
    } else if (dialog.is_move) {
        verb = tr("Move");
        look.icon = IconKind::ArrowRight;
        look.green = true;
    } else {
        verb = tr("Copy");
        look.icon = IconKind::Copy;
    }
    look.action = verb;
    if (image_mode) {
        look.title = trf("Copy {} into D64", items);
        look.label = classify_place(*dialog.disk_image_target).image_on_ftp
                         ? tr("Unmounted disk image on the Ultimate for PRG and SEQ files")
                         : tr("Destination disk image for PRG and SEQ files");
        look.overwrite_text = tr("Overwrite matching files in the disk image");
    } else {
        look.title = fmt::format("{} {}", verb, items);
        look.label = tr("Destination folder");
        look.overwrite_text = tr("Overwrite existing files");
    }
    return look;
}

TransferAnswer transfer_answer(const TransferDialog& dialog, const TransferPlaces& places) {
    const bool image_mode = transfer_disk_image_mode(dialog);
    const std::string dest = destination_path(dialog, places, image_mode);

    bool prg_or_seq = false;
    // One PRG or SEQ file among the sources is enough. It also lets the disk image check below
    // accept an image that is still to be made.
    for (const auto& s : dialog.sources) prg_or_seq = prg_or_seq || has_prg_or_seq_extension(s);

    bool import = false;
    // A move is never an import. A copy is one when the field names the offered image or the
    // callback takes the path for a disk image.
    if (image_mode)
        import = !dialog.is_move;
    else if (!dialog.is_move && places.is_disk_image_path)
        import = places.is_disk_image_path(dest, prg_or_seq);

    if (dest.empty()) return std::string(tr("Specify the destination folder"));
    // Such files may go into an image on the server only when the destination is the very folder
    // the other pane shows.
    if (prg_or_seq && ftp_disk_image_location_of(dest) && !paths_equal(dest, places.other_folder))
        return std::string(tr("Open the D64 image or folder in the opposite pane, then press F5."));

    // This must come before the container check below: a folder in an editable archive lies in a
    // container too and would be refused there.
    if (!import && !dialog.is_move && places.editable_archive_folder && places.editable_archive_folder(dest))
        return JobKind{AddToArchiveJob{dialog.sources, dest, dialog.overwrite}};
    if (import) return JobKind{ImportToDiskImageJob{dialog.sources, dest, dialog.overwrite}};
    // Reached by moves into a container and by copies into one that can neither be edited nor
    // imported into. Only the presence of a member counts, so the container itself, with its empty
    // member path, is refused as well.
    if (classify_place(dest).kind == LocationKind::FtpDiskImage ||
        (places.member_of_container && places.member_of_container(dest)))
        return std::string(tr("Choose a destination outside the disk image or archive."));
    if (dialog.is_move) return JobKind{MoveJob{dialog.sources, dest, dialog.overwrite}};
    return JobKind{CopyJob{dialog.sources, dest, dialog.overwrite}};
}

TransferPlaces transfer_places_of(App& app) {
    const CommandScope scope = command_scope(app);
    TransferPlaces places;
    places.active_folder = scope.folder;
    places.other_folder = scope.other_folder;
    // This callback and the disk image one refer to the App, so the places must not outlive it.
    // The dialog builds them anew each frame.
    places.member_of_container = [&app](const std::string& path) -> std::optional<std::string> {
        if (auto split = container_split(app, path)) return split->member;
        return std::nullopt;
    };
    places.editable_archive_folder = [container_of = app.container_of](const std::string& path) {
        if (!container_of) return false;
        auto facts = container_of(path);
        return facts && facts->editable;
    };
    places.is_disk_image_path = [&app](const std::string& path, bool accept_new) {
        return is_disk_image_path(app, path, accept_new);
    };
    return places;
}

DialogEnding transfer_dialog_frame(App& app, TransferDialog& dialog, const DialogKeys& keys) {
    const TransferPlaces places = transfer_places_of(app);
    // Enter confirms while the field has the keyboard focus, and in the frames
    // before the requested focus has reached it; not after it lost the focus.
    bool confirm = keys.enter && dialog.focus_pending;
    bool cancel = keys.close_request;

    DialogFrame frame{"transfer", 520, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        // The look follows the field as it is edited in this frame.
        const TransferLook look = transfer_look(dialog, places);
        const Rgba colour = look.green ? kMoveGreen : preset_accent_colour();
        dialog_header(look.icon, colour, look.title, look.label);

        if (dialog.focus_request) {
            // Asked for once only; repeating it each frame would keep pulling the keyboard back
            // from the other controls.
            ImGui::SetKeyboardFocusHere();
            dialog.focus_request = false;
        }
        ImGui::SetNextItemWidth(-1);
        TextEditOptions options;
        // With this flag ImGui's text input reports Enter instead of each edit, so a true result
        // means a confirmation.
        options.flags = ImGuiInputTextFlags_EnterReturnsTrue;
        if (text_edit("##destination", dialog.destination, options)) confirm = true;
        // Once the field has been active, Enter confirms only through the field's own result, not
        // through the key state read at the top.
        if (ImGui::IsItemActive()) dialog.focus_pending = false;
        space_y(8);
        ImGui::Checkbox(look.overwrite_text.c_str(), &dialog.overwrite);
        space_y(14);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (dialog_row_button(look.action, colour, rgb(0xFFFFFF)).clicked) confirm = true;
            });
            row.add([&] {
                if (dialog_row_button(tr("Cancel")).clicked) cancel = true;
            });
        });
    });

    if (!confirm) return cancel ? DialogEnding::Close : DialogEnding::Keep;
    // The answer is worked out after drawing, so it includes edits made in this same frame.
    TransferAnswer answer = transfer_answer(dialog, places);
    if (auto* refusal = std::get_if<std::string>(&answer)) {
        show_toast(app.toast, std::move(*refusal), true);
        return DialogEnding::Keep;
    }
    enqueue_job(app, std::move(std::get<JobKind>(answer)));
    return DialogEnding::Close;
}

}  // namespace varnwick
