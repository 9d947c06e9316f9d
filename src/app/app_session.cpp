/*
 * Turns saved tab rows into live panels and live panels back into rows, and spreads changed
 * settings over the open tabs. At start each saved text is first checked for form, then resolved
 * to a folder, and only then made into a panel; a pane left without usable rows keeps its default
 * tab. Later the rows in the settings serve as the last known state that the open tabs are
 * compared with. Import goes through the same flag update as any other settings change and saves
 * at the end.
 */
#include "app/app_session.hpp"

#include <algorithm>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/language.hpp"
#include "core/shortcut_table.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/settings_transfer.hpp"

namespace varnwick {
namespace {

Panel new_tab(const App& app, std::string location) {
    Panel p = panel_new(std::move(location), app.settings.show_hidden, app.services, current_language());
    // The filter flags are not among the arguments of panel_new, so they are set afterwards, and
    // the filter is run again only if one of them differs.
    if (p.filter_regex != app.settings.regex || p.filter_case_sensitive != app.settings.case_sensitive) {
        p.filter_regex = app.settings.regex;
        p.filter_case_sensitive = app.settings.case_sensitive;
        panel_refilter(p);
    }
    return p;
}

bool is_folder(const AppPanes& app, const std::string& path) {
    if (!app.services.provider) return false;
    // Metadata that cannot be read counts as no folder, which sends the caller on to the parent.
    auto info = app.services.provider->metadata(path);
    return info && info->is_dir;
}

// A saved location the program can follow: This PC, an absolute path, a
// server or share; never a text with a NUL byte.
bool session_location_parses(const std::string& text) {
    // Tested before the text is classified or taken as a path.
    if (location_has_nul(text)) return false;
    const ClassifiedPlace place = classify_place(text);
    const LocationKind kind = place.kind;
    return kind == LocationKind::ThisPc || kind == LocationKind::SmbServer || kind == LocationKind::FtpDiskImage ||
           path_is_absolute(text) || place.remote.has_value();
}

std::vector<SessionTab> session_of(const PaneState& pane) {
    std::vector<SessionTab> tabs;
    // Only the location is kept; filters, marks and cursor of a tab do not outlive the session.
    for (const auto& t : pane.tabs) tabs.push_back(SessionTab{t.location});
    return tabs;
}

}  // namespace

std::string session_tab_folder(const AppPanes& app, const std::string& text) {
    if (text.empty()) return {};
    const PlaceClasses place = place_classes(text);
    // Server and share texts return before any folder test, so a start does not wait here for a
    // network answer.
    if (place.where == PlaceClass::SmbServer || place.where == PlaceClass::SmbShare) return text;
    if (place.kind == LocationKind::Remote || place.kind == LocationKind::FtpDiskImage) return {};
    // Has to come before the walk below: a place inside an archive is no folder for the provider,
    // and the walk would climb out to the folder that holds the archive.
    if (app.services.files && app.services.files->split_archive_location(text, SplitProbe::Disk)) return text;
    std::optional<std::string> path = text;
    // With only C:\a on the disk, C:\a\b\c fails, C:\a\b fails and C:\a is returned. The walk
    // stops when there is no parent or the path runs empty.
    while (path && !path->empty()) {
        if (is_folder(app, *path)) return *path;
        auto parent = path_parent(*path);
        if (!parent) break;
        path = std::string(*parent);
    }
    return {};
}

void build_panes(App& app, const std::string& default_location, const std::optional<std::string>& start_folder) {
    // Each pane gets one tab first, so current is a valid index whatever the saved rows hold.
    for (auto& pane : app.panes) {
        pane.tabs.clear();
        pane.tabs.push_back(new_tab(app, default_location));
        pane.current = 0;
    }
    app.active_side = 0;
    if (app.settings.restore_session) {
        const std::vector<SessionTab>* saved[2] = {&app.settings.session_tabs_left, &app.settings.session_tabs_right};
        const std::size_t cur[2] = {app.settings.session_cur_left, app.settings.session_cur_right};
        bool dropped = false;
        for (int side = 0; side < 2; ++side) {
            std::vector<Panel> tabs;
            std::size_t current = 0;
            for (std::size_t i = 0; i < std::min(saved[side]->size(), session_tab_limit); ++i) {
                const std::string& path = (*saved[side])[i].path;
                if (!session_location_parses(path)) {
                    dropped = true;  // dropped, never followed
                    continue;
                }
                // Counts the kept tabs before the saved current one, so dropped rows do not shift
                // it. With rows A, unreadable, C and a saved index of 2, only A counts, and index
                // 1 is C in the new list.
                if (i < cur[side]) ++current;
                tabs.push_back(new_tab(app, session_tab_folder(app, path)));
            }
            if (tabs.empty()) continue;
            app.panes[side].tabs = std::move(tabs);
            // The clamp matters when the saved index lies past the rows or the current tab was the
            // last one and was dropped.
            app.panes[side].current = std::min(current, app.panes[side].tabs.size() - 1);
        }
        if (dropped) {
            show_toast(app.toast, std::string(tr("A saved tab was left out: its location cannot be read")), true);
        }
        // Any value but 0 becomes 1, which keeps the side a valid index into the two panes.
        app.active_side = app.settings.session_active != 0 ? 1 : 0;
    }
    if (start_folder) {
        PaneState& left = app.panes[0];
        // Added after the restore, which replaces the tab list and would discard it.
        left.tabs.push_back(new_tab(app, *start_folder));
        left.current = left.tabs.size() - 1;
        app.active_side = 0;
    }
}

void sync_session(App& app) {
    auto left = session_of(app.panes[0]);
    auto right = session_of(app.panes[1]);
    Settings& s = app.settings;
    // Nothing changed means no write, so repeated calls cost only the comparison.
    if (left == s.session_tabs_left && right == s.session_tabs_right && app.panes[0].current == s.session_cur_left &&
        app.panes[1].current == s.session_cur_right && app.active_side == s.session_active)
        return;
    s.session_tabs_left = std::move(left);
    s.session_tabs_right = std::move(right);
    s.session_cur_left = app.panes[0].current;
    s.session_cur_right = app.panes[1].current;
    s.session_active = app.active_side;
    // The rows are updated even with restoring off; they then reach the disk only with some other
    // save.
    if (s.restore_session) save_settings_or_toast(app);
}

void apply_view_flags(App& app) {
    for (auto& pane : app.panes) {
        for (auto& tab : pane.tabs) {
            if (tab.show_hidden != app.settings.show_hidden) {
                tab.show_hidden = app.settings.show_hidden;
                // The flag is set first because the refresh works from the panel's own copy. Tabs
                // that already agree are left alone and not reloaded.
                panel_refresh(tab);
            }
            if (tab.filter_regex != app.settings.regex || tab.filter_case_sensitive != app.settings.case_sensitive) {
                tab.filter_regex = app.settings.regex;
                tab.filter_case_sensitive = app.settings.case_sensitive;
                panel_resort(tab);
            }
        }
    }
}

void export_settings_to(App& app, const std::string& path) {
    if (auto error = export_settings(app.settings, path)) {
        show_toast(app.toast, std::string(tr("Failed to export settings: ")) + word(*error), true);
        return;
    }
    // A path may hold bytes that are not valid UTF-8, so it is converted for display only.
    show_toast(app.toast, std::string(tr("Settings saved to ")) + to_valid_utf8(path), false);
}

bool import_settings_from(App& app, const std::string& path) {
    auto report = import_settings(app.settings, path);
    if (!report.ok()) {
        show_toast(app.toast, std::string(tr("Failed to load settings: ")) + word(report.error().message), true);
        return false;
    }
    // The language changes before the tabs, the shortcuts and the closing message are dealt with,
    // so that message is made after the switch.
    set_language(app.settings.language);
    for (auto& pane : app.panes)
        for (Panel& tab : pane.tabs) tab.language = app.settings.language;
    set_shortcut_table(build_shortcut_table(app.settings.hotkeys));
    apply_view_flags(app);
    save_settings_or_toast(app);
    show_toast(app.toast, word(import_success_text(*report)), false);
    return true;
}

}  // namespace varnwick
