#pragma once
// The journal of a two-pass batch rename. While items wait under temporary
// names between the two passes, a journal beside them in their folder says
// what each was called, so that a crash or kill at that moment loses no
// name: the next batch rename in that folder puts every item back.
//
// The journal is ".varnwick-rename-{pid}-{n}.journal", mode 0600, locked
// (flock) by the batch that wrote it for as long as that batch runs; an
// unlocked journal was left by a batch that died.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"
#include "platform/file_lock.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {

struct RenameJournalEntry {
    std::string original;  // the item's name before the batch
    std::string temp;      // its name between the passes
    std::string target;    // its path after the batch
    platform::FileIdentity identity;
};

// A written journal, locked while the object lives.
class RenameJournal {
public:
    RenameJournal() = default;
    RenameJournal(RenameJournal&&) noexcept = default;
    RenameJournal& operator=(RenameJournal&&) noexcept = default;

    // The batch ended with every item under a name of its own: the journal goes.
    void finish();

private:
    friend Result<RenameJournal> rename_journal_write(const std::string& folder,
                                                      const std::vector<RenameJournalEntry>& entries);
    std::string path_;
    platform::FileLock lock_;
};

// Writes and syncs the journal of one folder before the first item there
// takes its temporary name.
Result<RenameJournal> rename_journal_write(const std::string& folder, const std::vector<RenameJournalEntry>& entries);

// Puts back the items of every journal in `folder` that no running batch
// holds, and removes each journal whose items all have their old names
// again. Items that took their new name already go back only when they are
// still the same file (device and inode), so a file made since under that
// name is never touched. Returns how many journals were settled.
std::size_t rename_journal_recover(const std::string& folder);

// Whether a name has the form of a journal.
bool is_rename_journal_name(std::string_view name);

}  // namespace varnwick
