#include "app/commands/nav_commands.hpp"

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "domain/language.hpp"

namespace varnwick {

bool run_navigation_command(App& app, const Command& command, WindowControl& window) {
    switch (command.id()) {
        case CommandId::ToggleQueue:
            app.queue_panel_open = !app.queue_panel_open;
            return true;
        case CommandId::FocusSearch:
            app.dialog = FilterDialog{true};
            return true;
        case CommandId::EditColumns:
            if (auto side = command.side(); side && *side <= 1) app.dialog = ColumnsDialog{*side};
            return true;
        case CommandId::Help:
            app.dialog = HelpDialog{};
            return true;
        case CommandId::About:
            app.dialog = AboutDialog{};
            return true;
        case CommandId::Changelog:
            app.dialog = ChangelogDialog{};
            return true;
        case CommandId::OpenSettings:
            app.dialog = SettingsDialog{};
            return true;
        case CommandId::FindFiles:
            app.dialog = FindDialog{};
            return true;
        case CommandId::FindDuplicates:
            app.dialog = DuplicatesDialog{};
            return true;
        case CommandId::Quit:
            app.close_requested = true;
            window.request_close();
            return true;
        case CommandId::Refresh:
            if (app.list_drives) app.drive_roots = app.list_drives();
            refresh_all_tabs(app);
            return true;
        default:
            return false;
    }
}

}  // namespace varnwick
