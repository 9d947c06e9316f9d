/*
 * Takes a job from request to running thread. jobs_start checks it without the disk, job_route
 * picks a worker from the job's kind and paths, and job_thread_spawn gets a body that checks once
 * more with the disk before it runs that worker. The route is fixed before the thread starts, with
 * one exception: a plain copy that turns out to read archive members is switched to the archive
 * copy worker on the job's thread. A refusal at either check comes out as a job that reports an
 * error.
 */
#include "infra/disk_images/disk_image_import.hpp"
#include "infra/services/job_runner.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/texts.hpp"
#include "infra/archive/archive_workers.hpp"
#include "infra/fsops/job_texts.hpp"
#include "infra/fsops/workers.hpp"
#include "infra/imgconv/imgconv_batch.hpp"
#include "infra/job_worker.hpp"
#include "infra/services/job_validation.hpp"
#include "infra/xfer/xfer_workers.hpp"

namespace varnwick {
namespace {

// There is no destination to weigh here, so the paths alone decide.
bool any_remote(const std::vector<std::string>& paths) { return job_uses_transfer(paths, std::nullopt); }

// Either end of a record counts, and one remote record sends the whole job to the transfer worker,
// local records included.
bool undo_is_remote(const UndoMoveJob& job) {
    for (const UndoRecord& r : job.records) {
        if (any_remote({r.source, r.destination})) return true;
    }
    return false;
}

// The worker must suit the alternative held in `kind`, since std::get throws
// std::bad_variant_access on a mismatch. job_route keeps the two in step, so a change to its pairs
// needs the same change here.
JobBody worker_body(JobWorker worker, const JobKind& kind) {
    switch (worker) {
        case JobWorker::Copy:
            return job_worker_copy(std::get<CopyJob>(kind));
        case JobWorker::Move:
            return job_worker_move(std::get<MoveJob>(kind));
        case JobWorker::UndoMove:
            return job_worker_undo_move(std::get<UndoMoveJob>(kind));
        case JobWorker::Delete:
            return job_worker_delete(std::get<DeleteJob>(kind));
        case JobWorker::Recycle:
            return job_worker_recycle(std::get<RecycleJob>(kind).paths);
        case JobWorker::Restore:
            return job_worker_restore(std::get<RestoreFromRecycleBinJob>(kind).paths);
        case JobWorker::Extract:
            return job_worker_extract(std::get<ExtractJob>(kind));
        case JobWorker::TransferCopy:
            return job_worker_transfer_copy(std::get<CopyJob>(kind));
        case JobWorker::TransferMove:
            return job_worker_transfer_move(std::get<MoveJob>(kind));
        case JobWorker::TransferDelete:
            // Two kinds arrive with this worker: a DeleteJob, and a RecycleJob with at least one
            // remote path. The recycle case is tried first because the std::get below would throw
            // for it.
            if (const auto* recycle = std::get_if<RecycleJob>(&kind)) return job_worker_transfer_delete(recycle->paths);
            return job_worker_transfer_delete(std::get<DeleteJob>(kind).paths);
        case JobWorker::TransferUndoMove:
            return job_worker_transfer_undo_move(std::get<UndoMoveJob>(kind));
        case JobWorker::D64Import:
            return job_worker_d64_import(std::get<ImportToDiskImageJob>(kind));
        case JobWorker::Pack:
            return job_worker_pack(std::get<PackJob>(kind));
        case JobWorker::Convert:
            return job_worker_convert(std::get<ConvertJob>(kind));
        // The archive edits share one worker that receives the whole variant, so which edit to
        // make is read from `kind` and not from the JobWorker value.
        case JobWorker::ArchiveMove:
        case JobWorker::ArchiveSave:
        case JobWorker::ArchiveNewFile:
        case JobWorker::ArchiveNewFolder:
        case JobWorker::ArchiveRename:
        case JobWorker::ArchiveDelete:
        case JobWorker::ArchiveAdd:
            return job_worker_archive_edit(kind);
        // A JobWorker value with no case above still compiles and ends here when the job runs.
        default:
            return job_worker_unavailable();
    }
}

// A copy with a source inside an archive or disk image reads members.
bool copies_from_container(const CopyJob& job, const LocalFsProvider& files) {
    // An empty member means the source is the container itself: copying /a/x.zip is an ordinary
    // file copy, while /a/x.zip/b.txt reads a member. One such source is enough to decide for the
    // whole job.
    for (const auto& source : job.sources) {
        auto split = files.split_archive_location(source, SplitProbe::Disk);
        if (split && !split->member.empty()) return true;
    }
    return false;
}

// The job's own thread checks again with the disk, then runs the worker.
JobBody checked_body(const JobKind& kind, JobRoute route, std::shared_ptr<const LocalFsProvider> files) {
    // The body runs later on another thread, so it holds its own copy of the job and the route,
    // and a shared reference that keeps the provider alive. A reference to `kind` could dangle
    // once jobs_start has returned.
    return [kind, route, files = std::move(files)](JobProgress& progress) -> JobOutcome {
        // The first check used what was already known, while this one may look at the disk, so a
        // job accepted at the start can still be refused here before its worker runs.
        if (auto refusal = job_validate(kind, job_archive_checks(files, SplitProbe::Disk)))
            return job_worker_report_error(std::move(*refusal))(progress);
        // job_route sees just the job and has no provider to split paths with, so this case is
        // settled here. All sources then go to the archive copy worker, ordinary files among them.
        // The byte progress chosen for Copy stays in force.
        if (route.worker == JobWorker::Copy && copies_from_container(std::get<CopyJob>(kind), *files)) {
            return job_worker_archive_copy(std::get<CopyJob>(kind))(progress);
        }
        return worker_body(route.worker, kind)(progress);
    };
}

}  // namespace

// The second value of a route is its byte_progress flag, which jobs_start hands to
// job_thread_spawn. It depends on the kind of job and not on the paths: a copy has it on both its
// local and its transfer route, a move on neither.
JobRoute job_route(const JobKind& kind) {
    using W = JobWorker;
    return std::visit(
        [](const auto& j) -> JobRoute {
            using T = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<T, CopyJob>) {
                // The destination counts as well as the sources, so a copy from a local folder to
                // a server can take the transfer route.
                return job_uses_transfer(j.sources, j.destination) ? JobRoute{W::TransferCopy, true}
                                                                   : JobRoute{W::Copy, true};
            } else if constexpr (std::is_same_v<T, MoveJob>) {
                return job_uses_transfer(j.sources, j.destination) ? JobRoute{W::TransferMove, false}
                                                                   : JobRoute{W::Move, false};
            } else if constexpr (std::is_same_v<T, DeleteJob>) {
                return any_remote(j.paths) ? JobRoute{W::TransferDelete, false} : JobRoute{W::Delete, false};
            } else if constexpr (std::is_same_v<T, RecycleJob>) {
                return any_remote(j.paths) ? JobRoute{W::TransferDelete, false} : JobRoute{W::Recycle, false};
            } else if constexpr (std::is_same_v<T, UndoMoveJob>) {
                return undo_is_remote(j) ? JobRoute{W::TransferUndoMove, false} : JobRoute{W::UndoMove, false};
            } else if constexpr (std::is_same_v<T, RestoreFromRecycleBinJob>) {
                return {W::Restore, false};
            } else if constexpr (std::is_same_v<T, PackJob>) {
                return {W::Pack, true};
            } else if constexpr (std::is_same_v<T, ExtractJob>) {
                return {W::Extract, true};
            } else if constexpr (std::is_same_v<T, ConvertJob>) {
                return {W::Convert, false};
            } else if constexpr (std::is_same_v<T, ImportToDiskImageJob>) {
                return {W::D64Import, false};
            } else if constexpr (std::is_same_v<T, MoveInArchiveJob>) {
                return {W::ArchiveMove, true};
            } else if constexpr (std::is_same_v<T, SaveArchiveMemberJob>) {
                return {W::ArchiveSave, true};
            } else if constexpr (std::is_same_v<T, NewArchiveFileJob>) {
                return {W::ArchiveNewFile, true};
            } else if constexpr (std::is_same_v<T, NewArchiveFolderJob>) {
                return {W::ArchiveNewFolder, true};
            } else if constexpr (std::is_same_v<T, RenameInArchiveJob>) {
                return {W::ArchiveRename, true};
            } else if constexpr (std::is_same_v<T, DeleteFromArchiveJob>) {
                return {W::ArchiveDelete, true};
            } else {
                // Makes the compiler reject a new job kind that has no branch above, which would
                // otherwise be routed as an addition to an archive.
                static_assert(std::is_same_v<T, AddToArchiveJob>);
                return {W::ArchiveAdd, true};
            }
        },
        kind);
}

// The text depends on the kind alone, so a local copy and a transfer copy start with the same
// words.
Message job_start_text(const JobKind& kind) {
    return std::visit(
        [](const auto& j) -> Message {
            using T = std::decay_t<decltype(j)>;
            if constexpr (std::is_same_v<T, CopyJob>) {
                return msg("Copying: {}", item_count_message(j.sources.size()));
            } else if constexpr (std::is_same_v<T, MoveJob>) {
                return msg("Moving: {}", item_count_message(j.sources.size()));
            } else if constexpr (std::is_same_v<T, PackJob>) {
                return msg("Packing: {}", item_count_message(j.sources.size()));
            } else if constexpr (std::is_same_v<T, ExtractJob>) {
                // An extraction has one archive as its source, so it is named instead of counted.
                return msg("Extracting: {}", job_item_name(j.archive));
            } else if constexpr (std::is_same_v<T, DeleteJob>) {
                return msg("Deleting: {}", item_count_message(j.paths.size()));
            } else if constexpr (std::is_same_v<T, RecycleJob>) {
                return msg("Moving to Trash: {}", item_count_message(j.paths.size()));
            } else if constexpr (std::is_same_v<T, UndoMoveJob>) {
                return msg("Undoing move: {}", item_count_message(j.records.size()));
            } else if constexpr (std::is_same_v<T, RestoreFromRecycleBinJob>) {
                return msg("Restoring from Trash: {}", item_count_message(j.paths.size()));
            } else {
                // Conversions, disk image imports and archive edits start with an empty text.
                // Nothing here stops a new kind from compiling without a text of its own.
                return {};
            }
        },
        kind);
}

JobState jobs_start(const JobKind& kind, const RepaintNotifier& repaint,
                    const std::shared_ptr<const LocalFsProvider>& files) {
    // What can be told without the disk is refused before anything starts.
    if (auto refusal = job_validate(kind, job_archive_checks(files, SplitProbe::Known))) {
        // The refusal is started as a job too, with no start text and no byte progress, so the
        // caller gets a JobState either way and learns of the error through the job's outcome.
        return job_thread_spawn({}, false, repaint, job_worker_report_error(std::move(*refusal)));
    }
    const JobRoute route = job_route(kind);
    return job_thread_spawn(job_start_text(kind), route.byte_progress, repaint, checked_body(kind, route, files));
}

}  // namespace varnwick
