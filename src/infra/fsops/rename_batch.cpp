/*
 * Renames a set of items with no-replace renames and lists each finished step, so that a failure
 * can undo them in reverse. Pairs are filtered and checked first, old journals in their folders
 * are settled next, then the registry record and one journal per folder are written, and only
 * after that does the first item move. When a new name is also an old name in the batch, all items
 * pass through temporary names. On success the journals and the record are removed; after a
 * failure they stay if an old name is still missing.
 */
#include "infra/fsops/rename_batch.hpp"

#include <map>
#include <set>

#include <fmt/format.h>

#include "core/job.hpp"
#include "domain/file_name_check.hpp"
#include "domain/message.hpp"
#include "domain/place_capabilities.hpp"
#include "infra/fsops/rename_registry.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

// Goes backwards because a later step may occupy a name that an earlier one gave up. For a swap of
// a and b with steps a→t0, b→t1, t0→b, undoing the last one first frees b for t1. Errors are
// ignored here; the caller looks at the old names afterwards.
void roll_back(const std::vector<RenamePair>& done) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        (void)platform::rename_noreplace(it->second, it->first);
    }
}

Error exists_error(const std::string& path) {
    return Error(ErrorKind::AlreadyExists, msg("“{}” already exists. Changes reverted", path));
}

// The message takes the old path because in the second pass the failed rename started from a
// temporary name the user never chose.
Error revert(const std::vector<RenamePair>& done, const std::string& old_path, const Error& e) {
    roll_back(done);
    return Error(e.kind,
                 msg("Failed to rename “{}”: {}. Changes reverted", platform::last_component(old_path), e.message));
}

// One no-replace rename; a taken name is reported as such, after roll-back.
Status step(std::vector<RenamePair>& done, const std::string& from, const std::string& to,
            const std::string& old_path) {
    Status s = platform::rename_noreplace(from, to);
    if (s) {
        done.emplace_back(from, to);
        return s;
    }
    if (s.error().kind == ErrorKind::AlreadyExists) {
        roll_back(done);
        return exists_error(to);
    }
    return revert(done, old_path, s.error());
}

// The journals of the batch, one per folder, written before any item there
// moves; `temps` is empty in a one-pass batch.
Result<std::vector<LockedRecord>> write_journals(std::string_view batch_id, const std::vector<RenamePair>& batch,
                                                 const std::vector<std::string>& temps) {
    std::map<std::string, std::vector<RenameJournalEntry>> by_folder;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Identifies the item itself, not what a link points to; recovery compares identities the
        // same way before it moves anything back.
        auto id = platform::file_identity(batch[i].first, platform::Follow::No);
        // Nothing has moved yet, so the empty list makes this only build the error text.
        if (!id) return revert({}, batch[i].first, id.error());
        by_folder[platform::parent_of(batch[i].first)].push_back(RenameJournalEntry{
            std::string(platform::last_component(batch[i].first)), temps.empty() ? std::string() : temps[i],
            std::string(platform::last_component(batch[i].second)), *id});
    }
    std::vector<LockedRecord> journals;
    for (const auto& [folder, entries] : by_folder) {
        auto journal = rename_journal_write(folder, batch_id, entries);
        if (!journal) {
            for (auto& j : journals) j.remove();
            return revert({}, entries.front().original, journal.error());
        }
        journals.push_back(std::move(*journal));
    }
    return journals;
}

}  // namespace

namespace fsops_detail {
void (*between_rename_passes)() = nullptr;
}  // namespace fsops_detail

Result<std::vector<RenamePair>> fsops_rename_batch(const std::vector<RenamePair>& pairs, RenameRecovery* leftovers) {
    std::vector<RenamePair> batch;
    for (const auto& p : pairs) {
        if (!job_paths_equal(p.first, p.second)) batch.push_back(p);
    }
    // The whole batch is checked before anything is written or moved, so a refusal here needs no
    // roll-back.
    for (const auto& p : batch) {
        if (auto refusal = check_not_share_root(p.first)) return Error(ErrorKind::InvalidInput, *refusal);
        if (auto refusal = check_not_share_root(p.second)) return Error(ErrorKind::InvalidInput, *refusal);
        // The journal names every item by its name in one folder.
        if (platform::parent_of(p.first) != platform::parent_of(p.second)) {
            return Error(ErrorKind::InvalidInput, msg("A batch rename keeps every item in its folder: “{}”", p.second));
        }
    }
    if (batch.empty()) return batch;
    // What batches that died left in these folders is settled before this
    // batch looks at them.
    std::set<std::string> folder_set;
    for (const auto& p : batch) folder_set.insert(platform::parent_of(p.first));
    const std::vector<std::string> folders(folder_set.begin(), folder_set.end());
    RenameRecovery settled;
    for (const auto& folder : folders) settled.add(rename_journal_recover(folder));
    // Handed over before the first rename, so the caller learns what was settled even if this
    // batch then fails.
    if (leftovers) *leftovers = std::move(settled);
    // Names on this host compare exactly: a change of letter case is an
    // ordinary rename, and it may not replace an item that has the new name.
    std::set<std::string> old_paths;
    for (const auto& p : batch) old_paths.insert(p.first);
    bool two_pass = false;
    for (const auto& p : batch) {
        // For a→b, b→c the name b is both old and new, so two passes are used, whatever the order
        // of the pairs; a→c, b→d needs one.
        if (old_paths.count(p.second) != 0) {
            two_pass = true;
            break;
        }
    }
    // The batch id starts with this process id too, and a journal whose temporary names carry a
    // different one is refused on recovery.
    const std::uint64_t pid = platform::current_process_id();
    std::vector<std::string> temps;
    if (two_pass) {
        for (std::size_t i = 0; i < batch.size(); ++i)
            temps.push_back(rename_temp_name(platform::last_component(batch[i].first), pid, i));
    }
    const std::string batch_id = rename_batch_id_new();
    // Registered before the journals are written, so a crash in between still leaves the folders
    // on record.
    LockedRecord record = rename_registry_add(batch_id, folders);
    auto journals = write_journals(batch_id, batch, temps);
    if (!journals) {
        record.remove();
        return std::move(journals).take_error();
    }
    auto settle = [&] {
        // Journals go first: as long as one is left, the record still names its folder.
        for (auto& j : *journals) j.remove();
        record.remove();
    };
    // A roll-back that could not restore some name keeps the journals and
    // the record (unlocked once this batch ends) for whoever settles next.
    auto settle_after_failure = [&] {
        bool restored = true;
        for (const auto& p : batch) restored = restored && platform::name_exists(p.first);
        if (restored) settle();
    };
    std::vector<RenamePair> done;
    if (!two_pass) {
        for (const auto& p : batch) {
            if (auto s = step(done, p.first, p.second, p.first); !s) {
                settle_after_failure();
                return s.error();
            }
        }
        settle();
        return done;
    }
    const auto temp_path = [&](std::size_t i) {
        return platform::join_path(platform::parent_of(batch[i].first), temps[i]);
    };
    // Frees every old name before the second pass claims any of them.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (auto s = step(done, batch[i].first, temp_path(i), batch[i].first); !s) {
            settle_after_failure();
            return s.error();
        }
    }
    if (fsops_detail::between_rename_passes) fsops_detail::between_rename_passes();
    // A failure at item i undoes both passes: with three items and i = 1, done holds 3 + 1 = 4
    // renames.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (auto s = step(done, temp_path(i), batch[i].second, batch[i].first); !s) {
            settle_after_failure();
            return s.error();
        }
    }
    settle();
    // Here done holds two half steps for each item, so the batch itself is the list of old and new
    // names.
    return batch;
}

}  // namespace varnwick
