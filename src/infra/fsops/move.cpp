#include "infra/fsops/move.hpp"

#include "core/job.hpp"
#include "domain/language.hpp"
#include "infra/fsops/delete.hpp"
#include "infra/fsops/job_texts.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

bool is_real_folder(const platform::FileMetadata& info) { return info.is_dir(); }

// Removes whatever a failed copy left at `target`; errors are of no use here.
void remove_leftover(const std::string& target) {
    JobProgress scratch;
    (void)fsops_delete_tree(target, scratch);
}

}  // namespace

JobOutcome fsops_move(const std::vector<CopyPair>& pairs, bool overwrite, JobProgress& p) {
    p.total = pairs.size();
    job_progress_report(p, true);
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
        if (is_real_folder(*src) && fsops_lies_inside(target, platform::identity_of(*src))) {
            return move_into_itself_error(source);
        }
        bool merge = false;
        auto existing = platform::stat_path(target);
        if (existing) {
            // The same item under another name (a hard link, a linked or
            // bind-mounted folder): replacing it would delete the source.
            auto followed = platform::stat_path(target, platform::Follow::Yes);
            if (platform::identity_of(*existing) == platform::identity_of(*src) ||
                (followed && platform::identity_of(*followed) == platform::identity_of(*src))) {
                return move_into_itself_error(source);
            }
            if (!overwrite) {
                ++p.skipped;
                continue;
            }
            const bool target_is_folder = followed && followed->is_dir();
            if (target_is_folder && is_real_folder(*src)) {
                merge = true;
            } else if (target_is_folder && !existing->is_link()) {
                return job_error_text(file_over_folder_error(target), source);
            } else if (is_real_folder(*src) && !target_is_folder) {
                return job_error_text(folder_over_file_error(target), source);
            } else if (auto s = platform::remove_file(target); !s) {
                return job_error_text(s.error(), target);
            }
        }
        if (!merge) {
            Status renamed = platform::rename_noreplace(source, target);
            if (renamed) {
                p.undo.push_back({source, target});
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
        }
        // Another volume (or a rename the system refuses): copy, then delete.
        const bool target_was_free = !platform::name_exists(target);
        Status copied = fsops_copy_item(source, target, overwrite, p);
        if (!copied) {
            if (!merge && target_was_free) remove_leftover(target);
            return job_error_text(copied.error(), source);
        }
        if (!merge) p.undo.push_back({source, target});
        if (auto s = fsops_delete_tree(source, p); !s) return job_error_text(s.error(), source);
        p.done = i + 1;
        ++moved;
    }
    p.done = p.total;
    job_progress_report(p, true);
    return job_summary_text(tr("Moved", "Перемещено"), moved, p.skipped);
}

}  // namespace varnwick
