#pragma once
// The session: the tabs restored at start and kept in the settings' session
// rows while the program runs, and the small helpers of the application
// object around the settings.
#include <optional>
#include <string>
#include <vector>

#include "domain/settings.hpp"

namespace varnwick {

struct App;
struct AppPanes;

// The folder a restored tab opens at: This PC for the empty text and for
// server locations; UNC paths, SMB share lists and paths through archives as
// they are (no network or archive access); otherwise the nearest existing
// folder (the path, else its parent, and so on), or This PC.
std::string session_tab_folder(const AppPanes& app, const std::string& text);

// Builds both panes: one tab at `default_location` each, the saved tabs when
// the settings restore the session, and the start folder as an extra, active
// tab of the left pane.
void build_panes(App& app, const std::string& default_location, const std::optional<std::string>& start_folder);

// Keeps the session rows in step with the open tabs; saves the settings when
// they changed and the session is restored at start.
void sync_session(App& app);

// Pushes the settings' view flags (hidden files, regular expressions, match
// case) into every tab of both panes.
void apply_view_flags(App& app);

// The settings export and import once a file was chosen, with their
// notifications. Import gives true when settings were loaded; it then applies
// them (theme, shortcuts, view flags) and saves them.
void export_settings_to(App& app, const std::string& path);
bool import_settings_from(App& app, const std::string& path);

}  // namespace varnwick
