/*
 * Drives the popup that creates something in one folder. shell_new_menu_open fills
 * app.shell_views.new_menu; from then on each call of shell_new_menu_frame shows the rows, and it
 * clears that slot on a choice or a dismissal. A choice travels as a one-byte answer:
 * shell_new_menu_rows assigns it, shell_new_menu_create turns it into a path, and
 * shell_new_menu_finish shows the outcome.
 */
#include "app/shell/shell_new_menu.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/commands/file_commands.hpp"
#include "app/dialogs/name_input_dialog.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/widgets/menu.hpp"
#include "domain/path_text.hpp"
#include "platform/app_dirs.hpp"

namespace varnwick {
namespace {

constexpr const char* kNewMenuPopup = "##desktop-new-menu";
using I = IconKind;

}  // namespace

Status shell_new_menu_open(AppDesktop& app, const std::string& folder) {
    if (!platform::is_existing_folder(folder))
        return Error(ErrorKind::NotFound, trf("{}: not an existing folder", folder));
    ShellNewMenuState state;
    state.folder = folder;
    // Templates are read once per opening; with no templates folder the list stays empty and the
    // menu offers just its two fixed rows.
    if (auto templates = platform::templates_folder()) state.templates = platform::list_templates(*templates);
    app.shell_views.menu.reset();
    app.shell_views.new_menu = std::move(state);
    return {};
}

std::vector<MenuRow> shell_new_menu_rows(const ShellNewMenuState& state) {
    std::vector<MenuRow> rows{
        answer_row(I::NewFolder, trc("shell_new_menu", "Folder"), kNewMenuFolder),
        answer_row(I::Document, tr("Empty file"), kNewMenuEmptyFile),
    };
    // The cap keeps answers within a uint8_t: with 200 templates the last one gets 10 + 199 = 209,
    // below the limit of 255.
    const std::size_t shown = std::min(state.templates.size(), kNewMenuMaxTemplates);
    if (shown > 0) rows.push_back(separator_row());
    for (std::size_t i = 0; i < shown; ++i)
        rows.push_back(answer_row(I::Document, state.templates[i].label,
                                  static_cast<std::uint8_t>(kNewMenuFirstTemplate + i)));
    return rows;
}

Result<std::optional<std::string>> shell_new_menu_create(const ShellNewMenuState& state, std::uint8_t answer) {
    // Placeholder only: each creating branch overwrites it, and the last branch returns before it
    // is read.
    Result<std::string> made = Error(ErrorKind::Other, "");
    if (answer == kNewMenuFolder) {
        made = platform::create_new_folder(state.folder, std::string(tr("New folder")));
    } else if (answer == kNewMenuEmptyFile) {
        made = platform::create_empty_file(state.folder, std::string(tr("New file")));
    } else if (answer >= kNewMenuFirstTemplate &&
               static_cast<std::size_t>(answer - kNewMenuFirstTemplate) < state.templates.size()) {
        made = platform::create_from_template(state.folder,
                                              state.templates[static_cast<std::size_t>(answer - kNewMenuFirstTemplate)].path);
    } else {
        // An answer that matches no row is no choice, not an error.
        return std::optional<std::string>();
    }
    if (!made) return made.error();
    return std::optional<std::string>(*made);
}

void shell_new_menu_finish(App& app, const std::string& folder, const Result<std::optional<std::string>>& made) {
    if (!made) {
        show_toast(app.toast, trf("Could not create file: {}", word(made.error().message)), true);
    } else if (*made) {
        const std::string& path = **made;
        app.dialog =
            input_dialog_open(std::string(tr("New file name")), trf("Create in {}", shown_location_text(folder)),
                              std::string(path_file_name(path).value_or(path)), RenamePurpose{path});
    }
    // Runs after all three outcomes, an error included.
    refresh_tabs_showing(app, {folder});
}

void shell_new_menu_frame(App& app) {
    auto& slot = app.shell_views.new_menu;
    if (!slot) return;
    if (!slot->opened) {
        // OpenPopup is called once, on the first frame; repeating it would reopen a popup the user
        // has just dismissed, and the slot would never clear.
        ImGui::OpenPopup(kNewMenuPopup);
        slot->opened = true;
    }
    if (!ImGui::BeginPopup(kNewMenuPopup)) {
        // Closed without a choice: the folder's tabs still reload.
        const std::string folder = slot->folder;
        slot.reset();
        refresh_tabs_showing(app, {folder});
        return;
    }
    std::optional<std::uint8_t> answer;
    {
        MenuStyle style(220.0f);
        std::vector<Command> unused;
        answer = menu_rows_show(shell_new_menu_rows(*slot), unused);
        if (answer) ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!answer) return;
    // The state leaves the slot before it is cleared, because creating still needs its folder and
    // template paths.
    const ShellNewMenuState state = std::move(*slot);
    slot.reset();
    shell_new_menu_finish(app, state.folder, shell_new_menu_create(state, *answer));
}

}  // namespace varnwick
