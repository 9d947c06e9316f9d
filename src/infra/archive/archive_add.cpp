/*
 * Adds local files and folders to an existing archive in two phases. archive_add_items first
 * checks each source and has collect walk it into `list`, a map keyed by member path, so that bad
 * input fails before the rewrite starts. It then hands archive_rewrite two callbacks: `rule`
 * judges an old entry against `list` and notes in `existing` which added paths are already
 * present, and `complete` writes what is still to be added. `complete` depends on `rule` having
 * seen the old entries, since it reads `existing` and `destination_found`.
 */
#include "infra/archive/archive_add.hpp"

#include <fmt/format.h>

#include <map>
#include <string_view>
#include <unordered_set>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/archive_rewrite.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

using Action = EntryDecision::Action;

Error other(Message text) { return Error(ErrorKind::Other, std::move(text)); }

struct AddEntry {
    std::string source;
    bool is_dir = false;
    platform::TimeSpec modified;
};
using AddList = std::map<MemberPath, AddEntry, MemberPathOrder>;

// Adds `source` under the name `member` and then, for a folder, its children recursively.
// Cancellation is checked on entry to each item as well as while a folder is being listed. The
// first error ends the whole walk.
Status collect(const std::string& source, const MemberPath& member, AddList& list, const JobProgress& progress) {
    if (Status s = job_check_cancel(progress); !s) return s;
    auto meta = platform::stat_path(source, platform::Follow::No);
    if (!meta) return std::move(meta).take_error();
    // Links, and anything that is neither a file nor a folder (a FIFO would
    // hang the reader), are refused.
    if (!meta->is_dir() && !meta->is_regular()) {
        return other(msg("Cannot archive a link or special file: {}", to_valid_utf8(source)));
    }
    for (const auto& part : member) {
        if (!is_valid_utf8(part)) return Error(ErrorKind::InvalidInput, msg("invalid input parameter"));
    }
    auto normal = archive_normalize_member_name(member_entry_name(member, false));
    // The name must survive normalising unchanged; otherwise the archive would hold it under
    // another path than the one `list` and `rule` compare.
    if (!normal || member_path_of(*normal) != member)
        return other(msg("Invalid or duplicate archive member name"));
    // Two sources with the same last component, such as /a/x and /b/x, meet at one member path and
    // fail here.
    if (!list.emplace(member, AddEntry{source, meta->is_dir(), meta->modified}).second) {
        return other(msg("Invalid or duplicate archive member name"));
    }
    if (!meta->is_dir()) return {};
    auto children = platform::list_dir(source, [&] { return progress.cancel.is_cancelled(); });
    if (!children) return std::move(children).take_error();
    for (const auto& child : *children) {
        // Each child gets its own copy of the path, so siblings do not see each other's names.
        MemberPath below = member;
        below.push_back(child.name);
        if (Status s = collect(platform::join_path(source, child.name), below, list, progress); !s) return s;
    }
    return {};
}

FileTime file_time_of(const platform::TimeSpec& t) { return file_time_from_unix(t.sec, t.nsec); }

}  // namespace

Result<Message> archive_add_items(const std::vector<std::string>& sources, const std::string& destination,
                                      bool overwrite, JobProgress& progress) {
    auto target = archive_edit_target(destination);
    if (!target) return other(msg("Archive destination unavailable"));
    const MemberPath& d = target->inner;
    auto archive_real = platform::real_path(target->container);
    if (!archive_real) return std::move(archive_real).take_error();

    AddList list;
    for (const std::string& source : sources) {
        auto real = platform::real_path(source);
        if (!real) return std::move(real).take_error();
        // Real paths are compared, so a link cannot hide that the archive is the source or lies
        // inside it. The "/" test keeps whole components apart: source /a/b contains /a/b/c.zip
        // but not /a/bc.zip. The root needs its own case, as it already ends in the separator.
        if (*archive_real == *real ||
            (archive_real->size() > real->size() && archive_real->compare(0, real->size(), *real) == 0 &&
             ((*archive_real)[real->size()] == '/' || *real == "/"))) {
            return other(msg("The selection contains the destination archive"));
        }
        // The member is named after the path as given, not the resolved one, and goes directly
        // into the destination folder.
        const std::string_view name = platform::last_component(source);
        if (name.empty() || name == "." || name == "..") {
            return Error(ErrorKind::InvalidInput, msg("invalid input parameter"));
        }
        MemberPath member = d;
        member.emplace_back(name);
        if (Status s = collect(source, member, list, progress); !s) return std::move(s).take_error();
    }

    std::set<MemberPath> existing;
    // The archive root needs no entry to exist; another folder must be proved by an entry seen in
    // `rule`.
    bool destination_found = d.empty();
    // An entry can meet an added item only below one of the added items' top
    // names: the many others of a large archive pass with one look-up.
    std::unordered_set<std::string_view> added_tops;
    for (const auto& [member, entry] : list) {
        // The views point into the keys of `list`, which must therefore stay unchanged while the
        // rewrite runs.
        if (!member.empty()) added_tops.insert(member.front());
    }
    std::uint32_t written = 0, skipped = 0;
    RewriteSteps steps;
    steps.rule = [&](const RuleEntry& e) -> Result<EntryDecision> {
        if (!e.path) {
            // An entry for the root itself has no member path but does no harm, so it is kept;
            // another entry without a usable path stops the update.
            if (e.stored_name == "." || e.stored_name == "./") return EntryDecision{};
            return other(msg("Cannot update archive with an unsafe member path"));
        }
        const MemberPath& p = *e.path;
        // A folder may have no entry of its own, so anything below it proves it too. A file at
        // exactly that path does not.
        if (member_path_at_or_under(p, d) && (p.size() > d.size() || e.is_dir)) destination_found = true;
        if (p.empty() || !added_tops.count(p.front())) {
            if (!e.is_dir && member_path_at_or_under(d, p))
                return other(msg("Archive file and folder names conflict"));
            return EntryDecision{};
        }
        if (auto it = list.find(p); it != list.end()) {
            if (it->second.is_dir != e.is_dir) return other(msg("Archive file and folder names conflict"));
            // Recorded for folders and for files, including a file about to be dropped, so
            // `complete` must look at `overwrite` as well to tell a replacement from a skip.
            existing.insert(p);
            if (!e.is_dir && overwrite) return EntryDecision{Action::Drop, {}};
            return EntryDecision{};
        }
        if (!e.is_dir && member_path_at_or_under(d, p))
            return other(msg("Archive file and folder names conflict"));
        // Checks the parents of the old entry: for a/b/c these are a and a/b. If an added file has
        // one of those paths, it would have to be a file and a folder at once.
        for (std::size_t n = 1; n < p.size(); ++n) {
            auto it = list.find(member_path_head(p, n));
            if (it != list.end() && !it->second.is_dir)
                return other(msg("Archive file and folder names conflict"));
        }
        return EntryDecision{};
    };
    steps.complete = [&](ArchiveWriter& writer) -> Status {
        // This can be judged only now, once the old entries have passed through `rule`.
        if (!destination_found) return other(msg("Archive folder no longer exists"));
        for (const auto& [member, entry] : list) {
            if (Status s = job_check_cancel(progress); !s) return s;
            const bool present = existing.count(member) > 0;
            const std::string name = member_entry_name(member, false);
            if (entry.is_dir) {
                // An existing folder entry was carried over, so a second one would be a duplicate;
                // its files are still handled on their own.
                if (present) continue;
                auto meta = platform::stat_path(entry.source, platform::Follow::Yes);
                if (!meta) return std::move(meta).take_error();
                if (Status s = writer.add_folder(name, file_time_of(meta->modified)); !s) return s;
                continue;
            }
            if (present && !overwrite) {
                ++skipped;
                continue;
            }
            auto file = platform::open_regular_for_read(entry.source, std::nullopt);
            if (!file) return std::move(file).take_error();
            // The time is read from the open descriptor, so it belongs to the same file whose
            // bytes are written, even if the path is replaced meanwhile.
            auto meta = platform::stat_fd(file->get());
            if (!meta) return std::move(meta).take_error();
            progress.current_item = name;
            // The callback adds each reported number of bytes to the job's total and returns the
            // cancel state, so a large file can be interrupted midway.
            Status s = writer.add_file(name, file->get(), file_time_of(meta->modified), [&](std::uint64_t bytes) {
                progress.done += bytes;
                job_progress_report(progress, false);
                return job_check_cancel(progress);
            });
            if (!s) return s;
            ++written;
        }
        return {};
    };
    if (Status s = archive_rewrite(*target, steps, progress.cancel); !s) return std::move(s).take_error();
    return msg("Copied {} file(s) into archive, skipped {}", written, skipped);
}

}  // namespace varnwick
