/*
 * Works out which tab, folder and place a command acts on, and keeps the tabs and the drive
 * information up to date. The panes are sides 0 and 1, each with a list of tabs and the index of
 * the current one. After a change, visible tabs reload at once while hidden ones are only marked
 * stale. Drive queries run on worker threads and meet the interface in a shared cache, where one
 * lock guards the results and another the set of running probes.
 */
#include "app/app_panes.hpp"

#include <algorithm>
#include <cassert>
#include <limits>

#include "app/app.hpp"
#include "app/input/shortcut_dispatch.hpp"
#include "core/worker.hpp"
#include "domain/container_kind.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "platform/local_fs.hpp"
#include "app/sidebar/drive_info_cache.hpp"
#include "app/quickview/quick_view.hpp"

namespace varnwick {
namespace {

bool is_share_list(const std::string& location) { return place_classes(location).kind == LocationKind::SmbServer; }

bool real_place(const std::string& location) { return !location.empty() && !is_share_list(location); }

// The key of a folder for refresh: text, no trailing separators, lower case.
std::string refresh_key(const std::string& folder) {
    // "/Data/" and "/data" both become "/data". Where case matters, two folders can share a key,
    // which costs no more than an extra reload.
    std::string text = to_valid_utf8(folder);
    while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.pop_back();
    return full_lower(text);
}

Panel new_tab(const App& app, const std::string& location) {
    Panel p = panel_new(location, app.settings.show_hidden, app.services, current_language());
    p.filter_regex = app.settings.regex;
    p.filter_case_sensitive = app.settings.case_sensitive;
    // The flags are set after panel_new has built the tab, so the filter has to run again when
    // either is on.
    if (p.filter_regex || p.filter_case_sensitive) panel_refilter(p);
    return p;
}

}  // namespace

const Panel& active_tab(const AppPanes& app) {
    const PaneState& pane = app.panes[app.active_side];
    // Each pane must keep at least one tab and current below tabs.size(): the index is used right
    // after the assert, which NDEBUG builds leave out.
    assert(pane.current < pane.tabs.size());
    return pane.tabs[pane.current];
}

Panel& active_tab_mut(AppPanes& app) {
    PaneState& pane = app.panes[app.active_side];
    assert(pane.current < pane.tabs.size());
    return pane.tabs[pane.current];
}

const Panel& other_tab(const AppPanes& app) {
    // Relies on active_side being 0 or 1.
    const PaneState& pane = app.panes[1 - app.active_side];
    return pane.tabs[pane.current];
}

std::string active_folder(const AppPanes& app) { return active_tab(app).location; }

std::string other_pane_path(const AppPanes& app) {
    const std::string& loc = other_tab(app).location;
    return real_place(loc) ? loc : std::string();
}

std::string default_destination(const AppPanes& app) {
    const std::string other = other_pane_path(app);
    return other.empty() ? active_folder(app) : other;
}

std::pair<std::string, std::optional<std::string>> source_and_target_folders(const App& app) {
    std::string source = active_folder(app);
    if (!app.settings.dual) return {source, std::nullopt};
    const std::string& other = other_tab(app).location;
    // Two panes on the same folder count as one, so the caller gets a second folder only when it
    // really differs from the first.
    if (!real_place(other) || other == source || paths_equal(other, source)) return {source, std::nullopt};
    // Servers, server images and containers are no place for the second folder.
    const ClassifiedPlace place = app_place_of(app, other);
    if (place.kind == LocationKind::Remote || place.kind == LocationKind::FtpDiskImage || place.in_container())
        return {source, std::nullopt};
    return {source, other};
}

bool tab_visible(const App& app, unsigned side, std::size_t index) {
    // With a single pane only the active side shows, so the other side's current tab counts as
    // hidden.
    const bool shown = app.settings.dual || app.active_side == side;
    return shown && app.panes[side].current == index;
}

void refresh_all_tabs(App& app) {
    for (unsigned side = 0; side < 2; ++side) {
        auto& pane = app.panes[side];
        for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
            // Only what is on screen is reloaded now; marking the rest keeps a long row of tabs
            // from all reading their folders at once.
            if (tab_visible(app, side, i))
                panel_refresh(pane.tabs[i]);
            else
                pane.tabs[i].stale = true;
        }
    }
}

void refresh_tabs_showing(App& app, const std::vector<std::string>& folders) {
    std::vector<std::string> keys;
    for (const auto& f : folders) keys.push_back(refresh_key(f));
    for (unsigned side = 0; side < 2; ++side) {
        auto& pane = app.panes[side];
        for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
            Panel& tab = pane.tabs[i];
            // A tab with paths set or an empty location has no single folder to compare, so it
            // counts as affected whatever changed. The others need an exact key match: a change
            // listed as "/a/b" does not reload a tab on "/a".
            const bool affected = tab.paths.has_value() || tab.location.empty() ||
                                  std::find(keys.begin(), keys.end(), refresh_key(tab.location)) != keys.end();
            if (!affected) continue;
            if (tab_visible(app, side, i))
                panel_refresh(tab);
            else
                tab.stale = true;
        }
    }
}

void set_cursor(Panel& panel, std::size_t row) {
    // With a listing present and no entries yet there is nothing to clamp against, so the row is
    // held in pending.index as given. Otherwise it is clamped to the visible rows: row 9 of 4
    // becomes 3, and an empty view gives 0.
    if (!panel.entries.empty() || !panel.listing) {
        panel.cursor = panel.visible.empty() ? 0 : std::min(row, panel.visible.size() - 1);
        panel.scroll_to_cursor = true;
    } else {
        panel.pending.index = row;
    }
}

std::optional<ArchivePath> container_split(const AppPanes& app, const std::string& location) {
    if (!app.services.files) return std::nullopt;
    return app.services.files->split_archive_location(location, SplitProbe::Known);
}

ClassifiedPlace app_place_of(const App& app, const std::string& location) {
    return app.place_of ? app.place_of(location) : classify_place(location);
}

bool is_disk_image_path(const AppPanes& app, const std::string& path, bool accept_new) {
    const PlaceClasses place = place_classes(path);
    // An image on an FTP server is judged by its address alone: it must lead into the image
    // without naming a member. accept_new plays no part here.
    if (place.kind == LocationKind::FtpDiskImage) return place.in_container && !place.member;
    if (!names_disk_image(path) || place.kind == LocationKind::Remote) return false;
    // Images inside archives or other images take no files.
    if (auto parent = path_parent(path); parent && container_split(app, std::string(*parent))) return false;
    // Links are not followed, so a link to an image is seen as a link and refused.
    auto meta = platform::stat_path(path, platform::Follow::No);
    if (meta) return !meta->is_dir() && !meta->is_link();
    // A path whose existence cannot be told is no place for a new image.
    return accept_new && meta.error().kind == ErrorKind::NotFound;
}


std::string archive_root_form(const std::string& inner_path) {
    // "docs\a.txt" becomes "/docs/a.txt", and an empty path becomes "/".
    std::string out = "/" + inner_path;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

void open_or_focus_tab(App& app, const std::string& path) {
    PaneState& pane = app.panes[app.active_side];
    for (std::size_t i = 0; i < pane.tabs.size(); ++i) {
        // Tabs with paths set are passed over, even when their location matches.
        if (!pane.tabs[i].paths && paths_equal(pane.tabs[i].location, path)) {
            pane.current = i;
            return;
        }
    }
    // The new tab goes right after the current one: with current at 1 it lands at 2. Inserting can
    // move the tabs in memory, so a reference taken earlier from active_tab must not be used
    // afterwards.
    pane.tabs.insert(pane.tabs.begin() + static_cast<std::ptrdiff_t>(pane.current) + 1, new_tab(app, path));
    pane.current += 1;
}

void open_in_other_pane(App& app, unsigned side, const std::string& path) {
    if (!app.settings.dual) {
        app.settings.dual = true;
        save_settings_or_toast(app);
    }
    // active_side is left alone, so the pane that was active stays active.
    const unsigned target = side == 0 ? 1 : 0;
    // The pane is about to show a folder: quick view gives it back.
    if (app.quick_view && app.quick_view_side == target) app.quick_view.reset();
    PaneState& pane = app.panes[target];
    Panel& tab = pane.tabs[pane.current];
    if (!tab.paths && paths_equal(tab.location, path)) return;
    show_error_if_any(app.toast, panel_navigate(tab, path, true));
}

void clear_active_selection(AppPanes& app) { active_tab_mut(app).selection.clear(); }

void fill_keyboard_context(const AppPanes& app, DispatchContext& context) {
    const Panel& tab = active_tab(app);
    // In the tile view a step is a whole row, so with 5 tiles per row it stays in the same column.
    // The lower bound of 1 covers a tiles_per_row that is still 0.
    const std::int64_t step = tab.tiles_view ? std::max<std::int64_t>(1, tab.tiles_per_row) : 1;
    context.step = step;
    context.page = page_items(step, tab.view_metrics[1], tab.tiles_view ? 132.0f : 28.0f);
    context.thumbnail_view = tab.tiles_view;
}

void probe_drive_info(App& app, const std::string& path) {
    {
        std::lock_guard lk(app.drive_info->probing_lock);
        // The set holds the paths being probed; a second call for the same path ends here instead
        // of starting another thread.
        if (!app.drive_info->probing.insert(path).second) return;
    }
    app.drive_probe_times.erase(path);
    std::function<DriveInfo(const std::string&)> query = app.query_drive;
    if (!query)
        query = [provider = app.services.provider](const std::string& p) { return drives_query_info(p, *provider); };
    // The worker gets its own handles and does not touch app, which belongs to the interface
    // thread.
    auto worker =
        spawn_worker("drive-probe", kDefaultWorkerStack, [path, cache = app.drive_info, query, repaint = app.repaint] {
            // Runs with no lock held, so a slow drive does not block readers of the cache.
            DriveInfo info = query(path);
            bool changed = true;
            {
                std::lock_guard lk(cache->info_lock);
                // try_emplace copies info, so it is still intact for the comparison and the move
                // when the path was already known. A first result counts as changed.
                auto [it, added] = cache->info.try_emplace(path, info);
                if (!added) {
                    changed = !(it->second == info);
                    it->second = std::move(info);
                }
            }
            {
                // The mark is removed only after the result is stored, and the two locks are held
                // one after the other, not nested.
                std::lock_guard lk(cache->probing_lock);
                cache->probing.erase(path);
            }
            // An unchanged drive costs no frame.
            if (changed) repaint.request();
        });
    if (worker.ok()) {
        finish_in_background(std::move(*worker));
    } else {
        // No worker will remove the mark, so it is done here; otherwise later probes of this path
        // would all be turned away.
        std::lock_guard lk(app.drive_info->probing_lock);
        app.drive_info->probing.erase(path);
    }
}

void probe_all_drives(App& app) {
    // One worker for each root, so a drive that hangs does not delay the others.
    for (const auto& root : app.drive_roots) probe_drive_info(app, root);
}

std::optional<DriveInfo> cached_drive_info(const App& app, const std::string& path) {
    std::lock_guard lk(app.drive_info->info_lock);
    // Keys are the exact texts that were probed, so each is compared with paths_equal instead of
    // looked up. The result is a copy that stays valid once the lock is released.
    for (const auto& [key, info] : app.drive_info->info)
        if (paths_equal(key, path)) return info;
    return std::nullopt;
}

}  // namespace varnwick
