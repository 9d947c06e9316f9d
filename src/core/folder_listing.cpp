/*
 * Reads the drives, a folder or a set of paths into a listing with counts and a display order,
 * normally on a worker thread that sends the result through a channel and asks for a repaint. The
 * reading first gathers into a Read record, which read_location then turns into the result. A
 * refresh can take over entries of the listing on screen and derive the new order from the old
 * one. The cancel flag is shared between the worker and the RunningListing handle, so dropping the
 * handle stops the work.
 */
#include "core/folder_listing.hpp"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Totals of a listing. A folder adds to the folder count only, so its size never enters `bytes`,
// and the sum stops at the largest value instead of wrapping.
struct Counters {
    std::uint64_t folders = 0;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;

    void count(const FileEntry& e) {
        if (e.is_dir) {
            ++folders;
        } else {
            ++files;
            bytes = saturating_add(bytes, e.size);
        }
    }
};

// What a reading gathers before it becomes a result.
struct Read {
    std::vector<FileEntry> listed;
    // Kept apart from `listed`, so ".." is not counted.
    std::optional<FileEntry> parent;
    Counters counters;
    std::optional<EntryList> shared;                  // made instead of `listed` when entries were shared
    std::optional<std::vector<std::uint32_t>> order;  // made from the earlier order
};

void read_drives(const FsProvider& provider, Read& r) {
    for (Location& root : provider.list_drives()) {
        // The space and the name are asked for before `root` is moved into the entry.
        auto space = provider.volume_space(root);
        std::string name = provider.drive_name(root);
        // A drive whose space is unknown gets size 0.
        r.listed.push_back(drive_entry(std::move(name), std::move(root), space ? space->total : 0));
        ++r.counters.folders;
    }
}

// A refresh that shares the unchanged entries of the listing on screen.
void read_folder_sharing(const FsProvider& provider, const ListingRequest& req, const Location& path,
                         const CancelFlag& cancel, const ReusableEntries& earlier, Read& r, ListingResult& result) {
    auto listed = provider.list_folder_sharing(path, cancel, req.refresh, earlier);
    if (!listed) {
        // Nothing has been put into `r.shared` yet, so read_location builds an ordinary list that
        // holds at most the ".." entry.
        result.error = listed.error().message;
        return;
    }
    // Resolves an item by its top bit: 0x80000005 is position 5 of the earlier listing, while 5 is
    // fresh[5]. It refers to `listed`, so it must not be called once that has been moved from.
    const auto entry = [&](std::uint32_t item) -> const FileEntry& {
        return item & SharingListing::kEarlier ? earlier.at(item & ~SharingListing::kEarlier) : listed->fresh[item];
    };
    word_entry_types(listed->fresh, req.language);
    // Only the item numbers are removed. Hidden entries stay in `fresh`, because erasing them
    // there would shift the positions the other items hold.
    if (!req.show_hidden) std::erase_if(listed->items, [&](std::uint32_t item) { return entry(item).hidden; });
    for (std::uint32_t item : listed->items) r.counters.count(entry(item));
    // read_folder comes here only when req.earlier is set, so it is used without a test.
    const ViewOrder& shown = req.earlier->order;
    // The old order helps only if it was sorted by the same key and direction and has a position
    // for every earlier entry.
    const bool same_order = shown.sorted && shown.positions && shown.key == req.sort_key &&
                            shown.ascending == req.sort_ascending &&
                            shown.positions->size() == req.earlier->entries.size();
    std::vector<std::uint32_t> from_earlier;
    if (same_order) {
        // For each listed item, its position in the earlier listing or kNotEarlier. With items
        // {kEarlier | 4, 0} this gives {4, kNotEarlier}. It has to be filled after the hidden
        // items are gone, so that it matches the new list, and before `listed` is moved away.
        from_earlier.reserve(listed->items.size());
        for (std::uint32_t item : listed->items)
            from_earlier.push_back(item & SharingListing::kEarlier ? item & ~SharingListing::kEarlier : kNotEarlier);
    }
    r.shared.emplace(std::move(*listed), req.earlier->entries, std::move(r.parent), req.language);
    if (same_order) {
        r.order =
            listing_order_after(r.shared->store(), from_earlier, *shown.positions, req.sort_key, req.sort_ascending);
    }
}

void read_folder(const FsProvider& provider, const ListingRequest& req, const Location& path, const CancelFlag& cancel,
                 Read& r, ListingResult& result) {
    // Set before either way of reading, so a folder that fails to list still offers the way up.
    if (auto parent = location_parent(path)) r.parent = parent_entry(std::move(*parent));
    if (req.earlier) {
        const ReusableEntries earlier(req.earlier->entries, req.language);
        // With nothing to take over, the plain listing below does the work.
        if (earlier.offers_any()) {
            read_folder_sharing(provider, req, path, cancel, earlier, r, result);
            // Asked for even when the listing failed, as in the plain reading below.
            result.volume_space = provider.volume_space(path);
            return;
        }
    }
    auto listed = provider.list_folder(path, cancel, req.refresh);
    if (listed) {
        // The provider's list is kept as it is: hidden entries leave it in
        // place, so that no second list of the whole folder is ever made.
        if (!req.show_hidden) std::erase_if(*listed, [](const FileEntry& e) { return e.hidden; });
        for (const FileEntry& e : *listed) r.counters.count(e);
        r.listed = std::move(*listed);
    } else {
        result.error = listed.error().message;
    }
    result.volume_space = provider.volume_space(path);
}

// The rest of `path` after the components of `base`, when it lies strictly below.
std::optional<std::string_view> below(std::string_view path, std::string_view base) {
    if (!path_starts_with(path, base) || paths_equal(path, base)) return std::nullopt;
    // The number of components in `base` is also the index of the first component of `path` beyond
    // it.
    std::size_t depth = parse_path(base).components.size();
    ParsedPath p = parse_path(path);
    if (p.components.size() <= depth) return std::nullopt;
    // The component's text is a view into `path`, so the pointer difference is its offset. For the
    // base C:\a and the path C:\a\b\c.txt the result is b\c.txt.
    std::size_t start = static_cast<std::size_t>(p.components[depth].text.data() - path.data());
    return path.substr(start);
}

void read_paths(const FsProvider& provider, const ListingRequest::Paths& paths, const CancelFlag& cancel, Read& r) {
    // Here ".." leads to the location itself, not to its parent.
    r.parent = parent_entry(paths.location);
    for (const Location& path : paths.paths) {
        // The entries gathered so far are kept. listing_spawn drops the result of a cancelled
        // listing anyway.
        if (cancel.is_cancelled()) return;
        auto info = provider.metadata(path);
        // A path that can't be read is left out without an error.
        if (!info) continue;
        auto rest = below(path, paths.location);
        // A path outside the location is shown whole. The cleaned text is for display, and the
        // entry still gets the original `path`.
        std::string shown = to_valid_utf8(rest ? *rest : std::string_view(path));
        std::string file_name = to_valid_utf8(path_file_name(path).value_or(std::string_view{}));
        FileEntry e = entry_from_info(std::move(shown), file_name, path, std::move(*info));
        r.counters.count(e);
        r.listed.push_back(std::move(e));
    }
}

ListingResult failed_start_result(const Message& reason) {
    ListingResult r;
    r.error = msg("Failed to read the folder: {}", reason);
    return r;
}

}  // namespace

// Runs on the calling thread and reports a folder that can't be listed through `error`, with the
// rest of the result still filled in.
ListingResult read_location(const FsProvider& provider, const ListingRequest& request, const CancelFlag& cancel) {
    ListingResult result;
    Read r;
    if (std::holds_alternative<ListingRequest::Drives>(request.kind)) {
        read_drives(provider, r);
    } else if (auto* folder = std::get_if<ListingRequest::Folder>(&request.kind)) {
        read_folder(provider, request, folder->path, cancel, r, result);
    } else {
        read_paths(provider, std::get<ListingRequest::Paths>(request.kind), cancel, r);
    }
    // The sharing way has already worded its fresh entries.
    if (!r.shared) word_entry_types(r.listed, request.language);
    // The entries must be in their final place before the order is made, because the order holds
    // positions in this store.
    result.entries =
        r.shared ? std::move(*r.shared) : EntryList(std::move(r.listed), std::move(r.parent), request.language);
    const EntryStore& store = result.entries.store();
    // A full sort is needed only when no order could be derived from the earlier one.
    result.order = std::make_shared<const std::vector<std::uint32_t>>(
        r.order ? std::move(*r.order)
                : listing_order(store.listed, store.parent.has_value(), request.sort_key, request.sort_ascending));
    result.folder_count = r.counters.folders;
    result.file_count = r.counters.files;
    result.total_bytes = r.counters.bytes;
    result.sort_key = request.sort_key;
    result.sort_ascending = request.sort_ascending;
    return result;
}

RunningListing::RunningListing(RunningListing&& o) noexcept : receiver(std::move(o.receiver)), cancel(o.cancel) {
    o.cancel = CancelFlag();  // the moved-from record must not stop our worker
}

RunningListing& RunningListing::operator=(RunningListing&& o) noexcept {
    if (this != &o) {
        // Stops the listing held until now, whose result nobody will receive. Without the
        // self-assignment test this would cancel the very listing being kept.
        cancel.cancel();
        receiver = std::move(o.receiver);
        cancel = o.cancel;
        o.cancel = CancelFlag();
    }
    return *this;
}

RunningListing::~RunningListing() { cancel.cancel(); }

RunningListing listing_spawn(SharedFsProvider provider, RepaintNotifier repaint, ListingRequest request) {
    auto channel = make_channel<ListingResult>();
    CancelFlag cancel;
    // The worker owns its request and has its own copy of the flag, which still reacts to the
    // handle's cancel().
    auto body = [sender = std::move(channel.sender), provider, repaint, cancel,
                 request = std::move(request)]() mutable {
        auto start = std::chrono::steady_clock::now();
        ListingResult result;
        try {
            // Lives inside the try block, so after an error or an exception the watch is destroyed
            // and the watching stops.
            std::unique_ptr<FolderWatch> watch;
            const auto* folder = std::get_if<ListingRequest::Folder>(&request.kind);
            if (request.watch_starter && folder)
                watch = request.watch_starter->folder_watch_start(folder->path, request.on_change);
            result = read_location(*provider, request, cancel);
            if (!result.error) result.watch = std::move(watch);
            // Preparing is skipped for a cancelled listing, since its result is not sent.
            if (request.take_in && !cancel.is_cancelled()) {
                ViewOrder order{result.order, request.sort_key, request.sort_ascending, true};
                result.prepared = prepare_listing(result.entries, order, *request.take_in);
            }
        } catch (const std::exception& e) {
            // Drops whatever was half built, so the receiver gets the error alone.
            result = ListingResult{};
            result.error = internal_error_text(e.what());
        }
        // What the panel showed before is no longer needed here.
        request.take_in.reset();
        request.earlier.reset();
        if (cancel.is_cancelled()) return;
        result.elapsed = std::max(std::chrono::steady_clock::now() - start, std::chrono::steady_clock::duration{});
        // No repaint is asked for when the result could not be delivered.
        if (sender.send(std::move(result))) repaint();
    };
    auto thread = spawn_worker("varnwick-list", kDefaultWorkerStack, std::move(body));
    if (!thread) {
        // The first channel's sender went into `body`, so the error needs a channel of its own.
        auto fallback = make_channel<ListingResult>();
        fallback.sender.send(failed_start_result(thread.error().message));
        return RunningListing{std::move(fallback.receiver), cancel};
    }
    finish_in_background(std::move(*thread));
    return RunningListing{std::move(channel.receiver), cancel};
}

// Blocks the caller for `timeout` at most. The thread owns the provider and the path, so it can
// outlive this call when the answer comes too late. An empty return means that the folder opens,
// that no thread could be made or that time ran out.
std::optional<Message> check_folder_spawn(SharedFsProvider provider, Location path, std::chrono::milliseconds timeout) {
    auto channel = make_channel<std::optional<Message>>();
    auto thread = spawn_worker("varnwick-check", kDefaultWorkerStack,
                               [sender = std::move(channel.sender), provider = std::move(provider),
                                path = std::move(path)] { sender.send(provider->check_folder(path)); });
    if (!thread) return std::nullopt;  // unchecked: the listing will tell
    finish_in_background(std::move(*thread));
    std::optional<Message> answer;
    if (channel.receiver.recv_timeout(answer, timeout) == RecvStatus::Value) return answer;
    return std::nullopt;
}

std::function<void()> watch_change_handler(ChangedFlag changed, RepaintNotifier repaint) {
    return [changed = std::move(changed), repaint = std::move(repaint)] {
        // exchange returns the previous value, so only the change that turns the flag from false
        // to true asks for a repaint. Whoever handles the change must clear the flag, or later
        // changes stay silent.
        if (!changed->exchange(true)) repaint();
    };
}

}  // namespace varnwick
