/*
 * Edits an existing archive by rewriting it once, with the outcome of the edit decided entry by
 * entry. A function first checks its arguments, then fills a RewriteSteps with lambdas and hands
 * it to archive_rewrite. The rule lambda keeps, renames or drops an entry or fails the job, and
 * also notes in local variables what it has met. The check or complete lambda reads those notes,
 * so it depends on the rule having seen the entries first. The lambdas hold references to the
 * function's locals and must not outlive the call.
 */
#include "infra/archive/archive_edits.hpp"

#include <fmt/format.h>

#include "domain/file_name_check.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/archive/archive_path.hpp"
#include "infra/archive/archive_rewrite.hpp"
#include "platform/fd_io.hpp"

namespace varnwick {
namespace {

using Action = EntryDecision::Action;

Error other(Message text) { return Error(ErrorKind::Other, std::move(text)); }

// A default decision, given for entries the edit leaves alone.
EntryDecision copy() { return {}; }
EntryDecision rename_to(const MemberPath& path, bool folder) {
    return EntryDecision{Action::Rename, member_entry_name(path, folder)};
}

// `path` with its leading `from` replaced by `to`.
MemberPath moved(const MemberPath& path, const MemberPath& from, const MemberPath& to) {
    // With path a\b\c, from a\b and to x, the result is x\c. The path must be at or under `from`,
    // or the copy would start past its end.
    MemberPath out = to;
    out.insert(out.end(), path.begin() + static_cast<std::ptrdiff_t>(from.size()), path.end());
    return out;
}

// The path must have at least one part. A single part gives the empty path, which stands for the
// archive's root.
MemberPath parent_of(const MemberPath& path) { return MemberPath(path.begin(), path.end() - 1); }

}  // namespace

Result<Message> archive_create_entry(const std::string& folder, const std::string& name, bool is_folder,
                                         const CancelFlag& cancel) {
    if (check_file_name(name)) return other(msg("Invalid folder name"));
    auto target = archive_edit_target(folder);
    if (!target) return archive_unavailable_error();
    if (!is_valid_utf8(name)) return Error(ErrorKind::InvalidInput, msg("invalid input parameter"));
    MemberPath created = target->inner;
    created.push_back(name);
    // The name has to survive normalizing part for part. Otherwise the entry would be stored under
    // another path than the one the rule compares for collisions.
    auto normal = archive_normalize_member_name(member_entry_name(created, false));
    if (!normal || member_path_of(*normal) != created) return other(msg("Invalid archive folder path"));

    const MemberPath& parent = target->inner;
    // The root needs no entry to prove that it exists.
    bool parent_found = parent.empty();
    RewriteSteps steps;
    steps.rule = [&](const RuleEntry& e) -> Result<EntryDecision> {
        // An entry without a path cannot be compared with anything, so it is kept.
        if (!e.path) return copy();
        // Anything below the new path counts as well: docs is taken even if only docs\a.txt is
        // stored.
        if (member_path_at_or_under(*e.path, created)) return archive_name_exists_error(name);
        // The arguments are the other way round here: a file entry docs blocks creating something
        // in docs\2024.
        if (!e.is_dir && member_path_at_or_under(parent, *e.path)) {
            return other(msg("An archive file occupies the parent path"));
        }
        // A folder without an entry of its own is proved by what lies in it.
        if (member_path_at_or_under(*e.path, parent)) parent_found = true;
        return copy();
    };
    steps.complete = [&](ArchiveWriter& writer) -> Status {
        if (!parent_found) return other(msg("Parent folder no longer exists"));
        const OptFileTime now = archive_time_now();
        if (is_folder) return writer.add_folder(member_entry_name(created, false), now);
        // An empty temporary file serves as the source of zero bytes. It stays open until add_file
        // has returned.
        auto empty = platform::anonymous_temp_file();
        if (!empty) return std::move(empty).take_error();
        return writer.add_file(member_entry_name(created, false), empty->get(), now, {});
    };
    if (Status s = archive_rewrite(*target, steps, cancel); !s) return std::move(s).take_error();
    return msg("Created “{}” in archive", name);
}

Result<Message> archive_rename_members(const std::string& archive, const std::string& item,
                                           const std::string& new_name, const CancelFlag& cancel) {
    auto selection = archive_check_selection(archive, {item});
    if (!selection) return std::move(selection).take_error();
    if (check_file_name(new_name)) return other((msgc("archive_edits", "Invalid archive member name")));
    auto target = archive_edit_target(archive);
    if (!target) return archive_unavailable_error();
    const MemberPath old_path = *selection->begin();
    MemberPath new_path = old_path;
    // Only the last part changes, so the item stays in its folder.
    new_path.back() = new_name;

    bool found = false;
    RewriteSteps steps;
    steps.rule = [&](const RuleEntry& e) -> Result<EntryDecision> {
        if (!e.path) return copy();
        // Tested before the collision below, so that renaming an item to its present name does not
        // collide with itself. A folder that is only implied is renamed through its contents: a\x
        // becomes b\x.
        if (member_path_at_or_under(*e.path, old_path)) {
            found = true;
            return rename_to(moved(*e.path, old_path, new_path), e.is_dir);
        }
        if (member_path_at_or_under(*e.path, new_path)) return archive_name_exists_error(new_name);
        return copy();
    };
    // Without this, a rename that matched no entry would report success.
    steps.check = [&]() -> Status {
        if (!found) return other(msg("Archive item no longer exists"));
        return {};
    };
    if (Status s = archive_rewrite(*target, steps, cancel); !s) return std::move(s).take_error();
    return msg("Renamed archive item to {}", new_name);
}

Result<Message> archive_delete_members(const std::string& archive, const std::vector<std::string>& selected,
                                           const CancelFlag& cancel) {
    auto selection = archive_check_selection(archive, selected);
    if (!selection) return std::move(selection).take_error();
    auto target = archive_edit_target(archive);
    if (!target) return archive_unavailable_error();

    // The selected paths that matched an entry. A set, because many entries can fall under one
    // selected folder.
    MemberSet met;
    RewriteSteps steps;
    steps.rule = [&](const RuleEntry& e) -> Result<EntryDecision> {
        if (!e.path) return copy();
        bool drop = false;
        // The walk goes on after a hit. If docs and docs\a.txt are both selected, the entry
        // docs\a.txt marks both as met, and the count in the check comes out as 2 of 2.
        for (std::size_t n = e.path->size(); n > 0; --n) {
            if (auto it = selection->find(member_path_head(*e.path, n)); it != selection->end()) {
                met.insert(*it);
                drop = true;
            }
        }
        return drop ? EntryDecision{Action::Drop, {}} : copy();
    };
    steps.check = [&]() -> Status {
        if (met.size() < selection->size()) return other(msg("A selected archive item no longer exists"));
        return {};
    };
    if (Status s = archive_rewrite(*target, steps, cancel); !s) return std::move(s).take_error();
    // Counts selected items, not entries: a folder with ten files is one.
    return msg("Deleted {} selected archive item(s)", selection->size());
}

Result<Message> archive_move_members(const std::string& archive, const std::vector<std::string>& selected,
                                         const std::string& destination, const CancelFlag& cancel) {
    auto selection = archive_check_selection(archive, selected);
    if (!selection) return std::move(selection).take_error();
    auto dest = archive_edit_target(destination);
    if (!dest || !paths_equal(dest->container, archive))
        return other(msg("Choose a folder in the same archive"));
    const MemberPath& d = dest->inner;

    MemberSet targets, parents;
    for (const MemberPath& m : *selection) {
        // Refuses an item that already lies in the destination, and a destination that is the item
        // or lies inside it, such as docs into docs\old.
        if (parent_of(m) == d || member_path_at_or_under(d, m)) {
            return other(msg("Choose another folder outside the selected items"));
        }
        MemberPath t = d;
        t.push_back(m.back());
        // Selecting a\x.txt and b\x.txt would put both at the same target, which the failed insert
        // reveals.
        if (!targets.insert(std::move(t)).second)
            return other(msg("Selected items have conflicting names"));
        parents.insert(parent_of(m));
    }

    bool destination_found = d.empty();
    MemberSet found;
    RewriteSteps steps;
    steps.rule = [&](const RuleEntry& e) -> Result<EntryDecision> {
        if (!e.path) return copy();
        const MemberPath& p = *e.path;
        if (!e.is_dir && member_path_at_or_under(d, p))
            return other(msg("Destination path contains a file"));
        // Done before the selection is looked at, so an entry about to leave still proves the
        // destination: a\b\c.txt can move to a even as the only entry there.
        if (member_path_at_or_under(p, d)) destination_found = true;
        // A target name may not be in use by an entry or an implied folder. This also refuses
        // moving a\a to the root, because the head a of that entry equals the target.
        for (std::size_t n = 1; n <= p.size(); ++n) {
            if (targets.count(member_path_head(p, n))) {
                return other(msg("Destination already contains {}", member_path_text(p)));
            }
        }
        // Longest head first, so the deepest selected item above an entry decides where it goes.
        for (std::size_t n = p.size(); n > 0; --n) {
            auto selected = selection->find(member_path_head(p, n));
            if (selected == selection->end()) continue;
            const MemberPath& s = *selected;
            found.insert(s);
            MemberPath to = d;
            to.push_back(s.back());
            return rename_to(moved(p, s, to), e.is_dir);
        }
        // Whatever still has an entry at or under it is no folder the move
        // would leave without one.
        for (std::size_t n = 0; n <= p.size(); ++n) {
            // Only entries that stay get this far. The count starts at 0 so that the empty head
            // can remove the root.
            if (auto it = parents.find(member_path_head(p, n)); it != parents.end()) parents.erase(it);
        }
        return copy();
    };
    // Both the found items and the parents left over are final only once the rule has passed over
    // the entries.
    steps.complete = [&](ArchiveWriter& writer) -> Status {
        if (!destination_found || found != *selection) {
            return other(msg("The destination folder or a selected item no longer exists"));
        }
        for (const MemberPath& p : parents) {
            // The root remains in the set when no entry stayed, but it cannot have a folder entry.
            if (p.empty()) continue;
            if (Status s = writer.add_folder(member_entry_name(p, false), std::nullopt); !s) return s;
        }
        return {};
    };
    if (Status s = archive_rewrite(*dest, steps, cancel); !s) return std::move(s).take_error();
    return msg("Moved {} selected archive item(s)", selection->size());
}

}  // namespace varnwick
