#pragma once
// A running file search: one named thread walks the roots, sharing the
// folders of a local walk and the reading of their files with the
// data-parallel pool, and sends what it finds over a channel in the walk's
// order; the find dialog drains it once per frame. Dropping the run cancels
// the walk and waits for the thread (which waits for its share of the pool),
// so no search work ever outlives the window that started it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "domain/message.hpp"
#include "core/fs_provider.hpp"
#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "domain/search_request.hpp"

namespace varnwick {

struct SearchFound {
    std::vector<SearchHit> hits;
    // search_hit_sort_name of each hit, made on the search thread: one
    // after another in one block (no allocation per name), and where each ends.
    std::string sort_text;
    std::vector<std::uint32_t> sort_ends;
};
// A batch with its sort names.
SearchFound search_found(std::vector<SearchHit> hits);
struct SearchProgress {
    std::string folder;
    std::uint64_t files_checked = 0;
    std::uint64_t folders_scanned = 0;
};
struct SearchDone {
    std::uint64_t unreadable = 0;
};
using SearchEvent = std::variant<SearchFound, SearchProgress, SearchDone>;

class SearchRun {
public:
    using Clock = std::chrono::steady_clock;

    SearchRun(Receiver<SearchEvent> events, CancelFlag cancel);
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;
    // Cancels the walk and joins its thread.
    ~SearchRun();

    SearchHitList hits;
    // sort_names[i] belongs to hits[i]; the sort makes those still missing.
    // They view the blocks the batches brought, kept whole.
    std::deque<std::string> sort_blocks;
    std::deque<std::string_view> sort_names;
    std::string current_folder;
    Clock::time_point started;
    Clock::duration elapsed{};
    CancelFlag cancel;
    std::uint64_t files_checked = 0;
    std::uint64_t folders_scanned = 0;
    std::uint64_t unreadable = 0;
    bool running = true;
    bool stopped = false;

    Receiver<SearchEvent> events;
    WorkerThread thread;
};

// Where a search reads folders and files that are not local paths.
// A ZIP archive on a server is copied into a temporary file to read its
// directory (which lies at its end); larger ones are counted as unreadable
// instead of filling the temporary folder. Same bound as the largest file the
// previews read whole.
inline constexpr std::uint64_t kRemoteArchiveSearchLimit = 67'108'864;

struct SearchServices {
    SharedFsProvider provider;  // archives' folders, servers, SMB shares
    std::uint64_t remote_archive_limit = kRemoteArchiveSearchLimit;
};

// Checks the roots, compiles the patterns and starts the thread; the first
// problem comes back as its text and nothing is started.
std::variant<std::unique_ptr<SearchRun>, Message> search_start(SearchRequest request, RepaintNotifier repaint,
                                                                   SearchServices services);

// Keeps a block of sort names (`ends` as in SearchFound) for the next hits.
void search_keep_sort_names(SearchRun& run, std::string text, const std::vector<std::uint32_t>& ends);
// Makes the sort names of the hits that came without them (put in by hand,
// or from a batch whose names did not fit), so every hit has one.
void search_fill_sort_names(SearchRun& run);

// Takes every waiting event without blocking.
void search_poll(SearchRun& run);

}  // namespace varnwick
