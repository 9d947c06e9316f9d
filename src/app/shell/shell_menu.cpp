/*
 * Builds, opens and draws the popup menu for items or a folder, and carries out the chosen row.
 * shell_menu_open checks the first item or the folder, reads the applications for its type and
 * stores the state in the app's slot, from which shell_menu_frame draws the popup. A row answers
 * with a small number, which shell_menu_choose reads against the same state. Emptying the slot
 * ends the menu, both when the popup closes and when a row is chosen.
 */
#include "app/shell/shell_menu.hpp"

#include <imgui.h>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/menus/menu_frame.hpp"
#include "app/shell/properties_view.hpp"
#include "app/widgets/menu.hpp"
#include "domain/path_text.hpp"
#include "platform/desktop_open.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

constexpr const char* kDesktopMenuPopup = "##desktop-menu";

using I = IconKind;

}  // namespace

ShellMenuState shell_menu_state(const std::vector<std::string>& paths, const std::string& folder, bool place) {
    ShellMenuState state;
    state.place = place;
    if (paths.empty()) {
        state.folder = folder;
        return state;
    }
    const auto parent = path_parent(paths.front());
    if (!parent || parent->empty()) {
        state.items = {paths.front()};
        state.folder = paths.front();
        return state;
    }
    state.folder = std::string(*parent);
    // For /a/x, /b/y and /a/z the folder is /a and the items kept are /a/x and /a/z.
    for (const auto& p : paths) {
        const auto other = path_parent(p);
        if (other && paths_equal(*other, *parent)) state.items.push_back(p);
    }
    return state;
}

std::vector<MenuRow> shell_menu_rows(const ShellMenuState& state) {
    std::vector<MenuRow> rows;
    // An answer is a single byte: with at most 200 applications the last one is 10 + 199 = 209,
    // which still fits.
    const std::size_t shown = std::min(state.apps.size(), kShellMenuMaxApps);
    for (std::size_t i = 0; i < shown; ++i) {
        rows.push_back(answer_row(i == 0 ? I::ArrowRight : I::Tiles, trf("Open with {}", state.apps[i].name),
                                  static_cast<std::uint8_t>(kShellMenuFirstApp + i)));
    }
    // Answer 0 stands for no action: shell_menu_choose returns Nothing for it.
    if (shown == 0) rows.push_back(answer_row(I::Tiles, tr("No application for this type"), 0, false));
    rows.push_back(separator_row());
    if (state.items.empty()) {
        rows.push_back(answer_row(I::Terminal, tr("Open terminal here"), kShellMenuTerminal));
    } else if (!state.place) {
        rows.push_back(answer_row(I::Pencil, tr("Rename"), kShellMenuRename));
    }
    rows.push_back(answer_row(I::Info, tr("Properties"), kShellMenuProperties));
    return rows;
}

std::string shell_menu_error_text(const std::string& detail) {
    return trf("Could not show the desktop menu: {}", detail);
}

Status shell_menu_open(AppDesktop& app, ShellMenuState state) {
    // This refers into the state, so it must not be used after the move below. With several items
    // the first alone decides which applications are listed.
    const std::string& subject = state.items.empty() ? state.folder : state.items.front();
    auto meta = platform::stat_path(subject, platform::Follow::Yes);
    if (!meta) return Error(meta.error().kind, fmt::format("{}: {}", subject, word(meta.error().message)));
    state.mime_type = platform::mime_type_of_item(subject);
    state.apps = platform::apps_for_type(state.mime_type, platform::app_search_dirs());
    // Both slots are changed only after the checks, so an error above leaves an open menu as it
    // was.
    app.shell_views.new_menu.reset();
    app.shell_views.menu = std::move(state);
    return {};
}

Result<ShellMenuOutcome> shell_menu_choose(App& app, const ShellMenuState& state, std::uint8_t answer) {
    if (answer == kShellMenuRename) return ShellMenuOutcome::RenameRequested;
    if (answer == kShellMenuProperties) {
        const std::vector<std::string> paths = state.items.empty() ? std::vector<std::string>{state.folder}
                                                                   : state.items;
        if (auto opened = properties_view_open(app, paths); !opened) return opened.error();
        return ShellMenuOutcome::Invoked;
    }
    if (answer == kShellMenuTerminal) {
        if (auto s = platform::open_terminal_in(state.folder); !s) return s.error();
        return ShellMenuOutcome::Invoked;
    }
    if (answer < kShellMenuFirstApp) return ShellMenuOutcome::Nothing;
    // Answer 12 gives index 2, the third application; an index past the list does nothing.
    const std::size_t index = answer - kShellMenuFirstApp;
    if (index >= state.apps.size()) return ShellMenuOutcome::Nothing;
    const std::vector<std::string> paths = state.items.empty() ? std::vector<std::string>{state.folder} : state.items;
    if (auto s = platform::launch_app(state.apps[index], paths, state.folder); !s) return s.error();
    return ShellMenuOutcome::Invoked;
}

void shell_menu_frame(App& app) {
    auto& slot = app.shell_views.menu;
    if (!slot) return;
    // OpenPopup runs once for each menu. Calling it in every frame would bring the popup back
    // after the user dismissed it.
    if (!slot->opened) {
        ImGui::OpenPopup(kDesktopMenuPopup);
        slot->opened = true;
    }
    // BeginPopup gives false once the popup was dismissed, for example by a click outside, and the
    // state is dropped with it.
    if (!ImGui::BeginPopup(kDesktopMenuPopup)) {
        slot.reset();
        return;
    }
    std::optional<std::uint8_t> answer;
    {
        MenuStyle style(240.0f);
        std::vector<Command> unused;
        answer = menu_rows_show(shell_menu_rows(*slot), unused);
        if (answer) ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!answer) return;
    // The state leaves the slot before the answer is carried out, so the menu is already gone by
    // then and the slot must not be read below.
    const ShellMenuState state = std::move(*slot);
    slot.reset();
    auto outcome = shell_menu_choose(app, state, *answer);
    if (!outcome) {
        show_toast(app.toast, shell_menu_error_text(word(outcome.error().message)), true);
    } else if (*outcome == ShellMenuOutcome::RenameRequested) {
        // The rename is not done here but queued as a command, without paths of its own.
        app.pending_commands.push_back(Command(CommandId::Rename));
    } else if (*outcome == ShellMenuOutcome::Invoked) {
        if (state.place)
            probe_all_drives(app);
        else
            refresh_tabs_showing(app, {state.folder});
    }
}

}  // namespace varnwick
