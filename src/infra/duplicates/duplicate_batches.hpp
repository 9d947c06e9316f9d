#pragma once
// What the user does with the groups of a scan: move every copy but the
// keeper into the archive folder of the root (journaled first, so that undo
// leads each file back), send them to the Trash, or put the newest moved
// batch back. Every copy is checked again right before it is touched: it
// must still be the file that was hashed, with the group's contents, inside
// the root and outside the archive; a copy that fails is listed with its
// reason and the batch goes on.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/duplicates/duplicate_scan.hpp"
#include "infra/duplicates/move_journal.hpp"

namespace varnwick {

// One copy a batch left where it was, or a batch folder whose journal could
// not be brought up to date.
struct BatchSkip {
    std::string path;
    Message reason;
    // The copy to keep failed its own check (changed, gone, linked): the
    // reason is that copy's, and `path` stayed because of it.
    std::optional<std::string> keeper;
};

struct BatchReport {
    std::vector<BatchSkip> skipped;       // in processing order
    std::vector<JournalDamage> damaged;   // journal files the batch went on without
    std::uint64_t done = 0;
};

// The checked paths a batch starts from.
struct ActionContext {
    std::string canonical_root;  // links resolved
    std::string absolute_root;   // as given, made absolute
    std::string archive_folder;
    std::string journal_folder;
    std::string archive_name;
};

Result<ActionContext> duplicates_prepare_action(const std::string& root, const std::string& archive_name);

// The copies that are not keepers, as journal entries without a destination.
Result<std::vector<JournalEntry>> check_keeper_selection(const ActionContext& context,
                                                         const std::vector<DuplicateGroup>& groups,
                                                         const std::vector<std::size_t>& keepers);

// The path with links resolved; a missing tail is kept as written.
Result<std::string> resolve_path(const std::string& path);
// The copy lies inside the root, outside the archive and journal, and is a
// photo or video.
Status check_move_item(const ActionContext& context, const std::string& path, const std::string& archive_name);

Result<BatchReport> duplicates_move_batch(const std::string& root, const std::string& archive_name,
                                          const std::vector<DuplicateGroup>& groups,
                                          const std::vector<std::size_t>& keepers);
Result<BatchReport> duplicates_recycle_batch(const std::string& root, const std::string& archive_name,
                                             const std::vector<DuplicateGroup>& groups,
                                             const std::vector<std::size_t>& keepers);
Result<BatchReport> duplicates_undo_last_move(const std::string& root, const std::string& archive_name);

// Whether undo has anything to work on: a batch folder of the root's journal
// (or of the older layout) whose moves.json is more than an empty list. Reads
// only folder listings and file sizes.
bool duplicates_undo_available(const std::string& root);

}  // namespace varnwick
