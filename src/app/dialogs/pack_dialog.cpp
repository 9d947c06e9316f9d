/*
 * Builds the suggested path for a new archive and keeps the path in the name dialog's text field
 * tied to one of two folders. Opening the dialog gathers the targets and folders into a
 * PackProposal, turns that into the first path, and hands the sources on inside a PackPurpose.
 * While the dialog is up, the "Where" row keeps no selection of its own: it works out which side
 * to highlight from the text on every call and rewrites the text on a click. The choice is kept
 * through zip_here_set and read back the next time the dialog opens.
 */
#include "app/dialogs/pack_dialog.hpp"

#include <imgui.h>

#include <array>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/commands/command_rules.hpp"
#include "app/commands/file_commands.hpp"
#include "app/dialogs/name_input_dialog.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/panes/row_state.hpp"
#include "app/size_texts.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/segmented.hpp"
#include "core/panel.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

std::string_view last_component_of(std::string_view text) {
    const auto slash = text.find_last_of("/\\");
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

// Keeps the root's own slash: "/a.zip" gives "/", "/tmp/a.zip" gives "/tmp", and a bare "a.zip"
// gives an empty view.
std::string_view folder_part_of(std::string_view text) {
    const auto slash = text.find_last_of("/\\");
    if (slash == std::string_view::npos) return {};
    return slash == 0 ? text.substr(0, 1) : text.substr(0, slash);
}

}  // namespace

std::string pack_proposed_path(const PackProposal& p, ArchiveFormat format) {
    std::string base;
    if (p.sources.size() == 1) {
        base = to_valid_utf8(last_component_of(p.sources.front()));
        if (!p.single_source_is_folder) {
            const auto dot = base.rfind('.');
            // A dot in first place is part of the name, so ".profile" stays whole, while
            // "notes.tar.gz" becomes "notes.tar". Folders skip this step, and "v1.2" keeps its
            // ".2".
            if (dot != std::string::npos && dot > 0) base.resize(dot);
        }
    } else {
        base = p.tab_title;
    }
    // Reached when several items are packed from a tab without a title, or when the single source
    // ends in a slash.
    if (base.empty()) base = tr("Archive");
    const std::string name = base + "." + std::string(archive_format_extension(format));
    const std::string& folder = p.other_folder && !p.zip_here ? *p.other_folder : p.folder;
    return folder.empty() ? name : path_join(folder, name);
}

std::string path_text_in_folder(std::string_view text, std::string_view folder) {
    const std::string_view name = last_component_of(trim_unicode_space(text));
    return folder.empty() ? std::string(name) : path_join(folder, name);
}

void open_pack_dialog(App& app, const CommandScope& scope, ArchiveFormat format) {
    std::vector<std::string> sources = scope.tab ? panel_targets(*scope.tab) : std::vector<std::string>{};
    if (sources.empty()) {
        show_toast(app.toast, nothing_selected_text(), true);
        return;
    }
    PackProposal proposal;
    proposal.single_source_is_folder = sources.size() == 1 && platform::is_directory(sources.front());
    // A copy, because the original vector is moved into the PackPurpose below. The proposal must
    // keep its own list: the order in which the call's arguments are evaluated is not fixed.
    proposal.sources = sources;
    proposal.tab_title = scope.tab ? word(panel_title(*scope.tab)) : std::string();
    auto [folder, other] = source_and_target_folders(app);
    proposal.folder = folder;
    proposal.other_folder = other;
    proposal.zip_here = zip_here_get() == 1;
    const std::string_view label = format == ArchiveFormat::SevenZip ? "7z"
                                   : format == ArchiveFormat::TarGz  ? "tar.gz"
                                                                     : "ZIP";
    const std::string count = format_item_count(sources.size());
    app.dialog = input_dialog_open(trf("Create {} archive", label), trf("Will be packed: {}", count),
                                   pack_proposed_path(proposal, format), PackPurpose{std::move(sources), format});
}

void pack_destination_choice(std::string& text, const std::string& folder, const std::string& other_folder) {
    const std::string_view current = folder_part_of(trim_unicode_space(text));
    // 2 lies past both items and stands for a typed path that is in neither folder.
    std::size_t selected = 2;
    // Tested first, so this panel is the one highlighted when both panels show the same folder.
    if (paths_equal(current, folder)) {
        selected = 0;
    } else if (paths_equal(current, other_folder)) {
        selected = 1;
    }
    {
        FontScope font(FontFamily::Proportional, 13);
        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colors::muted_text()));
        ImGui::AlignTextToFramePadding();
        text_unformatted(tr("Where"));
        ImGui::PopStyleColor();
    }
    ImGui::SameLine(0, 6);
    const std::array<std::string_view, 2> items{tr("To this panel"), tr("To the other panel")};
    auto clicked = group_frame(items, selected);
    if (!clicked) return;
    const std::string& chosen = *clicked == 0 ? folder : other_folder;
    // Only the last component survives the move: "/a/x.zip" with "/b" chosen becomes "/b/x.zip".
    text = path_text_in_folder(text, chosen);
    zip_here_set(chosen, folder);
}

}  // namespace varnwick
