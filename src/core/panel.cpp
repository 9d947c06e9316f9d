/*
 * Keeps one file panel up to date: where it is, what it lists, which rows show, and its cursor,
 * marks and folder sizes. panel_reload spawns a listing from the panel's current settings,
 * panel_take_listing installs the result, and start_view orders and filters it, on a worker when
 * the list is large; panel_poll collects what has finished since the last call. `cursor` indexes
 * `visible`, and `visible` holds positions into `entries`, so these have to be replaced together.
 * Stamps taken when a listing is requested are compared with the panel on arrival, and what
 * changed in between is redone.
 */
#include "core/panel.hpp"

#include <algorithm>

#include "domain/name_filter.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

Panel::Panel() = default;
Panel::Panel(Panel&&) noexcept = default;
Panel& Panel::operator=(Panel&&) noexcept = default;
Panel::~Panel() = default;
namespace {

using Clock = std::chrono::steady_clock;

bool selectable(const FileEntry& e) { return !e.is_parent && !e.not_selectable; }

// Returns a copy, so the name outlives a replacement of the entries; nullopt when the cursor has
// no row.
std::optional<std::string> cursor_os_name(const Panel& p) {
    if (const FileEntry* e = p.cursor_entry()) return e->os_name;
    return std::nullopt;
}

// With 5 visible rows a cursor of 7 becomes 4. An empty list gives 0, for which cursor_entry still
// returns nullptr.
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
    // With a base of 2 components and a path of 4, this is components[2], the item directly inside
    // the base.
    return to_valid_utf8(parsed.components[depth].text);
}

// Puts the cursor of This PC on the drive that holds `old`, the place left
// for it: a drive prefix by name, the POSIX root by its location.
void focus_drive_of(PendingCursor& pending, const Location& old) {
    ParsedPath parsed = parse_path(old);
    if (parsed.posix) {
        // Sets os_name and leaves name empty, so panel_navigate can still put a remembered name
        // beside it.
        pending.os_name.emplace(1, '/');
    } else if (!parsed.prefix_text.empty()) {
        pending.name = to_valid_utf8(parsed.prefix_text);
    }
}

// Clears the filter text but not its regex and case switches. It also wipes `pending`, so callers
// set the cursor they want after this call, not before.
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
    const ClassifiedPlace place = classify_place(target);
    return place.remote && place.where == PlaceClass::FtpServer;
}

void remember_cursor(Panel& p) {
    // Without entries there is no cursor worth keeping, and storing one would overwrite what an
    // earlier visit left.
    if (p.entries.empty()) return;
    // Reaching the limit drops every remembered place rather than the oldest one.
    if (p.cursor_memory.size() >= kCursorMemoryLimit) p.cursor_memory.clear();
    CursorMemory m;
    // On the parent row only the scroll offset is remembered.
    if (const FileEntry* e = p.cursor_entry(); e && !e->is_parent) m.name = e->name;
    m.scroll = p.scroll_offset;
    p.cursor_memory.insert_or_assign(p.location, std::move(m));
}

// Armed by the listing thread anew for every successful listing (a folder
// deleted and made again is another folder to the kernel, and the watch of
// the old one is gone). Nothing armed: the location is not watched.
void take_watch(Panel& p, std::unique_ptr<FolderWatch> armed) {
    p.watch.reset();
    if (armed) p.watch = PanelWatch{p.location, std::move(armed)};
}

// Path lists, This PC and the share list of an SMB server are not watched, nor is anything when
// the services bring no watch starter.
bool watch_wanted(const Panel& p) {
    return p.services.watch_starter && !p.paths && !p.location.empty() &&
           place_classes(p.location).kind != LocationKind::SmbServer;
}

// Sizes are written only while no worker reads the entries; until then
// they wait, and the list shows the old ones a moment longer.
bool set_entry_size(Panel& p, std::uint32_t position, std::uint64_t bytes) {
    // False here means "not written yet", so the caller does not re-sort for it; panel_poll writes
    // the size later and re-sorts then.
    if (p.entries.being_read()) {
        p.waiting_sizes.emplace_back(position, bytes);
        return false;
    }
    const std::uint64_t before = p.entries.set_size(position, bytes);
    p.selection.size_changed(position, before, bytes);
    return before != bytes;
}

bool write_waiting_sizes(Panel& p) {
    if (p.waiting_sizes.empty() || p.entries.being_read()) return false;
    bool changed = false;
    // The queue is moved out before the loop because set_entry_size may append to it when a worker
    // reads the entries again. The call stands left of `||` so that it runs for each pair, even
    // after one has reported a change.
    for (const auto& [position, bytes] : std::exchange(p.waiting_sizes, {}))
        changed = set_entry_size(p, position, bytes) || changed;
    return changed;
}

// After the kept sizes changed while a listing was prepared: every listed
// folder gets its kept size again, or 0 when none is kept.
void reapply_kept_sizes(Panel& p) {
    const EntryStore& store = p.entries.store();
    const auto& cache = p.folder_sizes.cache;
    for (std::uint32_t i = 0; i < store.listed.size(); ++i) {
        if (!store.folder[i]) continue;
        auto it = cache.find(store.listed[i]->os_name);
        set_entry_size(p, i, it == cache.end() ? 0 : it->second.bytes);
    }
}

// Used when the listing worker ended without sending a result, so that the panel handles it like
// any other failed read.
ListingResult interrupted_result() {
    ListingResult r;
    r.error = msg("Folder reading was interrupted");
    return r;
}

// Holds the panel state that a prepared listing depends on and that can change while the folder is
// read. panel_take_listing compares the stamp of the request with a new one; an input missing here
// would change unnoticed.
TakeInStamp stamp_of(const Panel& p, const PendingCursor& pending) {
    return TakeInStamp{p.selection.version(),   p.filter_text, p.filter_regex,
                       p.filter_case_sensitive, pending,       p.folder_sizes.version};
}

// Has a side effect: p.filter_error is replaced with the outcome of this compile.
NameFilter compiled_filter(Panel& p) {
    NameFilterResult compiled = name_filter_new(p.filter_text, p.filter_regex, p.filter_case_sensitive);
    p.filter_error = std::move(compiled.error);
    return std::move(compiled.filter);
}

// What the take-in of the next listing starts from. `previous` and `marks`
// are the entries and marks that carry over by os_name.
std::shared_ptr<TakeInBasis> take_in_basis(Panel& p, const PendingCursor& pending, EntryList previous,
                                           Selection marks) {
    auto basis = std::make_shared<TakeInBasis>();
    basis->stamp = stamp_of(p, pending);
    // With nothing marked there is nothing to carry over by os_name, so the old entries are not
    // kept alive for the worker.
    if (!marks.empty()) {
        basis->previous = std::move(previous);
        basis->selection = std::move(marks);
    }
    basis->filter = compiled_filter(p);
    // A requested os_name goes before the entry under the cursor. After a reload that dropped the
    // entries the cursor has no row, so only `pending` can supply a focus.
    basis->focus = pending.os_name ? pending.os_name : cursor_os_name(p);
    basis->folder_sizes = p.folder_sizes.cache;
    return basis;
}

// What a panel showed before a new listing or view replaced it. Freeing the
// buffers of a large folder is left to another thread.
struct Retired {
    EntryList entries;
    ViewOrder order;
    std::vector<std::uint32_t> visible;
    Selection selection;
    Selection snapshot;
};

void retire(Retired old) {
    // Lists below the limit are freed on the calling thread when `old` is destroyed.
    if (old.visible.size() < kBackgroundFreeEntries && old.entries.size() < kBackgroundFreeEntries) return;
    free_in_background(std::make_shared<Retired>(std::move(old)));
}

void stop_view(Panel& p) {
    if (!p.view) return;
    // Cancelling asks the worker to stop; dropping the receiver as well makes sure that a result
    // it still sends is not taken.
    p.view->cancel.cancel();
    p.view.reset();
}

void show_view(Panel& p, ViewResult view, std::optional<std::uint32_t> cursor_entry_then) {
    std::optional<std::uint32_t> cursor_entry_now;
    // Must be read before `visible` is exchanged, since the cursor indexes the old rows. If the
    // view was requested on entry 12 and the user has since moved to entry 30, the new row of 30
    // is looked up; when the filter hides it, the cursor computed with the view stays.
    if (p.cursor < p.visible.size()) cursor_entry_now = p.visible[p.cursor];
    Retired old;
    old.order = std::exchange(p.order, std::move(view.order));
    old.visible = std::exchange(p.visible, std::move(view.visible));
    retire(std::move(old));
    p.cursor = view.cursor;
    // The cursor moved while the view was made: it stays where the user put it.
    if (cursor_entry_now && cursor_entry_now != cursor_entry_then) {
        if (auto at = find_shown_entry(p.visible, *cursor_entry_now)) p.cursor = *at;
    }
    clamp_cursor(p);
    p.scroll_to_cursor = true;
}

// Orders (when `sort`) and filters the entries for display, keeping the
// cursor on `focus`: at once for a small list, else on a worker.
void start_view(Panel& p, bool sort, const std::optional<std::string>& focus) {
    ViewRequest request;
    request.order = p.order;
    // A re-sort still on its way must not be lost to a later filter change.
    request.sort = sort || (p.view && p.view->sorting);
    request.key = p.sort_key;
    request.ascending = p.sort_ascending;
    request.filter = compiled_filter(p);
    const FileEntry* under = p.cursor_entry();
    // When the focus is the entry already under the cursor, its position is passed on, so it need
    // not be looked up by name.
    if (under && focus && under->os_name == *focus) {
        request.focus_entry = p.visible[p.cursor];
    } else {
        request.focus_os_name = focus;
    }
    // Comes after p.view->sorting was read above, because stopping the view discards that flag.
    stop_view(p);
    if (p.entries.size() < kBackgroundViewEntries) {
        show_view(p, *compute_view(p.entries, request), request.focus_entry);
        write_waiting_sizes(p);
        return;
    }
    // Copied out before `request` is moved from. The flag stays with the running view so that a
    // later start_view can ask for the same sort again.
    const bool sorting = request.sort;
    p.view = view_spawn(p.entries, std::move(request), p.services.repaint);
    p.view->sorting = sorting;
}

void take_view(Panel& p) {
    if (!p.view) return;
    ViewResult view;
    const RecvStatus st = p.view->receiver.try_recv(view);
    if (st == RecvStatus::Empty) return;
    // The view consists of positions into the entry list it was made from. It is shown only while
    // the panel still has that listing; for another one the positions would name the wrong
    // entries.
    RunningView done = std::move(*p.view);
    p.view.reset();
    // A worker that failed leaves the shown view as it was.
    if (st == RecvStatus::Value && done.entries.same_listing(p.entries))
        show_view(p, std::move(view), done.cursor_entry);
}

}  // namespace

// Hashes the parsed components instead of the raw text, because keys that PathKeyEqual calls equal
// must hash alike. The shifts of `h` make the order of the components count.
std::size_t PathKeyHash::operator()(const std::string& s) const {
    std::size_t h = 0x9e3779b97f4a7c15ULL;
    for (const auto& c : parse_path(s).components)
        h ^= std::hash<std::string_view>{}(c.text) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
}

bool PathKeyEqual::operator()(const std::string& a, const std::string& b) const { return paths_equal(a, b); }

const FileEntry* Panel::cursor_entry() const {
    // Covers both an empty view and a cursor left past the end. The returned pointer leads into
    // `entries` and must not be kept across a reload.
    if (cursor >= visible.size()) return nullptr;
    return &entries[visible[cursor]];
}

// ---- creation ----

Panel panel_new(Location location, bool show_hidden, PanelServices services, Language language) {
    Panel p;
    p.location = std::move(location);
    p.show_hidden = show_hidden;
    p.language = language;
    p.services = std::move(services);
    panel_reload(p, false);
    return p;
}

Panel panel_duplicate(const Panel& source) {
    // The first listing starts before the sort settings are copied, so the panel_resort at the
    // end, or the order check in panel_take_listing for a listing still on its way, brings the
    // copied order in. Filter text, marks, cursor and history are not copied.
    Panel p = panel_new(source.location, source.show_hidden, source.services, source.language);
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

std::optional<Message> panel_navigate(Panel& p, Location target, bool record_history) {
    // The check runs before anything in the panel changes, so an error leaves the panel where it
    // was. An empty target is This PC, which has no folder to check.
    if (!target.empty()) {
        const FileEntry* under = p.cursor_entry();
        // The current listing already shows this entry as a folder, so opening it on an FTP server
        // goes without the separate check.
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
        // Has to run before the location is moved away below, as the memory is keyed by
        // p.location. The cursor of a path list is not stored, because its rows are not those of
        // the folder.
        remember_cursor(p);
    }

    Location old = std::move(p.location);
    p.location = std::move(target);
    // Navigating to the same place, as panel_go_up does to close a path list, adds no history
    // entry and keeps the forward steps.
    if (record_history && !paths_equal(old, p.location)) {
        p.back.push_back(old);
        p.forward.clear();
    }
    reset_view(p);

    if (!leaving_path_list) {
        // When the root of a disk image on an FTP server is left, the image's own URL takes its
        // place, so the cursor can land on the image file in the folder that holds it.
        Location reference = old;
        if (auto image = parse_ftp_disk_image_location(old); image && image->inner.empty())
            reference = image->image_url;
        std::optional<std::string> name;
        if (p.location.empty()) {
            if (!old.empty()) focus_drive_of(p.pending, old);
            name = p.pending.name;
        } else {
            // Going from /a/b/c to /a gives "b", the folder the user came out of.
            name = first_component_below(reference, p.location);
        }
        if (!name) {
            // Going from the root of a share to its server puts the cursor on that share.
            if (auto server = share_root_server(old); server && paths_equal(*server, p.location))
                name = location_name(old);
        }
        if (!p.cursor_memory.empty()) {
            auto it = p.cursor_memory.find(p.location);
            if (it != p.cursor_memory.end()) {
                // The remembered scroll offset applies in either case, but the remembered name
                // only when the place just left gave none.
                p.pending.scroll = it->second.scroll;
                if (!name) name = it->second.name;
            }
        }
        p.pending.name = std::move(name);
    }

    // `pending` must be complete by now: the reload copies it into the request and may already
    // take the listing before it returns.
    panel_reload(p, false);
    p.scroll_to_cursor = true;
    return std::nullopt;
}

namespace {

std::optional<Message> step_history(Panel& p, std::vector<Location>& from, std::vector<Location>& to) {
    if (from.empty()) return std::nullopt;
    Location target = std::move(from.back());
    from.pop_back();
    // Copied first because panel_navigate replaces p.location. At C with `back` holding A, B, a
    // step back goes to B, leaves A in `back` and adds C to `forward`. History recording is off
    // for this call, as it would clear `forward`.
    Location left = p.location;
    if (auto error = panel_navigate(p, target, false)) {
        from.push_back(std::move(target));  // a failed step keeps its history entry
        return error;
    }
    to.push_back(std::move(left));
    return std::nullopt;
}

}  // namespace

std::optional<Message> panel_back(Panel& p) { return step_history(p, p.back, p.forward); }
std::optional<Message> panel_forward(Panel& p) { return step_history(p, p.forward, p.back); }

std::optional<Message> panel_go_up(Panel& p) {
    // Going up from a path list closes it and shows the folder it was opened over.
    if (p.paths) return panel_navigate(p, p.location, true);
    auto parent = location_parent(p.location);
    // At the top there is nowhere to go, which is not reported as an error.
    if (!parent) return std::nullopt;
    return panel_navigate(p, std::move(*parent), true);
}

void panel_show_paths(Panel& p, Location location, std::vector<Location> paths, std::string title) {
    // History grows only when the list belongs to another location; a second list over the same
    // place adds no step.
    if (!paths_equal(location, p.location)) {
        p.back.push_back(std::move(p.location));
        p.forward.clear();
        p.location = std::move(location);
    }
    p.paths = std::move(paths);
    p.paths_title = std::move(title);
    reset_view(p);
    // Set after reset_view, which clears `pending`. Asks for the second row; with a single row
    // clamp_cursor brings the cursor back to 0.
    p.pending.index = 1;
    panel_reload(p, false);
}

// ---- listing ----

void panel_reload(Panel& p, bool keep_entries) {
    // Taken before the entries are dropped below, so that marks can be carried over by os_name
    // even when the panel is emptied at once.
    EntryList previous = p.entries;
    Selection marks = p.selection;
    if (!keep_entries) {
        folder_sizes_reset(p.folder_sizes);
        stop_view(p);
        retire(Retired{std::exchange(p.entries, EntryList()), std::exchange(p.order, ViewOrder{}),
                       std::exchange(p.visible, {}), std::exchange(p.selection, Selection()), Selection()});
        p.waiting_sizes.clear();
        p.volume_space.reset();
        p.folder_count = p.file_count = p.total_bytes = 0;
    }
    p.listing_error.reset();
    p.stale = false;
    // Cleared before the read starts: a change reported during the read sets the flag again, and
    // panel_poll then refreshes once more.
    p.changed->store(false);

    ListingRequest req;
    // Tested first, because a path list has a location too.
    if (p.paths) {
        req.kind = ListingRequest::Paths{p.location, *p.paths};
    } else if (p.location.empty()) {
        req.kind = ListingRequest::Drives{};
    } else {
        req.kind = ListingRequest::Folder{p.location};
        if (keep_entries && !p.entries.empty())
            req.earlier = std::make_shared<const EarlierListing>(p.entries, p.order);
    }
    req.refresh = keep_entries;
    req.show_hidden = p.show_hidden;
    req.language = p.language;
    req.sort_ascending = p.sort_ascending;
    req.sort_key = p.sort_key;
    // `pending` is only copied here. It stays in the panel until the listing is taken, so
    // panel_focus_name can still change it meanwhile.
    req.take_in = take_in_basis(p, p.pending, std::move(previous), std::move(marks));
    if (watch_wanted(p)) {
        req.watch_starter = p.services.watch_starter;
        req.on_change = watch_change_handler(p.changed, p.services.repaint);
    }

    RunningListing next = listing_spawn(p.services.provider, p.services.repaint, std::move(req));
    // Once p.listing is replaced, the result of the superseded worker can no longer arrive, so an
    // old folder cannot overwrite the new one.
    if (p.listing) p.listing->cancel.cancel();
    p.listing = std::move(next);
    // A fast listing of a new place shows in this frame rather than after an
    // empty one. A refresh keeps its entries on screen meanwhile, so it never
    // holds the interface thread.
    if (!keep_entries) panel_take_listing(p, kFreshListingWait);
}

void panel_take_listing(Panel& p, std::optional<std::chrono::milliseconds> wait) {
    if (!p.listing) return;
    ListingResult result;
    // With `wait` this blocks up to that long; without it, it only looks. Empty leaves the listing
    // running for a later call.
    RecvStatus st = wait ? p.listing->receiver.recv_timeout(result, *wait) : p.listing->receiver.try_recv(result);
    if (st == RecvStatus::Empty) return;
    if (st == RecvStatus::Disconnected) result = interrupted_result();
    p.listing->cancel.cancel();
    p.listing.reset();

    PendingCursor pending = std::exchange(p.pending, PendingCursor{});
    // Recorded for failed reads too, as panel_poll spaces the next automatic refresh by these two
    // values.
    p.last_listing_at = Clock::now();
    p.last_listing_duration = result.elapsed;

    // A refresh that fails (a network drop, a folder briefly unreadable) keeps
    // what is shown, the selection and the watch, and only reports the error.
    if (result.error && pending.keep_selection && !p.entries.empty()) {
        p.listing_error = std::move(result.error);
        if (result.volume_space) p.volume_space = result.volume_space;
        return;
    }

    // A result without sort_ascending was not sorted. The `true` is then only a filler, and
    // `sorted` being false leads to panel_resort below.
    const ViewOrder order{result.order, result.sort_key, result.sort_ascending.value_or(true),
                          result.sort_ascending.has_value()};
    if (!result.prepared) {
        // Prepared here from the panel as it is now, so the stamp matches and nothing is redone
        // for it below.
        result.prepared = prepare_listing(result.entries, order, *take_in_basis(p, pending, p.entries, p.selection));
    }
    PreparedListing& ready = *result.prepared;
    // Taken before the exchanges below, which replace the selection whose version is compared.
    const TakeInStamp now = stamp_of(p, pending);
    // Marks set while the folder was read would be lost: read it again
    // with them, keeping the old entries on screen meanwhile.
    if (ready.stamp.selection_version != now.selection_version && !p.entries.empty()) {
        // Put back first, because panel_reload builds its request from p.pending.
        p.pending = std::move(pending);
        panel_reload(p, true);
        return;
    }

    // A running view and the waiting sizes both refer to positions in the old entries, so neither
    // may reach the new list.
    stop_view(p);
    p.waiting_sizes.clear();
    Retired old{std::exchange(p.entries, std::move(result.entries)), std::exchange(p.order, order),
                std::exchange(p.visible, std::move(ready.visible)),
                std::exchange(p.selection, std::move(ready.selection)),
                std::exchange(p.selection_snapshot, Selection())};
    retire(std::move(old));
    // A drag in progress goes on from the marks of the new listing; the old snapshot held
    // positions of the old one.
    if (p.drag_selecting) p.selection_snapshot = p.selection;
    p.folder_count = result.folder_count;
    p.file_count = result.file_count;
    p.total_bytes = result.total_bytes;
    p.volume_space = result.volume_space;
    p.listing_error = result.error;

    std::size_t cursor = ready.cursor;
    if (ready.stamp.pending != pending) {
        // The placement asked for changed while the folder was read.
        if (pending.os_name && pending.os_name != ready.stamp.pending.os_name)
            cursor = find_shown_os_name(p.entries, p.visible, *pending.os_name).value_or(0);
        cursor = place_cursor(p.entries, p.visible, cursor, pending);
    }
    p.cursor = cursor;
    clamp_cursor(p);
    p.scroll_to_cursor = true;
    if (pending.scroll) p.scroll_offset = *pending.scroll;
    if (ready.stamp.sizes_version != now.sizes_version) reapply_kept_sizes(p);

    // The listing may have been sorted by settings that have changed since. A re-sort applies the
    // current filter as well, so the filter is checked only when the order is right.
    if (!order.sorted || order.key != p.sort_key || order.ascending != p.sort_ascending) {
        panel_resort(p);
    } else if (ready.stamp.filter_text != now.filter_text || ready.stamp.filter_regex != now.filter_regex ||
               ready.stamp.filter_case_sensitive != now.filter_case_sensitive) {
        panel_refilter(p);
    }
    // The early returns above do not get here, so while the old entries stay, their watch stays
    // too.
    take_watch(p, std::move(result.watch));
}

void panel_refresh(Panel& p) {
    PendingCursor pending;
    if (const FileEntry* e = p.cursor_entry()) {
        pending.name = e->name;
        pending.os_name = e->os_name;
    }
    pending.scroll = p.scroll_offset;
    // This flag lets panel_take_listing keep the shown entries when the read fails.
    pending.keep_selection = true;
    p.pending = std::move(pending);
    panel_reload(p, true);
}

// Returns how long to wait until a postponed refresh is due, or nullopt when none is waiting.
std::optional<std::chrono::steady_clock::duration> panel_poll(Panel& p, bool auto_refresh) {
    std::optional<Clock::duration> due;
    panel_take_listing(p, std::nullopt);
    take_view(p);
    if (write_waiting_sizes(p) && p.sort_key == SortKey::Size) panel_resort(p);
    panel_apply_folder_sizes(p);
    // A change reported during a listing stays flagged until that listing has been taken.
    if (p.changed->load() && !p.listing) {
        if (!auto_refresh) {
            // With automatic refresh off the change is only noted. Once it is switched on, the
            // last check in this function refreshes without the delay.
            p.stale = true;
            p.changed->store(false);
        } else {
            // Slow folders are read less often. If the last listing took 500 ms and
            // kMinRefreshDelay is below 2 s, the delay is 2 s; 1.5 s after that listing the
            // function returns 0.5 s.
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

void panel_apply_filter(Panel& p, const std::optional<std::string>& focus) { start_view(p, false, focus); }

void panel_refilter(Panel& p) { panel_apply_filter(p, cursor_os_name(p)); }

void panel_resort(Panel& p) { start_view(p, true, cursor_os_name(p)); }

void panel_focus_name(Panel& p, const std::string& name) {
    // While a listing is on its way the name is left for it to place. The earlier os_name is
    // dropped so that it does not compete with the new name.
    if (p.listing) {
        p.pending.name = name;
        p.pending.os_name.reset();
        return;
    }
    // A name that is not among the visible rows leaves the cursor where it is.
    if (auto at = find_shown_name(p.entries, p.visible, name)) {
        p.cursor = *at;
        p.scroll_to_cursor = true;
    }
}

// ---- selection ----

void panel_select_range(Panel& p, std::size_t a, std::size_t b) {
    // The ends may come in either order and both count: 5 and 2 mark rows 2 to 5. Rows past the
    // end are ignored, and other marks stay.
    if (a > b) std::swap(a, b);
    for (std::size_t i = a; i <= b && i < p.visible.size(); ++i) p.selection.set(p.entries.store(), p.visible[i], true);
}

void panel_toggle_selection(Panel& p, std::size_t index) {
    if (index >= p.visible.size()) return;
    p.selection.toggle(p.entries.store(), p.visible[index]);
}

void panel_select_all(Panel& p) {
    // Works as a toggle: when no visible row is left to mark, the call clears the selection
    // instead.
    if (!p.selection.any_unmarked(p.entries.store(), p.visible)) {
        p.selection.clear();
        return;
    }
    p.selection.mark_all(p.entries.store(), p.visible);
}

void panel_invert_selection(Panel& p) { p.selection.invert(p.entries.store(), p.visible); }

std::optional<Message> panel_select_by_mask(Panel& p, const std::string& mask, bool select) {
    auto parsed = selection_mask_parse(mask);
    // A mask that does not parse returns its error before any mark has changed.
    if (auto* error = std::get_if<Message>(&parsed)) return *error;
    const SelectionMask& compiled = std::get<SelectionMask>(parsed);
    const EntryStore& store = p.entries.store();
    for (std::uint32_t i : p.visible) {
        if (!store.selectable[i]) continue;
        // os_name can be a whole path, so only its last component is matched. Entries that do not
        // match keep their marks, which lets several masks add up.
        std::string file_name = to_valid_utf8(path_file_name(store[i].os_name).value_or(std::string_view{}));
        if (compiled.matches(file_name)) p.selection.set(store, i, select);
    }
    return std::nullopt;
}

std::vector<std::string> panel_targets(const Panel& p) {
    std::vector<std::string> out;
    if (!p.selection.empty()) {
        out.reserve(p.selection.size());
        const std::size_t n = p.entries.size();
        // Walks all entries in sort order rather than `visible`, so marked entries that the filter
        // hides are targets too. Without stored positions the order is that of the listing.
        const std::vector<std::uint32_t>* order = p.order.positions.get();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = order ? (*order)[k] : k;
            if (p.selection.contains(i)) out.push_back(p.entries[i].os_name);
        }
        return out;
    }
    if (const FileEntry* e = p.cursor_entry(); e && selectable(*e)) out.push_back(e->os_name);
    return out;
}

Message panel_title(const Panel& p) {
    if (p.paths) return Message::outside(p.paths_title);
    if (p.location.empty()) return msg("This PC");
    // A location without a last component falls through to location_name.
    if (auto name = path_file_name(p.location)) return Message::outside(to_valid_utf8(*name));
    return Message::outside(location_name(p.location));
}

// ---- folder sizes ----

std::size_t panel_start_folder_sizes(Panel& p, bool all) {
    const EntryStore& store = p.entries.store();
    // Without `all`, the folders among the targets: the marked ones, or the
    // one under the cursor when nothing is marked.
    std::vector<std::uint32_t> chosen;
    for (std::size_t k = 0; k < p.visible.size(); ++k) {
        const std::uint32_t i = p.visible[k];
        if (!store.folder[i] || !store.selectable[i]) continue;
        // The cursor is compared with the row `k`, the marks with the entry position `i`; the two
        // differ as soon as the list is sorted or filtered.
        if (!all && (p.selection.empty() ? k != p.cursor : !p.selection.contains(i))) continue;
        chosen.push_back(i);
    }
    std::vector<std::string> candidates;
    candidates.reserve(chosen.size());
    for (std::uint32_t i : chosen) {
        candidates.push_back(store[i].os_name);
        // Set to 0 so that an earlier total does not pass for the one being counted.
        set_entry_size(p, i, 0);
    }
    folder_sizes_start(p.folder_sizes, std::move(candidates), p.services);
    return chosen.size();
}

void panel_apply_folder_sizes(Panel& p) {
    auto results = folder_sizes_take(p.folder_sizes);
    if (results.empty()) return;
    const EntryStore& store = p.entries.store();
    bool changed = false;
    for (const auto& r : results) {
        // Results for folders that are not in the current listing are skipped.
        if (auto i = store.folders.find(r.os_name)) changed = set_entry_size(p, *i, r.size.bytes) || changed;
    }
    // One re-sort after all results, and only when sizes decide the order.
    if (changed && p.sort_key == SortKey::Size) panel_resort(p);
}

}  // namespace varnwick
