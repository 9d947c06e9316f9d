#pragma once
// Background listing of what a panel shows, the bounded navigation check, and
// the handler the folder watcher calls when the shown folder changes.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/fs_provider.hpp"
#include "core/panel_take_in.hpp"
#include "core/repaint.hpp"

namespace varnwick {

struct EarlierListing {
    explicit EarlierListing(EntryList shown, ViewOrder shown_order = {})
        : entries(std::move(shown)), reading(entries), order(std::move(shown_order)) {}
    EntryList entries;
    EntryList::Reading reading;
    ViewOrder order;  // how they are shown; when sorted, the new order is made from it
};

struct ListingRequest {
    struct Drives {};
    struct Folder {
        Location path;
    };
    struct Paths {
        Location location;  // the paths are named relative to it
        std::vector<Location> paths;
    };
    std::variant<Drives, Folder, Paths> kind;
    bool refresh = false;  // bypass the FTP listing cache
    bool show_hidden = false;
    bool sort_ascending = true;
    SortKey sort_key = SortKey::Name;
    // The interface language: the entries' type texts are worded in it.
    Language language = Language::English;
    // Present for a panel's listing: the thread then also prepares the take-in.
    std::shared_ptr<const TakeInBasis> take_in;
    // Present for a refresh of the folder on screen: its unchanged entries are
    // shared instead of made again. Held as being read until the listing is
    // made, so that the panel changes no entry of it meanwhile.
    std::shared_ptr<const EarlierListing> earlier;
    // Present when the folder is to be watched: the thread arms the watch
    // before it reads, so that no change made meanwhile goes unnoticed, and
    // the kernel's set-up of a watch on a large folder costs the panel nothing.
    std::shared_ptr<const FolderWatchStarter> watch_starter;
    std::function<void()> on_change;
};

struct ListingResult {
    std::optional<VolumeSpace> volume_space;
    // In the order the provider delivered them, ".." (when there is one) last.
    EntryList entries;
    // Positions of `entries` in display order: ".." first, then by sort key.
    std::shared_ptr<const std::vector<std::uint32_t>> order;
    std::optional<Message> error;
    std::chrono::steady_clock::duration elapsed{};
    std::uint64_t folder_count = 0;
    std::uint64_t file_count = 0;
    std::uint64_t total_bytes = 0;
    SortKey sort_key = SortKey::Name;
    std::optional<bool> sort_ascending;  // absent: not sorted
    std::optional<PreparedListing> prepared;
    std::unique_ptr<FolderWatch> watch;  // armed for a folder read without error
};

// A listing being read. Dropping it (its tab closed, its panel gone, a newer
// listing in its place) cancels the worker; a moved-from record cancels
// nothing.
struct RunningListing {
    RunningListing(Receiver<ListingResult> r, CancelFlag c) : receiver(std::move(r)), cancel(std::move(c)) {}
    RunningListing(RunningListing&& o) noexcept;
    RunningListing& operator=(RunningListing&& o) noexcept;
    ~RunningListing();

    Receiver<ListingResult> receiver;
    CancelFlag cancel;
};

// Starts a "varnwick-list" thread. Never fails: when no thread can be made,
// the receiver already holds an error result.
RunningListing listing_spawn(SharedFsProvider provider, RepaintNotifier repaint, ListingRequest request);

// The reading itself; `elapsed` stays 0.
ListingResult read_location(const FsProvider& provider, const ListingRequest& request, const CancelFlag& cancel);

// Asks the provider whether the location opens as a folder, waiting at most
// `timeout`. No answer in time counts as success.
std::optional<Message> check_folder_spawn(SharedFsProvider provider, Location path, std::chrono::milliseconds timeout);

using ChangedFlag = std::shared_ptr<std::atomic<bool>>;

// Sets the flag; asks for one repaint per burst (only when it was clear).
std::function<void()> watch_change_handler(ChangedFlag changed, RepaintNotifier repaint);

}  // namespace varnwick
