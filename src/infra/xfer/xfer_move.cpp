/*
 * Carries out moves, deletions, renames and the undoing of moves between endpoints that may be
 * local, on a server or inside a disk image. The job entry points set up the socket interrupt and
 * then call a static job function, which walks the planned pairs, the paths or the undo records
 * and stops at the first error. Moving and undoing share one routine for a pair: it tries a
 * rename, and otherwise measures the source, copies it, measures the target and deletes the
 * source. A set of folder listings is handed through the measuring, copying and deleting of a
 * source, so these steps work from the same view of it.
 */
#include "infra/xfer/xfer_move.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/place_capabilities.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/fsops/job_texts.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "platform/file_ops.hpp"
#include "platform/posix_error.hpp"
#include "platform/tcp_socket.hpp"

namespace varnwick {
namespace {

Error move_into_itself(std::string_view source) {
    return Error(ErrorKind::InvalidInput, msg("Cannot move “{}” into itself", xfer_display_name(source)));
}

Error name_taken_error() {
    return Error(ErrorKind::AlreadyExists, msg("a file with this name already exists at this location"));
}

// The text's promise that the original was kept holds because move_pair returns this before it
// reaches delete_tree on the source.
Error copy_incomplete_error() {
    return Error(ErrorKind::UnexpectedEof,
                 msg("The copy is smaller than the original; the original was kept"));
}

// A path inside an archive or local disk image: read-only here.
bool inside_container(const TransferEndpoint& e) {
    // Covers paths of kind Local only; a DiskImageMember has to be tested by its kind, as
    // delete_tree does.
    return e.kind == EndpointKind::Local && archive_path_has_member(e.location);
}

Error read_only_here(const TransferEndpoint& e) {
    if (e.kind == EndpointKind::DiskImageMember) return ftp_disk_image_read_only();
    return platform::error_from_errno(EACCES);
}

// FTP servers replace on rename: the new name is looked at right before.
// A case-only change finds the item itself and is let through.
Status rename_without_replacing(const TransferEndpoint& from, const TransferEndpoint& to) {
    // “Notes.txt” to “notes.txt” skips the look, as on a server that ignores case it would find
    // the item being renamed and refuse. Other kinds of server go straight to the rename.
    if (from.remote->kind == RemoteKind::Ftp && !ascii_equal_ignore_case(from.remote->path, to.remote->path)) {
        auto taken = xfer_probe(to);
        // When the look itself fails, the name may be taken, so no rename is sent.
        if (!taken) return std::move(taken).take_error();
        if (taken->exists()) return name_taken_error();
    }
    return remote_rename(*from.remote, *to.remote);
}

Status remove_link(const TransferEndpoint& e) {
    if (e.kind == EndpointKind::Local) {
        // The file call is tried first and the folder call second, for links that count as
        // folders. Nothing is listed here, so what the link points to keeps its contents. If both
        // calls fail, the second one's error is returned.
        if (platform::remove_file(e.location)) return {};
        return platform::remove_dir(e.location);
    }
    if (remote_remove_file(*e.remote)) return {};
    return remote_remove_dir(*e.remote);
}

// Removes an item and everything below it; children are known from their
// folder's listing and not looked up one by one.
Status delete_tree(const TransferEndpoint& endpoint, const std::optional<PathProbe>& known, FolderListings& listings,
                   JobProgress& progress) {
    // Asked again for each item on the way down, so a Cancel takes effect inside a large folder.
    // What was removed by then stays removed.
    if (Status s = job_check_cancel(progress); !s) return s;
    if (endpoint.kind == EndpointKind::DiskImageMember || inside_container(endpoint)) {
        return read_only_here(endpoint);
    }
    auto probed = xfer_probe_unless_known(endpoint, known);
    if (!probed) return std::move(probed).take_error();
    const PathProbe& probe = *probed;
    switch (probe.kind) {
        case ProbeKind::File: {
            Status s = endpoint.kind == EndpointKind::Local ? platform::remove_file(endpoint.location)
                                                            : remote_remove_file(*endpoint.remote);
            if (!s) return s;
            break;
        }
        case ProbeKind::Link:
            if (Status s = remove_link(endpoint); !s) return s;
            break;
        // An item that is already gone is no failure, and it still counts as done below.
        case ProbeKind::Missing:
            break;
        case ProbeKind::Folder: {
            auto children = listings.children(endpoint);
            if (!children) return std::move(children).take_error();
            // Children go before their folder, since the removal after the loop is meant for an
            // empty one. The first child that fails ends the whole walk: its earlier siblings are
            // gone, while the folder and the rest stay.
            for (const ListedChild& item : **children) {
                auto child = xfer_child(endpoint, item.name);
                if (!child) return std::move(child).take_error();
                if (Status s = delete_tree(*child, item.probe, listings, progress); !s) return s;
            }
            if (Status s = xfer_remove_one(endpoint); !s) return s;
            break;
        }
    }
    // Counted once the item is dealt with: a folder with three files adds 4, the folder itself
    // last.
    ++progress.done;
    progress.current_item = xfer_display_name(endpoint.location);
    job_progress_report(progress, false);
    return {};
}

// Skipped means the source stayed where it was, even if part of it was copied. Passed means both
// paths are the same: nothing was done, and neither job counts it as moved or as skipped.
enum class PairResult { Moved, Skipped, Passed };

// Moves one planned pair; an error text ends the whole job.
Result<PairResult> move_pair(const XferPair& pair, bool overwrite, JobProgress& progress) {
    if (xfer_same_path(pair.source, pair.destination)) return PairResult::Passed;
    // Moving “/a” to “/a/b” would put the copy below the source, and the last step, deleting “/a”,
    // would take the copy with it.
    if (xfer_path_within(pair.destination, pair.source)) return move_into_itself(pair.source);
    auto source = xfer_endpoint_for_path(pair.source);
    if (!source) return xfer_item_error_text(source.error(), pair.source);
    auto target = xfer_endpoint_for_path(pair.destination);
    if (!target) return xfer_item_error_text(target.error(), pair.destination);
    auto probe = xfer_probe(*source);
    if (!probe) return xfer_item_error_text(probe.error(), pair.source);
    if (!probe->exists()) {
        ++progress.skipped;
        return PairResult::Skipped;
    }
    // Refused before the copy starts: delete_tree could not remove such a source afterwards, and
    // the move would end as a mere copy.
    if (inside_container(*source)) return xfer_item_error_text(read_only_here(*source), pair.source);
    // A target whose state is unknown may be a file that must not be replaced
    // or removed: the pair fails instead.
    auto existing = xfer_probe(*target);
    if (!existing) return xfer_item_error_text(existing.error(), pair.source);
    const bool target_existed = existing->exists();
    if (target_existed && !overwrite) {
        ++progress.skipped;
        return PairResult::Skipped;
    }
    // Only tried for a free target. A rename that fails is not reported: the pair goes on to the
    // copy below, and that decides the outcome.
    if (!target_existed && xfer_same_server(*source, *target)) {
        if (rename_without_replacing(*source, *target)) {
            progress.undo.push_back({pair.source, pair.destination});
            return PairResult::Moved;
        }
    }
    // Anything the copy left out (an existing target, a link) keeps the source.
    const auto left_out = [&progress] { return progress.skipped + progress.links_skipped; };
    // The counters run through the whole job, so only their change tells about this pair: 2 before
    // and 2 after means nothing was left out, 2 before and 3 after keeps the source.
    const std::uint64_t skipped_before = left_out();
    // Separate from the job's progress, so that measuring leaves its counters alone, but with the
    // same cancel, so that a Cancel still ends it.
    JobProgress measuring;
    measuring.cancel = progress.cancel;
    FolderListings listings;  // of the source: measured, copied and removed with one listing per folder
    auto source_bytes = xfer_measure(*source, listings, measuring);
    if (!source_bytes) return xfer_item_error_text(source_bytes.error(), pair.source);
    Status copied = xfer_copy_item(*source, *target, overwrite, listings, progress, pair.source);
    if (copied && left_out() == skipped_before) {
        // The copy must hold every byte before the source goes. A file
        // replaced its target whole; only a folder merged into one that was
        // there may come out larger.
        const bool exact_copy = !target_existed || probe->kind == ProbeKind::File;
        // Measured without the source's listings: these describe the source, and the target has to
        // be read for itself.
        auto target_bytes = xfer_measure(*target, measuring);
        if (!target_bytes) {
            copied = xfer_item_error_text(target_bytes.error(), pair.source);
        } else if (exact_copy ? target_bytes->bytes != source_bytes->bytes
                              : target_bytes->bytes < source_bytes->bytes) {
            copied = xfer_item_error_text(copy_incomplete_error(), pair.source);
        }
    }
    if (!copied) {
        // A half-made copy on a server is cleared away, but only where nothing stood before; an
        // existing target may hold items that did not come from this move.
        if (!target_existed && target->kind == EndpointKind::Remote) {
            // After a Cancel the job's interrupt would cut off these requests too, and its cancel
            // would stop delete_tree at once. Hence a scope that does not interrupt and a progress
            // of its own. The result is dropped so that the first error is the one reported.
            platform::SocketInterruptScope uninterrupted([] { return false; });
            JobProgress quiet;
            (void)xfer_delete_tree(*target, quiet);
        }
        return std::move(copied).take_error();
    }
    // What was copied stays at the target and the source stays whole; no undo record is made.
    if (left_out() != skipped_before) return PairResult::Skipped;
    // A merged or replaced target gets no record: moving it back would also carry off what was
    // there before. The record is made before the source is removed, so it exists even if that
    // removal fails.
    if (!target_existed) progress.undo.push_back({pair.source, pair.destination});
    // delete_tree counts single items in done, while the job's progress counts pairs here.
    JobProgress removing;
    removing.cancel = progress.cancel;
    if (Status s = delete_tree(*source, std::nullopt, listings, removing); !s) {
        return xfer_item_error_text(s.error(), pair.source);
    }
    return PairResult::Moved;
}

}  // namespace

Message xfer_no_trash_on_server_text() { return refusal_text(Refusal::NoTrashOnServer); }

static JobOutcome move_job(const std::vector<std::string>& sources, const std::string& destination, bool overwrite,
                           JobProgress& progress) {
    auto pairs = xfer_plan_pairs(sources, destination);
    if (!pairs) return std::move(pairs).take_error();
    progress.total = pairs->size();
    job_progress_report(progress, true);
    std::uint64_t moved = 0;
    for (std::size_t i = 0; i < pairs->size(); ++i) {
        if (Status s = job_check_cancel(progress); !s) return std::move(s).take_error();
        const XferPair& pair = (*pairs)[i];
        progress.current_item = xfer_display_name(pair.source);
        // Set from the index each time, so whatever the copy of the pair before added to done does
        // not carry over.
        progress.done = i;
        job_progress_report(progress, true);
        auto result = move_pair(pair, overwrite, progress);
        // The items moved before are at their new place and gone from the old.
        if (!result) return job_failure_after_moved(result.error(), moved);
        if (*result == PairResult::Moved) {
            ++moved;
            progress.done = i + 1;
        }
    }
    // Skipped and passed pairs did not raise done, so it is brought up to the total here.
    progress.done = progress.total;
    job_progress_report(progress, true);
    return job_summary_text(msg("Moved"), moved, progress.skipped, progress.links_skipped);
}

Status xfer_remove_one(const TransferEndpoint& endpoint) {
    // Has to come before the switch: such a path is of kind Local and would otherwise go to
    // platform::remove_dir.
    if (inside_container(endpoint)) return read_only_here(endpoint);
    switch (endpoint.kind) {
        case EndpointKind::Local:
            return platform::remove_dir(endpoint.location);
        case EndpointKind::Remote:
            return remote_remove_dir(*endpoint.remote);
        case EndpointKind::DiskImageMember:
            return ftp_disk_image_read_only();
    }
    return {};
}

Status xfer_delete_tree(const TransferEndpoint& endpoint, JobProgress& progress) {
    FolderListings listings;
    return delete_tree(endpoint, std::nullopt, listings, progress);
}

static JobOutcome delete_job(const std::vector<std::string>& paths, JobProgress& progress) {
    std::uint64_t total = 0;
    FolderListings listings;
    // A first pass over every path, before anything is deleted: it gives the total, and a path
    // that cannot be measured ends the job with all items still in place.
    for (const std::string& path : paths) {
        auto endpoint = xfer_endpoint_for_path(path);
        if (!endpoint) return xfer_item_error_text(endpoint.error(), path);
        auto measured = xfer_measure(*endpoint, listings, progress);
        if (!measured) return xfer_item_error_text(measured.error(), path);
        total += measured->items;
    }
    progress.total = total;
    job_progress_report(progress, true);
    for (const std::string& path : paths) {
        auto endpoint = xfer_endpoint_for_path(path);
        if (!endpoint) return xfer_item_error_text(endpoint.error(), path);
        if (Status s = delete_tree(*endpoint, std::nullopt, listings, progress); !s) {
            return xfer_item_error_text(s.error(), path);
        }
    }
    // Counts the paths asked for, not the items below them: two folders of 50 files each are
    // reported as 2.
    return job_summary_text(msg("Deleted"), paths.size(), 0);
}

Status xfer_rename(const std::string& from, const std::string& to) {
    auto source = xfer_endpoint_for_path(from);
    if (!source) return std::move(source).take_error();
    auto target = xfer_endpoint_for_path(to);
    if (!target) return std::move(target).take_error();
    if (source->kind == EndpointKind::Local && target->kind == EndpointKind::Local) {
        if (inside_container(*source) || inside_container(*target)) return read_only_here(*source);
        return platform::rename_noreplace(from, to);
    }
    // Unlike move_pair, a rename that fails here is returned as it is, with no copy in its place.
    if (xfer_same_server(*source, *target)) return rename_without_replacing(*source, *target);
    return Error(ErrorKind::Unsupported, msg("Cannot rename across locations"));
}

static JobOutcome undo_move_job(const std::vector<UndoRecord>& records, JobProgress& progress) {
    progress.total = records.size();
    job_progress_report(progress, true);
    std::uint64_t undone = 0;
    std::vector<std::string> left;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (Status s = job_check_cancel(progress); !s) return std::move(s).take_error();
        const UndoRecord& record = records[i];
        progress.current_item = xfer_display_name(record.source);
        progress.done = i;
        job_progress_report(progress, true);
        // The former folder may have been removed since the move, so it is made again first.
        if (auto parent = location_parent(record.destination); parent && !parent->empty()) {
            auto folder = xfer_endpoint_for_path(*parent);
            if (!folder) return std::move(folder).take_error();
            if (Status s = xfer_make_folders(*folder); !s) return std::move(s).take_error();
        }
        // The record's own pair: an existing folder at the former place is
        // never moved into.
        auto result = move_pair({record.source, record.destination}, false, progress);
        // An error ends the undo here: records handled before stay moved back, later ones are not
        // tried.
        if (!result) return std::move(result).take_error();
        if (*result == PairResult::Moved) {
            ++undone;
        } else if (*result == PairResult::Skipped) {
            // Reached when the item is no longer at its current place, when its former place is
            // taken, or when a copy had to leave something out.
            left.push_back(xfer_display_name(record.source));
        }
    }
    progress.done = progress.total;
    job_progress_report(progress, true);
    if (left.empty()) return msg("Move undone");
    std::string names;
    // Names at most three: five left over give “a, b, c, …”.
    for (std::size_t i = 0; i < left.size() && i < 3; ++i) names += (i ? ", " : "") + left[i];
    if (left.size() > 3) names += ", …";
    return Error(ErrorKind::AlreadyExists,
                 msg("Move undone for {} of {}; not undone: {}", undone, records.size(), names));
}

// A socket that waits on a silent server hears the job's Cancel, and
// whatever the interrupted wait reported, a cancelled job says so.
JobOutcome xfer_move(const std::vector<std::string>& sources, const std::string& destination, bool overwrite,
                     JobProgress& progress) {
    platform::SocketInterruptScope interrupt([cancel = progress.cancel] { return cancel.is_cancelled(); });
    auto result = move_job(sources, destination, overwrite, progress);
    // Only a failure is turned into the cancelled error; a move that finished before it noticed
    // the Cancel keeps its summary.
    if (!result && progress.cancel.is_cancelled()) return cancelled_error();
    return result;
}

// A socket that waits on a silent server hears the job's Cancel, and
// whatever the interrupted wait reported, a cancelled job says so.
JobOutcome xfer_delete(const std::vector<std::string>& paths, JobProgress& progress) {
    platform::SocketInterruptScope interrupt([cancel = progress.cancel] { return cancel.is_cancelled(); });
    auto result = delete_job(paths, progress);
    if (!result && progress.cancel.is_cancelled()) return cancelled_error();
    return result;
}

// A socket that waits on a silent server hears the job's Cancel, and
// whatever the interrupted wait reported, a cancelled job says so.
JobOutcome xfer_undo_move(const std::vector<UndoRecord>& records, JobProgress& progress) {
    platform::SocketInterruptScope interrupt([cancel = progress.cancel] { return cancel.is_cancelled(); });
    auto result = undo_move_job(records, progress);
    if (!result && progress.cancel.is_cancelled()) return cancelled_error();
    return result;
}

}  // namespace varnwick
