/*
 * Expands a selection into source and destination pairs, drops those whose outputs would collide,
 * and converts the rest on a pool of threads. Workers draw item indices from a shared atomic
 * counter and send each outcome through a channel to the calling thread, which alone updates the
 * progress and the error list. Clashes are settled before the first worker starts, since outputs
 * already written would change what the identity checks see. HEIF sources also take one of two
 * process-wide locks while they are converted.
 */
#include "infra/imgconv/imgconv_batch.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "core/channel.hpp"
#include "core/convert_naming.hpp"
#include "core/worker.hpp"
#include "domain/language.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/texts.hpp"
#include "platform/local_fs.hpp"
#include "platform/usable_cores.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kImageWorkerStack = 16u << 20;

// Uses lstat, so a link to a folder does not count as a folder. A path that cannot be examined
// gives false.
bool is_real_folder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Appends the images below `folder` to `items`, recursing into real subfolders. `subfolder` is the
// path from the selected folder down to here, its own name included, and lets the output path
// repeat the source tree.
void walk_folder(const std::string& folder, const std::string& subfolder, const std::optional<std::string>& destination,
                 const ConvertSettings& settings, const CancelFlag& cancel, std::vector<ConvertItem>& items) {
    if (cancel.is_cancelled()) return;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that cannot be opened adds nothing, and the walk goes on with its siblings.
    if (ec) return;
    struct Entry {
        std::string name;
        bool folder;
    };
    std::vector<Entry> entries;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        // is_directory follows links, so the symlink test is what keeps linked folders out of the
        // recursion, and with them endless loops.
        const bool dir = it->is_directory(type_ec) && !it->is_symlink(type_ec);
        entries.push_back({it->path().filename().string(), dir});
    }
    // Directory iteration has no defined order. Sorting makes the item order repeatable, and that
    // order decides which of two clashing items is kept and which error is shown first.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    for (const Entry& e : entries) {
        const std::string path = path_join(folder, e.name);
        if (e.folder) {
            // Relative, so joined by hand: a bare relative text says nothing
            // about which separator the path family uses.
            walk_folder(path, subfolder.empty() ? e.name : subfolder + "/" + e.name, destination, settings, cancel,
                        items);
        } else if (is_image_input_path(path) && !stem_ends_with_suffix(path, settings.suffix)) {
            items.push_back({path, convert_output_path(path, subfolder, destination, settings.format, settings.suffix)});
        }
    }
}

auto count_text(std::uint64_t n) { return item_count_message(n); }

Message same_output_text(const ConvertItem& item) {
    return msg("the output {} would replace the original", imgconv_file_display_name(item.destination));
}

Message replaces_selected_text(const ConvertItem& item) {
    return msg("the output {} would replace another selected original", imgconv_file_display_name(item.destination));
}

Message shared_output_text(const ConvertItem& item) {
    return msg("another selected picture is also written to {}", imgconv_file_display_name(item.destination));
}

// Where an output lands, by identity: the file that has its name now, or the
// nearest existing folder above it and the path below that folder. Paths
// that cannot be looked at (not on this machine) keep their text.
struct OutputPlace {
    // With an id and an empty `below`, the destination itself exists. With an id and a non-empty
    // `below`, the id is that of an existing folder above it. Without an id, `below` holds the
    // full destination text.
    std::optional<platform::FileIdentity> id;
    std::string below;
};

// The places taken by the outputs kept so far.
class TakenPlaces {
public:
    // False when the place was taken already.
    bool take(const OutputPlace& place) {
        // Two names for the same folder share device and inode, so outputs through a link and
        // through the real path collide here.
        if (place.id) return by_identity_.insert({place.id->dev, place.id->ino, place.below}).second;
        if (std::any_of(by_text_.begin(), by_text_.end(), [&](const std::string& t) { return paths_equal(t, place.below); }))
            return false;
        by_text_.push_back(place.below);
        return true;
    }

private:
    std::set<std::tuple<std::uint64_t, std::uint64_t, std::string>> by_identity_;
    std::vector<std::string> by_text_;
};

// Climbs from the destination to the first folder that exists, collecting the names passed on the
// way. For /out/a/b/x.png with only /out present, `below` grows from x.png to b/x.png to
// a/b/x.png, and the id is that of /out.
OutputPlace output_place(const std::string& destination) {
    // Not following means that a link standing at the destination is identified as the link, not
    // as its target.
    if (auto id = platform::file_identity(destination, platform::Follow::No)) return {*id, {}};
    std::string below(path_file_name(destination).value_or(""));
    std::string folder(path_parent(destination).value_or(""));
    while (!folder.empty()) {
        if (platform::is_directory(folder)) {
            // Here links are followed, because a file made through a linked folder lands in the
            // folder it leads to.
            if (auto id = platform::file_identity(folder, platform::Follow::Yes)) return {*id, below};
        }
        const auto up = path_parent(folder);
        // Stops when there is no parent, or at a root that is its own parent, where the climb
        // would never end.
        if (!up || *up == folder) break;
        below = std::string(path_file_name(folder).value_or("")) + "/" + below;
        folder = std::string(*up);
    }
    return {std::nullopt, destination};
}

// A failure line: the picture's name and what happened to it.
Message named(const ConvertItem& item, Message what) {
    return msg("{}: {}", Message::outside(imgconv_file_display_name(item.source)), std::move(what));
}

struct ItemDone {
    std::size_t index;
    ConvertOutcome outcome;
};

}  // namespace

// The locks are static and shared by batch workers and size-estimate samples. Callers pass their
// own number, and the remainder picks the lock: 0 and 2 share one, 1 and 3 the other.
std::mutex& imgconv_heif_slot(std::size_t n) {
    static std::mutex slots[2];
    return slots[n % 2];
}

ConvertCollection imgconv_collect_images(const std::vector<std::string>& selected,
                                         const std::optional<std::string>& destination,
                                         const ConvertSettings& settings, const CancelFlag& cancel) {
    ConvertCollection out;
    for (const std::string& path : selected) {
        if (is_real_folder(path)) {
            // The walk starts with the selected folder's own name, so a file in subfolder day1 of
            // a selected trip gets the subfolder trip/day1.
            walk_folder(path, std::string(path_file_name(path).value_or("")), destination, settings, cancel, out.items);
        } else if (is_image_input_path(path)) {
            // A file selected directly is taken even if its stem ends with the suffix; that test
            // applies only inside walked folders.
            out.items.push_back({path, convert_output_path(path, "", destination, settings.format, settings.suffix)});
        } else {
            ++out.not_images;
        }
    }
    return out;
}

// Works in two passes, because an item may be about to overwrite a source that comes later in the
// list, so every source has to be identified first. Among items sharing one output, the first in
// order is kept.
std::vector<ConvertItem> imgconv_refuse_clashes(std::vector<ConvertItem> items, std::vector<Message>& errors) {
    // Names are not identities: an output folder that is a link to, or a
    // bind mount of, a source folder writes over the sources under other
    // names. A source counts as the file its name holds and, for a link, the
    // file it leads to.
    std::vector<std::vector<platform::FileIdentity>> sources;
    sources.reserve(items.size());
    std::set<std::pair<std::uint64_t, std::uint64_t>> all_sources;
    for (const ConvertItem& item : items) {
        std::vector<platform::FileIdentity> ids;
        // For a plain file both lookups give the same identity; for a link they give the link and
        // its target. A source that cannot be looked up adds no identity.
        for (platform::Follow follow : {platform::Follow::No, platform::Follow::Yes}) {
            if (auto id = platform::file_identity(item.source, follow)) {
                ids.push_back(*id);
                all_sources.insert({id->dev, id->ino});
            }
        }
        sources.push_back(std::move(ids));
    }
    std::vector<ConvertItem> kept;
    kept.reserve(items.size());
    TakenPlaces taken;
    for (std::size_t i = 0; i < items.size(); ++i) {
        ConvertItem& item = items[i];
        const OutputPlace place = output_place(item.destination);
        const bool existing = place.id && place.below.empty();
        const auto& own = sources[i];
        // Without an identity for the output, comparing the path texts is the remaining test.
        if ((existing && std::find(own.begin(), own.end(), *place.id) != own.end()) ||
            (!place.id && paths_equal(item.source, item.destination))) {
            errors.push_back(named(item, same_output_text(item)));
            continue;
        }
        if (existing && all_sources.count({place.id->dev, place.id->ino})) {
            errors.push_back(named(item, replaces_selected_text(item)));
            continue;
        }
        // Tested last, so an item refused above does not reserve a place and block a later item.
        if (!taken.take(place)) {
            errors.push_back(named(item, shared_output_text(item)));
            continue;
        }
        kept.push_back(std::move(item));
    }
    return kept;
}

JobOutcome imgconv_convert_batch(const std::vector<std::string>& selected,
                                 const std::optional<std::string>& destination, const ConvertSettings& settings,
                                 JobProgress& progress) {
    ConvertCollection collection = imgconv_collect_images(selected, destination, settings, progress.cancel);
    if (progress.cancel.is_cancelled()) return cancelled_error();
    if (collection.items.empty()) {
        return Error(ErrorKind::NotFound, msg("No readable images among the selected items"));
    }
    std::vector<Message> errors;
    const std::uint64_t collected = collection.items.size();
    const std::vector<ConvertItem> items = imgconv_refuse_clashes(std::move(collection.items), errors);
    progress.total = collected;
    // Refused items count as done from the start: with 10 collected and 2 refused, progress begins
    // at 2 of 10. The total can then still be reached.
    progress.done = collected - items.size();
    job_progress_report(progress, true);

    // If everything was refused this is zero: no thread starts, the receive loop ends at once, and
    // the errors alone make up the result.
    std::size_t workers = std::min<std::size_t>(platform::usable_cores(), items.size());
    // One HEIF source limits the whole pool to two, as further workers could end up just waiting
    // for a HEIF lock. Workers 0 and 1 then use different locks.
    if (std::any_of(items.begin(), items.end(), [](const ConvertItem& i) { return imgconv_is_heif_path(i.source); }))
        workers = std::min<std::size_t>(workers, 2);

    std::uint64_t converted = 0, skipped = 0;
    auto next = std::make_shared<std::atomic<std::size_t>>(0);
    auto channel = make_channel<ItemDone>();
    std::vector<WorkerThread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        // `items` and `settings` are captured by reference, which holds because all threads are
        // joined before this function returns.
        auto body = [w, next, &items, &settings, cancel = progress.cancel, sender = channel.sender] {
            for (;;) {
                if (cancel.is_cancelled()) return;
                // The atomic increment gives each index to exactly one worker. An index past the
                // end means that no work is left.
                const std::size_t index = next->fetch_add(1);
                if (index >= items.size()) return;
                const ConvertItem& item = items[index];
                std::unique_lock<std::mutex> slot;
                if (imgconv_is_heif_path(item.source)) {
                    slot = std::unique_lock<std::mutex>(imgconv_heif_slot(w));
                    // The wait for the lock may have been long, so the flag is looked at again
                    // before work starts.
                    if (cancel.is_cancelled()) return;
                }
                ConvertOutcome outcome;
                // An exception leaving a thread would end the process, so it becomes a failure of
                // this one item.
                try {
                    outcome = imgconv_convert_one(item, settings, cancel);
                } catch (const std::exception& e) {
                    outcome = {ConvertResult::Failed, worker_failure_text(e.what())};
                } catch (...) {
                    outcome = {ConvertResult::Failed, worker_failure_text("")};
                }
                if (!sender.send({index, std::move(outcome)})) return;
            }
        };
        auto thread = spawn_worker("varnwick-img-" + std::to_string(w), kImageWorkerStack, std::move(body));
        // A thread that cannot be started is reported as an error, while the workers that did
        // start share all the items.
        if (!thread) {
            errors.push_back(thread.error().message);
            continue;
        }
        threads.push_back(std::move(*thread));
    }
    // Without this reset the receive loop below would wait forever, as the channel would still
    // have an open sender.
    channel.sender = Sender<ItemDone>();  // the workers hold the only senders now
    // Failures are named in the order of the selection, not in the order the
    // workers happened to finish them.
    std::map<std::size_t, Message> item_errors;
    ItemDone done;
    while (channel.receiver.recv(done) == RecvStatus::Value) {
        ++progress.done;
        const ConvertItem& item = items[done.index];
        progress.current_item = imgconv_file_display_name(item.source);
        switch (done.outcome.result) {
            case ConvertResult::Converted:
                ++converted;
                break;
            case ConvertResult::SkippedExisting:
                ++skipped;
                break;
            case ConvertResult::Failed:
                item_errors.emplace(done.index, named(item, done.outcome.text));
                break;
        }
        job_progress_report(progress, false);
    }
    // Joining comes before the return because the workers still refer to locals of this function.
    for (WorkerThread& t : threads) t.join();
    for (auto& [index, text] : item_errors) errors.push_back(std::move(text));
    progress.skipped = skipped;
    job_progress_report(progress, true);

    if (progress.cancel.is_cancelled()) {
        return Error(ErrorKind::Interrupted, msg("Cancelled. Converted: {}", count_text(converted)));
    }
    // Three converted, one skipped and two errors read as "Converted: 3 items, existing skipped:
    // 1. Errors: 2.", then the first error and "(and 1 more)". Errors stand in the order clashes,
    // threads that did not start, failed items.
    Message text = msg("Converted: {}", count_text(converted));
    if (skipped > 0) text += msg(", existing skipped: {}", skipped);
    if (collection.not_images > 0) text += msg(", not images: {}", collection.not_images);
    if (errors.empty()) return text;
    Message more;
    if (errors.size() > 1) more = msg(" (and {} more)", errors.size() - 1);
    return Error(ErrorKind::Other, msg("{}. Errors: {}. {}{}", text, errors.size(), errors.front(), more));
}

std::function<JobOutcome(JobProgress&)> job_worker_convert(ConvertJob job) {
    // The job is moved into the closure, so its sources and settings outlive the caller and stay
    // valid while the workers refer to them.
    return [job = std::move(job)](JobProgress& progress) {
        return imgconv_convert_batch(job.sources, job.output_folder, job.settings, progress);
    };
}

}  // namespace varnwick
