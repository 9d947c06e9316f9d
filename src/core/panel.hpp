#pragma once
// The model of one tab of a file pane: what it shows, in which order, what is
// selected, where it has been, and the background work that keeps it current.
// No drawing here; every operation runs on the interface thread, and none of
// them costs it time that grows with the folder: listings arrive prepared,
// large lists are sorted and filtered on workers, marks are kept packed.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/folder_listing.hpp"
#include "core/folder_sizes.hpp"
#include "core/fs_provider.hpp"
#include "core/panel_entries.hpp"
#include "core/panel_selection.hpp"
#include "core/panel_take_in.hpp"
#include "core/panel_view.hpp"

namespace varnwick {

struct CursorMemory {
    std::optional<std::string> name;
    float scroll = 0.0f;
};

struct PanelWatch {
    std::string path;
    std::unique_ptr<FolderWatch> handle;
};

// Location text compared as a path: component by component, trailing
// separators ignored, case kept. Hashing follows the same rule.
struct PathKeyHash {
    std::size_t operator()(const std::string& s) const;
};
struct PathKeyEqual {
    bool operator()(const std::string& a, const std::string& b) const;
};

inline constexpr std::size_t kCursorMemoryLimit = 500;
inline constexpr auto kNavigationCheckWait = std::chrono::milliseconds(400);
inline constexpr auto kFreshListingWait = std::chrono::milliseconds(30);
inline constexpr auto kMinRefreshDelay = std::chrono::milliseconds(250);

struct Panel {
    // Defined with the panel code so that the files using panels do not each compile them.
    Panel();
    Panel(Panel&&) noexcept;
    Panel& operator=(Panel&&) noexcept;
    ~Panel();

    // Content
    Location location;
    std::optional<std::vector<Location>> paths;
    std::string paths_title;
    // Entries stay where the listing put them; `order` and `visible` hold
    // positions in them.
    EntryList entries;
    ViewOrder order;  // every entry, in display order
    std::vector<std::uint32_t> visible;
    std::size_t cursor = 0;
    Selection selection;
    std::uint64_t folder_count = 0;
    std::uint64_t file_count = 0;
    std::uint64_t total_bytes = 0;
    std::optional<VolumeSpace> volume_space;
    std::optional<Message> listing_error;

    // Filter and order
    std::string filter_text;
    bool filter_regex = false;
    bool filter_case_sensitive = false;
    std::optional<Message> filter_error;
    SortKey sort_key = SortKey::Name;
    bool sort_ascending = true;
    bool show_hidden = false;
    // The interface language its listings word the type texts in; the next
    // listing after a change makes every entry anew.
    Language language = Language::English;

    // Navigation
    std::vector<Location> back;
    std::vector<Location> forward;
    std::unordered_map<std::string, CursorMemory, PathKeyHash, PathKeyEqual> cursor_memory;
    PendingCursor pending;

    // Background work
    std::optional<RunningListing> listing;
    // A new order or filter being made on a worker; the old one stays shown.
    std::optional<RunningView> view;
    // Folder sizes that wait until no worker reads the entries.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> waiting_sizes;
    FolderSizes folder_sizes;
    std::optional<PanelWatch> watch;
    ChangedFlag changed = std::make_shared<std::atomic<bool>>(false);
    bool stale = false;
    std::chrono::steady_clock::time_point last_listing_at = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration last_listing_duration{};
    PanelServices services;

    // View state owned by the pane drawing
    float scroll_offset = 0.0f;
    bool scroll_to_cursor = true;
    bool tiles_view = false;
    std::uint32_t tiles_per_row = 1;
    float view_metrics[3] = {1.0f, 400.0f, 0.0f};
    std::optional<std::string> path_edit;
    bool path_edit_focus = false;
    bool drag_selecting = false;
    Selection selection_snapshot;

    // The entry under the cursor, if any.
    const FileEntry* cursor_entry() const;
};

Panel panel_new(Location location, bool show_hidden, PanelServices services, Language language = Language::English);
Panel panel_duplicate(const Panel& source);

// Each returns an error text; nothing means success.
std::optional<Message> panel_navigate(Panel& p, Location target, bool record_history);
std::optional<Message> panel_back(Panel& p);
std::optional<Message> panel_forward(Panel& p);
std::optional<Message> panel_go_up(Panel& p);

void panel_show_paths(Panel& p, Location location, std::vector<Location> paths, std::string title);
void panel_reload(Panel& p, bool keep_entries);
void panel_refresh(Panel& p);
void panel_take_listing(Panel& p, std::optional<std::chrono::milliseconds> wait);
// Takes a finished listing and folder sizes in; reloads a changed folder
// when `auto_refresh` allows, paced by the last listing's duration. Gives
// how long until a paced reload is due (the caller asks for a frame then).
std::optional<std::chrono::steady_clock::duration> panel_poll(Panel& p, bool auto_refresh);

void panel_apply_filter(Panel& p, const std::optional<std::string>& focus);
void panel_refilter(Panel& p);
void panel_resort(Panel& p);
void panel_focus_name(Panel& p, const std::string& name);

void panel_select_range(Panel& p, std::size_t a, std::size_t b);
void panel_toggle_selection(Panel& p, std::size_t index);
void panel_select_all(Panel& p);
void panel_invert_selection(Panel& p);
std::optional<Message> panel_select_by_mask(Panel& p, const std::string& mask, bool select);

std::vector<std::string> panel_targets(const Panel& p);
Message panel_title(const Panel& p);

std::size_t panel_start_folder_sizes(Panel& p, bool all);
void panel_apply_folder_sizes(Panel& p);

}  // namespace varnwick
