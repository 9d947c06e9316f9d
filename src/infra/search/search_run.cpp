/*
 * Starts a file search on its own thread and gathers its results. search_start checks the roots,
 * compiles the patterns and hands the walk a channel; search_poll then moves waiting events into
 * the SearchRun, whose fields are changed by the polling side and not by the walk. Sort names
 * travel with each batch of hits and must stay aligned with them by index, so
 * search_fill_sort_names makes those that are missing. Destroying the run ends the search.
 */
#include "infra/search/search_run.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/search_patterns.hpp"
#include "domain/search_results.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/search/search_walk.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

// Returns the problem as text, or nothing when the root can be searched. check_folder follows the
// same convention, which is why its result is negated below.
std::optional<Message> check_root(const std::string& root, const SearchServices& services) {
    if (const ClassifiedPlace place = classify_place(root); place.kind == LocationKind::Remote) {
        const auto& location = place.remote;
        if (!location) return msg("Invalid server path: {}", root);
        if (place.protocol == RemoteProtocol::Mtp) {
            // A device has no connection of its own to ask about: opening
            // the folder is the test.
            if (services.provider && !services.provider->check_folder(root)) return std::nullopt;
            return remote_not_connected_error(location->server).message;
        }
        if (!server_is_connected(location->server)) return remote_not_connected_error(location->server).message;
        return std::nullopt;
    }
    // Only an absolute path counts as local. This cheaper test comes first, so the provider is not
    // asked about an ordinary folder.
    const bool local_folder = !root.empty() && root.front() == '/' && platform::is_directory(root);
    // Folders inside archives and disk images, and SMB shares, open through
    // the file services.
    if (local_folder || (services.provider && !root.empty() && !services.provider->check_folder(root))) {
        return std::nullopt;
    }
    return msg("Folder not found: {}", root);
}

}  // namespace

SearchRun::SearchRun(Receiver<SearchEvent> events_in, CancelFlag cancel_in)
    : started(Clock::now()), cancel(std::move(cancel_in)), events(std::move(events_in)) {}

SearchRun::~SearchRun() {
    // The walk is told to stop and its channel is closed before the join, since the join waits
    // until the thread has ended.
    cancel.cancel();
    events.close();
    if (thread.joinable()) thread.join();
}

std::variant<std::unique_ptr<SearchRun>, Message> search_start(SearchRequest request, RepaintNotifier repaint,
                                                                   SearchServices services) {
    if (request.roots.empty()) return msg("Specify where to search");
    for (const auto& root : request.roots) {
        if (auto problem = check_root(root, services)) return std::move(*problem);
    }
    auto names = search_compile_names(request);
    // Index 1 of the variant is the error text; the compiled patterns are taken by type further
    // down, which is valid only after this check.
    if (names.index() == 1) return std::get<1>(std::move(names));
    auto contents = search_compile_contents(request);
    if (contents.index() == 1) return std::get<1>(std::move(contents));

    auto [sender, receiver] = make_channel<SearchEvent>();
    CancelFlag cancel;
    // The run and the thread's closure each get a copy of the same flag, so cancelling through the
    // run reaches the walk.
    auto run = std::make_unique<SearchRun>(std::move(receiver), cancel);
    SearchWalkInput input{std::move(request), std::get<MaskSet>(std::move(names)),
                          std::get<std::optional<ContentMatcher>>(std::move(contents)), std::move(services)};
    auto thread = spawn_worker("varnwick-search", kDefaultWorkerStack,
                               [input = std::move(input), sender = std::move(sender), cancel,
                                repaint = std::move(repaint)]() mutable {
                                   search_thread_main(std::move(input), std::move(sender), cancel, repaint);
                               });
    // The early return destroys `run`, whose thread was never set, so its destructor has nothing
    // to join.
    if (!thread) return thread.error().message;
    run->thread = std::move(*thread);
    return run;
}

namespace {

// The sort names of the hits from `first` on, one after another in `text`,
// and where each ends in `ends`.
template <class Hits>
void make_sort_names(const Hits& hits, std::size_t first, std::string& text, std::vector<std::uint32_t>& ends) {
    // The subtraction needs `first` to be no greater than hits.size(), as it would wrap around
    // otherwise.
    ends.reserve(ends.size() + hits.size() - first);
    for (std::size_t i = first; i < hits.size(); ++i) {
        text += search_hit_sort_name(hits[i]);
        ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
}

}  // namespace

SearchFound search_found(std::vector<SearchHit> hits) {
    SearchFound found{std::move(hits), {}, {}};
    make_sort_names(found.hits, 0, found.sort_text, found.sort_ends);
    return found;
}

void search_fill_sort_names(SearchRun& run) {
    // Hits may have been removed since the names were made, so surplus names go first; this also
    // keeps the start index passed to make_sort_names in range.
    if (run.sort_names.size() > run.hits.size()) run.sort_names.resize(run.hits.size());
    if (run.sort_names.size() == run.hits.size()) return;
    std::string text;
    std::vector<std::uint32_t> ends;
    // With 10 hits and 7 names, this makes the names of hits 7 to 9, and keeping them brings both
    // counts to 10.
    make_sort_names(run.hits, run.sort_names.size(), text, ends);
    search_keep_sort_names(run, std::move(text), ends);
}

void search_keep_sort_names(SearchRun& run, std::string text, const std::vector<std::uint32_t>& ends) {
    // The views below point into this string. A deque does not move its elements when it grows at
    // the end, whereas a vector could relocate short strings along with their characters and leave
    // the views dangling.
    const std::string& block = run.sort_blocks.emplace_back(std::move(text));
    std::uint32_t start = 0;
    for (const std::uint32_t end : ends) {
        // Each name runs from the previous end to its own: "abcde" with ends 2 and 5 gives "ab"
        // and "cde".
        run.sort_names.emplace_back(block.data() + start, end - start);
        start = end;
    }
}

void search_poll(SearchRun& run) {
    if (run.running) run.elapsed = std::max(SearchRun::Clock::duration{}, SearchRun::Clock::now() - run.started);
    SearchEvent event;
    for (;;) {
        const RecvStatus status = run.events.try_recv(event);
        if (status == RecvStatus::Empty) return;
        // The sender is gone, so nothing more can come. This also ends a run whose thread stopped
        // without sending SearchDone.
        if (status == RecvStatus::Disconnected) {
            run.running = false;
            return;
        }
        if (auto* found = std::get_if<SearchFound>(&event)) {
            // The names are kept only if every earlier hit has one, there is one end per new hit
            // and the last end closes the text. Otherwise they would attach to the wrong hits, so
            // they are dropped and left to search_fill_sort_names. The test has to run before the
            // insert below, which changes run.hits.size().
            if (run.sort_names.size() == run.hits.size() && found->sort_ends.size() == found->hits.size() &&
                (found->sort_ends.empty() || found->sort_ends.back() == found->sort_text.size())) {
                search_keep_sort_names(run, std::move(found->sort_text), found->sort_ends);
            }
            run.hits.insert(run.hits.end(), std::make_move_iterator(found->hits.begin()),
                            std::make_move_iterator(found->hits.end()));
        } else if (auto* progress = std::get_if<SearchProgress>(&event)) {
            run.current_folder = std::move(progress->folder);
            run.files_checked = progress->files_checked;
            run.folders_scanned = progress->folders_scanned;
        } else if (auto* done = std::get_if<SearchDone>(&event)) {
            run.unreadable = done->unreadable;
            run.running = false;
            // Sets the final time; later polls leave it alone because `running` is now false.
            run.elapsed = SearchRun::Clock::now() - run.started;
        }
    }
}

}  // namespace varnwick
