#include "core/panel.hpp"

#include <algorithm>

#include "domain/language.hpp"
#include "domain/name_filter.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

using Clock = std::chrono::steady_clock;

bool selectable(const FileEntry& e) { return !e.is_parent && !e.not_selectable; }

std::optional<std::string> cursor_os_name(const Panel& p) {
    if (const FileEntry* e = p.cursor_entry()) return e->os_name;
    return std::nullopt;
}

void clamp_cursor(Panel& p) {
    if (p.visible.empty()) {
        p.cursor = 0;
    } else if (p.cursor >= p.visible.size()) {
        p.cursor = p.visible.size() - 1;
    }
}

// The first component of what `path` has below `base`, when it lies below.
std::optional<std::string> first_component_below(std::string_view path, std::string_view base) {
    if (base.empty() || !path_starts_with(path, base) || paths_equal(path, base)) return std::nullopt;
    std::size_t depth = parse_path(base).components.size();
    ParsedPath parsed = parse_path(path);
    if (parsed.components.size() <= depth) return std::nullopt;
    return to_valid_utf8(parsed.components[depth].text);
}

// Puts the cursor of This PC on the drive that holds `old`, the place left
// for it: a drive prefix by name, the POSIX root by its location.
void focus_drive_of(PendingCursor& pending, const Location& old) {
    ParsedPath parsed = parse_path(old);
    if (parsed.posix) {
        pending.os_name.emplace(1, '/');
    } else if (!parsed.prefix_text.empty()) {
        pending.name = to_valid_utf8(parsed.prefix_text);
    }
}

void reset_view(Panel& p) {
    p.selection.clear();
    p.filter_text.clear();
    p.cursor = 0;
    p.scroll_offset = 0.0f;
    p.path_edit.reset();
    p.drag_selecting = false;
    p.pending = PendingCursor{};
}

bool is_ftp_address(const Location& target) {
    auto remote = parse_remote_location(target);
    return remote &&
           (remote->server.protocol == RemoteProtocol::Ftp || remote->server.protocol == RemoteProtocol::Ftps);
}

void remember_cursor(Panel& p) {
    if (p.entries.empty()) return;
    if (p.cursor_memory.size() >= kCursorMemoryLimit) p.cursor_memory.clear();
    CursorMemory m;
    if (const FileEntry* e = p.cursor_entry(); e && !e->is_parent) m.name = e->name;
    m.scroll = p.scroll_offset;
    p.cursor_memory.insert_or_assign(p.location, std::move(m));
}

// Armed anew after every successful listing: a folder deleted and made again
// is another folder to the kernel, and the watch of the old one is gone.
void update_watch(Panel& p, bool listing_failed) {
    bool wanted = !p.paths && !p.location.empty() && !smb_server_of(p.location) && !listing_failed;
    if (!wanted || !p.services.watch_starter) {
        p.watch.reset();
        return;
    }
    auto handle =
        p.services.watch_starter->folder_watch_start(p.location, watch_change_handler(p.changed, p.services.repaint));
    p.watch.reset();
    if (handle) p.watch = PanelWatch{p.location, std::move(handle)};
}

void apply_cached_sizes(Panel& p) {
    if (p.folder_sizes.cache.empty()) return;
    for (FileEntry& e : p.entries) {
        if (!e.is_dir || e.is_parent) continue;
        auto it = p.folder_sizes.cache.find(e.os_name);
        if (it != p.folder_sizes.cache.end()) e.size = it->second.bytes;
    }
}

void sort_entries(Panel& p) {
    std::stable_sort(p.entries.begin(), p.entries.end(), EntryLess{p.sort_key, p.sort_ascending});
}

ListingResult interrupted_result() {
    ListingResult r;
    r.error = std::string(tr("Folder reading was interrupted", "Чтение папки прервано"));
    return r;
}

}  // namespace

std::size_t PathKeyHash::operator()(const std::string& s) const {
    std::size_t h = 0x9e3779b97f4a7c15ULL;
    for (const auto& c : parse_path(s).components)
        h ^= std::hash<std::string_view>{}(c.text) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

bool PathKeyEqual::operator()(const std::string& a, const std::string& b) const { return paths_equal(a, b); }

const FileEntry* Panel::cursor_entry() const {
    if (cursor >= visible.size()) return nullptr;
    return &entries[visible[cursor]];
}

// ---- creation ----

Panel panel_new(Location location, bool show_hidden, PanelServices services) {
    Panel p;
    p.location = std::move(location);
    p.show_hidden = show_hidden;
    p.services = std::move(services);
    panel_reload(p, false);
    return p;
}

Panel panel_duplicate(const Panel& source) {
    Panel p = panel_new(source.location, source.show_hidden, source.services);
    p.filter_regex = source.filter_regex;
    p.filter_case_sensitive = source.filter_case_sensitive;
    p.sort_key = source.sort_key;
    p.sort_ascending = source.sort_ascending;
    if (source.paths) {
        p.paths = source.paths;
        p.paths_title = source.paths_title;
        panel_reload(p, false);
    }
    panel_resort(p);
    return p;
}

// ---- navigation ----

std::optional<std::string> panel_navigate(Panel& p, Location target, bool record_history) {
    if (!target.empty()) {
        const FileEntry* under = p.cursor_entry();
        bool opening_cursor_folder_on_ftp = under && under->is_dir && !under->is_parent &&
                                            paths_equal(under->os_name, target) && is_ftp_address(target);
        if (!opening_cursor_folder_on_ftp) {
            if (auto error = check_folder_spawn(p.services.provider, target, kNavigationCheckWait)) return error;
        }
    }

    bool leaving_path_list = p.paths.has_value();
    if (leaving_path_list) {
        p.paths.reset();
    } else {
        remember_cursor(p);
    }

    Location old = std::move(p.location);
    p.location = std::move(target);
    if (record_history && !paths_equal(old, p.location)) {
        p.back.push_back(old);
        p.forward.clear();
    }
    reset_view(p);

    if (!leaving_path_list) {
        Location reference = old;
        if (auto image = parse_ftp_disk_image_location(old); image && image->inner.empty())
            reference = image->image_url;
        std::optional<std::string> name;
        if (p.location.empty()) {
            if (!old.empty()) focus_drive_of(p.pending, old);
            name = p.pending.name;
        } else {
            name = first_component_below(reference, p.location);
        }
        if (!name) {
            if (auto server = share_root_server(old); server && paths_equal(*server, p.location))
                name = location_name(old);
        }
        if (!p.cursor_memory.empty()) {
            auto it = p.cursor_memory.find(p.location);
            if (it != p.cursor_memory.end()) {
                p.pending.scroll = it->second.scroll;
                if (!name) name = it->second.name;
            }
        }
        p.pending.name = std::move(name);
    }

    panel_reload(p, false);
    p.scroll_to_cursor = true;
    return std::nullopt;
}

namespace {

std::optional<std::string> step_history(Panel& p, std::vector<Location>& from, std::vector<Location>& to) {
    if (from.empty()) return std::nullopt;
    Location target = std::move(from.back());
    from.pop_back();
    Location left = p.location;
    if (auto error = panel_navigate(p, target, false)) {
        from.push_back(std::move(target));  // a failed step keeps its history entry
        return error;
    }
    to.push_back(std::move(left));
    return std::nullopt;
}

}  // namespace

std::optional<std::string> panel_back(Panel& p) { return step_history(p, p.back, p.forward); }
std::optional<std::string> panel_forward(Panel& p) { return step_history(p, p.forward, p.back); }

std::optional<std::string> panel_go_up(Panel& p) {
    if (p.paths) return panel_navigate(p, p.location, true);
    auto parent = location_parent(p.location);
    if (!parent) return std::nullopt;
    return panel_navigate(p, std::move(*parent), true);
}

void panel_show_paths(Panel& p, Location location, std::vector<Location> paths, std::string title) {
    if (!paths_equal(location, p.location)) {
        p.back.push_back(std::move(p.location));
        p.forward.clear();
        p.location = std::move(location);
    }
    p.paths = std::move(paths);
    p.paths_title = std::move(title);
    reset_view(p);
    p.pending.index = 1;
    panel_reload(p, false);
}

// ---- listing ----

void panel_reload(Panel& p, bool keep_entries) {
    if (!keep_entries) {
        folder_sizes_reset(p.folder_sizes);
        p.entries.clear();
        p.visible.clear();
        p.volume_space.reset();
        p.folder_count = p.file_count = p.total_bytes = 0;
    }
    p.listing_error.reset();
    p.stale = false;
    p.changed->store(false);

    ListingRequest req;
    if (p.paths) {
        req.kind = ListingRequest::Paths{p.location, *p.paths};
    } else if (p.location.empty()) {
        req.kind = ListingRequest::Drives{};
    } else {
        req.kind = ListingRequest::Folder{p.location};
    }
    req.refresh = keep_entries;
    req.show_hidden = p.show_hidden;
    req.sort_ascending = p.sort_ascending;
    req.sort_key = p.sort_key;

    RunningListing next = listing_spawn(p.services.provider, p.services.repaint, std::move(req));
    if (p.listing) p.listing->cancel.cancel();
    p.listing = std::move(next);
    panel_take_listing(p, kFreshListingWait);
}

void panel_take_listing(Panel& p, std::optional<std::chrono::milliseconds> wait) {
    if (!p.listing) return;
    ListingResult result;
    RecvStatus st = wait ? p.listing->receiver.recv_timeout(result, *wait) : p.listing->receiver.try_recv(result);
    if (st == RecvStatus::Empty) return;
    if (st == RecvStatus::Disconnected) result = interrupted_result();
    p.listing->cancel.cancel();
    p.listing.reset();

    PendingCursor pending = std::exchange(p.pending, PendingCursor{});
    p.last_listing_at = Clock::now();
    p.last_listing_duration = result.elapsed;

    // A refresh that fails (a network drop, a folder briefly unreadable) keeps
    // what is shown, the selection and the watch, and only reports the error.
    if (result.error && pending.keep_selection && !p.entries.empty()) {
        p.listing_error = std::move(result.error);
        if (result.volume_space) p.volume_space = result.volume_space;
        return;
    }

    std::optional<std::string> focus = pending.os_name ? pending.os_name : cursor_os_name(p);
    p.entries = std::move(result.entries);
    apply_cached_sizes(p);
    p.folder_count = result.folder_count;
    p.file_count = result.file_count;
    p.total_bytes = result.total_bytes;
    p.volume_space = result.volume_space;
    p.listing_error = result.error;
    if (!result.sort_ascending || *result.sort_ascending != p.sort_ascending || result.sort_key != p.sort_key)
        sort_entries(p);

    if (pending.keep_selection) {
        std::unordered_set<std::string> listed;
        listed.reserve(p.entries.size());
        for (const auto& e : p.entries) listed.insert(e.os_name);
        std::erase_if(p.selection, [&](const std::string& s) { return !listed.count(s); });
    }
    panel_apply_filter(p, focus);
    if (pending.index) {
        p.cursor = *pending.index;
        clamp_cursor(p);
        p.scroll_to_cursor = true;
    }
    if (pending.name) panel_focus_name(p, *pending.name);
    if (pending.scroll) p.scroll_offset = *pending.scroll;
    update_watch(p, result.error.has_value());
}

void panel_refresh(Panel& p) {
    PendingCursor pending;
    if (const FileEntry* e = p.cursor_entry()) {
        pending.name = e->name;
        pending.os_name = e->os_name;
    }
    pending.scroll = p.scroll_offset;
    pending.keep_selection = true;
    p.pending = std::move(pending);
    panel_reload(p, true);
}

std::optional<std::chrono::steady_clock::duration> panel_poll(Panel& p, bool auto_refresh) {
    std::optional<Clock::duration> due;
    panel_take_listing(p, std::nullopt);
    panel_apply_folder_sizes(p);
    if (p.changed->load() && !p.listing) {
        if (!auto_refresh) {
            p.stale = true;
            p.changed->store(false);
        } else {
            auto delay = std::max<Clock::duration>(4 * p.last_listing_duration, kMinRefreshDelay);
            auto elapsed = std::max<Clock::duration>(Clock::now() - p.last_listing_at, Clock::duration{});
            if (elapsed >= delay) {
                panel_refresh(p);
            } else {
                due = delay - elapsed;
            }
        }
    }
    if (auto_refresh && p.stale && !p.listing) panel_refresh(p);
    return due;
}

// ---- filter and order ----

void panel_apply_filter(Panel& p, const std::optional<std::string>& focus) {
    NameFilterResult compiled = name_filter_new(p.filter_text, p.filter_regex, p.filter_case_sensitive);
    const NameFilter& filter = compiled.filter;
    p.filter_error = std::move(compiled.error);
    p.visible.clear();
    p.visible.reserve(p.entries.size());
    bool all = p.filter_text.empty();
    for (std::size_t i = 0; i < p.entries.size(); ++i)
        if (all || name_filter_matches(filter, p.entries[i])) p.visible.push_back(i);
    p.cursor = 0;
    if (focus) {
        for (std::size_t i = 0; i < p.visible.size(); ++i) {
            if (paths_equal(p.entries[p.visible[i]].os_name, *focus)) {
                p.cursor = i;
                break;
            }
        }
    }
    clamp_cursor(p);
    p.scroll_to_cursor = true;
}

void panel_refilter(Panel& p) { panel_apply_filter(p, cursor_os_name(p)); }

void panel_resort(Panel& p) {
    auto focus = cursor_os_name(p);
    sort_entries(p);
    panel_apply_filter(p, focus);
}

void panel_focus_name(Panel& p, const std::string& name) {
    if (p.listing) {
        p.pending.name = name;
        p.pending.os_name.reset();
        return;
    }
    for (std::size_t i = 0; i < p.visible.size(); ++i) {
        if (ascii_equal_ignore_case(p.entries[p.visible[i]].name, name)) {
            p.cursor = i;
            p.scroll_to_cursor = true;
            return;
        }
    }
}

// ---- selection ----

void panel_select_range(Panel& p, std::size_t a, std::size_t b) {
    if (a > b) std::swap(a, b);
    for (std::size_t i = a; i <= b && i < p.visible.size(); ++i) {
        const FileEntry& e = p.entries[p.visible[i]];
        if (selectable(e)) p.selection.insert(e.os_name);
    }
}

void panel_toggle_selection(Panel& p, std::size_t index) {
    if (index >= p.visible.size()) return;
    const FileEntry& e = p.entries[p.visible[index]];
    if (!selectable(e)) return;
    if (!p.selection.erase(e.os_name)) p.selection.insert(e.os_name);
}

void panel_select_all(Panel& p) {
    bool any_unselected = false;
    for (std::size_t i : p.visible) {
        const FileEntry& e = p.entries[i];
        if (selectable(e) && !p.selection.count(e.os_name)) {
            any_unselected = true;
            break;
        }
    }
    if (!any_unselected) {
        p.selection.clear();
        return;
    }
    for (std::size_t i : p.visible)
        if (selectable(p.entries[i])) p.selection.insert(p.entries[i].os_name);
}

void panel_invert_selection(Panel& p) {
    for (std::size_t i : p.visible) {
        const FileEntry& e = p.entries[i];
        if (!selectable(e)) continue;
        if (!p.selection.erase(e.os_name)) p.selection.insert(e.os_name);
    }
}

std::optional<std::string> panel_select_by_mask(Panel& p, const std::string& mask, bool select) {
    auto parsed = selection_mask_parse(mask);
    if (auto* error = std::get_if<std::string>(&parsed)) return *error;
    const SelectionMask& compiled = std::get<SelectionMask>(parsed);
    for (std::size_t i : p.visible) {
        const FileEntry& e = p.entries[i];
        if (!selectable(e)) continue;
        std::string file_name = to_valid_utf8(path_file_name(e.os_name).value_or(std::string_view{}));
        if (!compiled.matches(file_name)) continue;
        if (select) {
            p.selection.insert(e.os_name);
        } else {
            p.selection.erase(e.os_name);
        }
    }
    return std::nullopt;
}

std::vector<std::string> panel_targets(const Panel& p) {
    std::vector<std::string> out;
    if (!p.selection.empty()) {
        for (const FileEntry& e : p.entries)
            if (p.selection.count(e.os_name)) out.push_back(e.os_name);
        return out;
    }
    if (const FileEntry* e = p.cursor_entry(); e && selectable(*e)) out.push_back(e->os_name);
    return out;
}

std::string panel_title(const Panel& p) {
    if (p.paths) return p.paths_title;
    if (p.location.empty()) return std::string(tr("This PC", "Этот компьютер"));
    if (auto name = path_file_name(p.location)) return to_valid_utf8(*name);
    return location_name(p.location);
}

// ---- folder sizes ----

std::size_t panel_start_folder_sizes(Panel& p, bool all) {
    std::unordered_set<std::string> targets;
    if (!all) {
        auto t = panel_targets(p);
        targets.insert(t.begin(), t.end());
    }
    std::vector<std::string> candidates;
    for (std::size_t i : p.visible) {
        const FileEntry& e = p.entries[i];
        if (!e.is_dir || !selectable(e)) continue;
        if (!all && !targets.count(e.os_name)) continue;
        candidates.push_back(e.os_name);
    }
    std::unordered_set<std::string> chosen(candidates.begin(), candidates.end());
    for (FileEntry& e : p.entries)
        if (chosen.count(e.os_name)) e.size = 0;
    std::size_t count = candidates.size();
    folder_sizes_start(p.folder_sizes, std::move(candidates), p.services);
    return count;
}

void panel_apply_folder_sizes(Panel& p) {
    auto results = folder_sizes_take(p.folder_sizes);
    if (results.empty()) return;
    auto index = entry_index_by_os_name(p.entries);
    for (const auto& r : results) {
        auto it = index.find(r.os_name);
        if (it != index.end()) p.entries[it->second].size = r.size.bytes;
    }
    if (p.sort_key == SortKey::Size) panel_resort(p);
}

}  // namespace varnwick
