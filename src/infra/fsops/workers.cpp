/*
 * Turns job descriptions into closures that run with a progress object. Copy, delete, recycle and
 * restore share one order: refuse paths with a NUL byte, set the total, report it, then take the
 * items in turn and return a summary or an error. Move and undo prepare pairs and leave the rest
 * to fsops_move. Copy, delete and recycle stop at the first item that fails, with earlier ones
 * already done, whereas restore goes on and sums up its failures.
 */
#include "infra/fsops/workers.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/texts.hpp"
#include "infra/fsops/copy.hpp"
#include "infra/fsops/delete.hpp"
#include "infra/fsops/job_texts.hpp"
#include "infra/fsops/move.hpp"
#include "infra/fsops/trash.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

// A location with a NUL byte names no file here (the platform calls refuse
// it); the job says so at once instead of skipping the item as vanished.
std::optional<Error> nul_location_error(const std::vector<std::string>& paths, std::string_view destination = {}) {
    if (location_has_nul(destination) || std::any_of(paths.begin(), paths.end(), location_has_nul)) {
        return Error(ErrorKind::InvalidInput, nul_location_text());
    }
    return std::nullopt;
}

JobOutcome copy_job(const CopyJob& job, JobProgress& p) {
    if (auto e = nul_location_error(job.sources, job.destination)) return *e;
    auto pairs = fsops_plan_pairs(job.sources, job.destination);
    if (!pairs) return pairs.error();
    // Measured before the first item is copied, so that progress has its total from the start.
    auto total = fsops_measure_total(job.sources, MeasureUnit::Bytes, p);
    if (!total) return total.error();
    p.total = *total;
    job_progress_report(p, true);
    CopyContext context;
    // A copy of the pair, because the target may be renamed below while the plan stays as it was.
    for (CopyPair pair : *pairs) {
        // Copying an item onto its own path means duplicating it, so the target gets a new name.
        // This must come before the identity check below, which would otherwise find source and
        // target to be the same file and refuse.
        if (job_paths_equal(pair.source, pair.target)) pair.target = fsops_copy_name(pair.target, job.names_in);
        // A copy follows links, so a linked folder is checked as what it leads to.
        auto info = platform::stat_path(pair.source, platform::Follow::Yes);
        // When the source cannot be read here, both checks are passed over and fsops_copy_item
        // meets the problem itself.
        if (info && info->is_dir() && fsops_lies_inside(pair.target, platform::identity_of(*info))) {
            return copy_into_itself_error(pair.source);
        }
        // The same file under another name: a hard link or a linked folder.
        auto existing = platform::stat_path(pair.target, platform::Follow::Yes);
        if (info && existing && platform::identity_of(*existing) == platform::identity_of(*info)) {
            return copy_into_itself_error(pair.source);
        }
        if (auto s = fsops_copy_item(pair.source, pair.target, job.overwrite, p, context); !s) return s.error();
    }
    return job_summary_text(msg("Copied"), pairs->size(), p.skipped);
}

JobOutcome undo_move_job(const UndoMoveJob& job, JobProgress& p) {
    std::vector<CopyPair> pairs;
    for (const UndoRecord& r : job.records) {
        if (auto e = nul_location_error({r.source}, r.destination)) return *e;
        std::string folder = platform::parent_of(r.destination);
        if (!folder.empty()) {
            // The former folder may have gone since the move, so it is made again before the item
            // returns. The folders are made in this loop, ahead of the first move.
            if (auto s = platform::make_dirs(folder); !s) return job_error_text(s.error(), folder);
        }
        pairs.push_back({r.source, r.destination});
    }
    // Overwriting is off here, whereas a plain move takes that choice from its job.
    return fsops_move(pairs, false, p);
}

JobOutcome delete_job(const DeleteJob& job, JobProgress& p) {
    if (auto e = nul_location_error(job.paths)) return *e;
    // Counted in items, not bytes as for a copy, since deleting transfers no data.
    auto total = fsops_measure_total(job.paths, MeasureUnit::Items, p);
    if (!total) return total.error();
    p.total = *total;
    job_progress_report(p, true);
    for (const auto& path : job.paths) {
        if (auto s = fsops_delete_tree(path, p); !s) return job_error_text(s.error(), path);
    }
    return job_summary_text(msg("Deleted"), job.paths.size(), 0);
}

JobOutcome recycle_job(const std::vector<std::string>& paths, JobProgress& p) {
    if (auto e = nul_location_error(paths)) return *e;
    p.total = paths.size();
    job_progress_report(p, true);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Asked before each item, so a cancel falls between two items and those already in the
        // Trash stay there.
        if (auto s = job_check_cancel(p); !s) return s.error();
        p.current_item = job_item_name(paths[i]);
        // The number of items finished before this one: three paths report 0, 1 and 2 here, and 3
        // after the loop.
        p.done = i;
        job_progress_report(p, true);
        if (auto s = fsops_recycle(paths[i]); !s) return job_error_text(s.error(), paths[i]);
    }
    p.done = p.total;
    job_progress_report(p, true);
    return job_summary_text(msg("Moved to Trash"), paths.size(), 0);
}

JobOutcome restore_job(const std::vector<std::string>& paths, JobProgress& p) {
    if (auto e = nul_location_error(paths)) return *e;
    p.total = paths.size();
    job_progress_report(p, true);
    std::vector<Error> failures;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (auto s = job_check_cancel(p); !s) return s.error();
        p.current_item = job_item_name(paths[i]);
        p.done = i;
        job_progress_report(p, true);
        if (auto s = fsops_restore_from_recycle_bin(paths[i]); !s) {
            // Kept instead of returned, so that one item that cannot be restored does not hold
            // back the others.
            failures.push_back(job_error_text(s.error(), paths[i]));
        }
    }
    p.done = p.total;
    job_progress_report(p, true);
    if (failures.empty()) return job_summary_text(msg("Restored"), paths.size(), 0);
    const Error& first = failures.front();
    // With a single path the counts would add nothing, so only the reason is given.
    if (paths.size() == 1) {
        return Error(first.kind, msg("Failed to restore {}", first.message));
    }
    // Five paths with two failures give 5 - 2 = 3 restored and 2 failed, with the kind and message
    // of the first failure standing for both. This is also the result when all of several paths
    // fail.
    return Error(first.kind, msg("Restored: {}, failed: {} ({})", item_count_message(paths.size() - failures.size()),
                                 failures.size(), first.message));
}

}  // namespace

JobBody job_worker_copy(CopyJob job) {
    // The closure owns the job, so it can run after the caller's data is gone.
    return [job = std::move(job)](JobProgress& p) { return copy_job(job, p); };
}

JobBody job_worker_move(MoveJob job) {
    // The return type is spelled out because the branches return an Error or the result of the
    // move, which cannot be deduced as one type.
    return [job = std::move(job)](JobProgress& p) -> JobOutcome {
        if (auto e = nul_location_error(job.sources, job.destination)) return *e;
        auto pairs = fsops_plan_pairs(job.sources, job.destination);
        if (!pairs) return pairs.error();
        return fsops_move(*pairs, job.overwrite, p);
    };
}

JobBody job_worker_undo_move(UndoMoveJob job) {
    return [job = std::move(job)](JobProgress& p) { return undo_move_job(job, p); };
}

JobBody job_worker_delete(DeleteJob job) {
    return [job = std::move(job)](JobProgress& p) { return delete_job(job, p); };
}

JobBody job_worker_recycle(std::vector<std::string> paths) {
    return [paths = std::move(paths)](JobProgress& p) { return recycle_job(paths, p); };
}

JobBody job_worker_restore(std::vector<std::string> paths) {
    return [paths = std::move(paths)](JobProgress& p) { return restore_job(paths, p); };
}

JobBody job_worker_unavailable() {
    // Fails as soon as it runs and leaves the progress untouched, so the refusal arrives as an
    // ordinary job outcome.
    return [](JobProgress&) -> JobOutcome { return Error(ErrorKind::Unsupported, operation_unavailable_text()); };
}

}  // namespace varnwick
