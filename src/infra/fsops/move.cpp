#include "infra/fsops/move.hpp"

#include <set>

#include "core/job.hpp"
#include "domain/message.hpp"
#include "infra/fsops/delete.hpp"
#include "infra/fsops/job_texts.hpp"
#include "platform/file_ops.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

// Removes what a failed copy left at `target`; errors are of no use here.
void remove_leftover(const std::string& target) {
    JobProgress scratch;
    (void)fsops_delete_tree(target, scratch);
}

}  // namespace

JobOutcome fsops_move(const std::vector<CopyPair>& pairs, bool overwrite, JobProgress& p) {
    p.total = pairs.size();
    job_progress_report(p, true);
    CopyContext context{CopyPurpose::Move, {}};
    // Items this job put in place: a later source with the same name must not
    // replace one of them, since its original is gone already.
    std::set<std::string> placed;
    std::uint64_t moved = 0;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::string& source = pairs[i].source;
        const std::string& target = pairs[i].target;
        if (auto s = job_check_cancel(p); !s) return s.error();
        p.current_item = job_item_name(source);
        p.done = i;
        job_progress_report(p, true);
        if (job_paths_equal(source, target)) continue;

        auto src = platform::stat_path(source);
        if (!src) {
            ++p.skipped;  // vanished since the job was queued
            continue;
        }
        const bool source_is_folder = src->is_dir();
        if (source_is_folder && fsops_lies_inside(target, platform::identity_of(*src))) {
            return move_into_itself_error(source);
        }
        bool merge = false;
        bool replace = false;
        auto existing = platform::stat_path(target);
        if (existing) {
            // The same item under another name (a hard link, a linked or
            // bind-mounted folder): replacing it would delete the source.
            auto followed = platform::stat_path(target, platform::Follow::Yes);
            if (platform::identity_of(*existing) == platform::identity_of(*src) ||
                (followed && platform::identity_of(*followed) == platform::identity_of(*src))) {
                return move_into_itself_error(source);
            }
            if (!overwrite || placed.count(target) != 0) {
                ++p.skipped;
                continue;
            }
            const bool target_is_folder = followed && followed->is_dir();
            if (target_is_folder && source_is_folder) {
                merge = true;
            } else if (target_is_folder && !existing->is_link()) {
                return job_error_text(file_over_folder_error(target), source);
            } else if (source_is_folder && !target_is_folder) {
                return job_error_text(folder_over_file_error(target), source);
            } else {
                replace = true;
            }
        }
        if (!merge) {
            // One rename puts the item in place; a replaced target goes only
            // in the same step, never before.
            Status renamed =
                replace ? platform::rename_replace(source, target) : platform::rename_noreplace(source, target);
            if (renamed) {
                p.undo.push_back({source, target});
                placed.insert(target);
                ++moved;
                continue;
            }
            if (renamed.error().kind == ErrorKind::AlreadyExists) {
                // Someone took the name after the check: leave theirs alone.
                if (!overwrite) {
                    ++p.skipped;
                    continue;
                }
                return job_error_text(renamed.error(), target);
            }
            // A copy would replace the target and then fail to remove the
            // source, leaving neither the old target nor a finished move.
            if (replace && !platform::may_unlink(source)) {
                return job_error_text(platform::error_from_errno(EACCES), source);
            }
        }
        // Another volume (or a rename the system refuses): copy, then delete.
        const bool target_was_free = !existing;
        Status copied = fsops_copy_item(source, target, overwrite, p, context);
        if (!copied) {
            if (target_was_free) remove_leftover(target);
            return copied.error();
        }
        if (!merge) p.undo.push_back({source, target});
        placed.insert(target);
        if (auto s = fsops_delete_tree(source, p); !s) return job_error_text(s.error(), source);
        p.done = i + 1;
        ++moved;
    }
    p.done = p.total;
    job_progress_report(p, true);
    return job_summary_text(msg("Moved"), moved, p.skipped);
}

}  // namespace varnwick
