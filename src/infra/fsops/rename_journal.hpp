#pragma once
// The journal of a batch rename. Before the first item of a folder changes
// its name, a journal beside the items says what each was called, what it is
// to be called and, in a chain or swap, its name between the two passes; so a
// crash or kill at any moment loses no name: the next start of the program
// (which finds the folder in the record of running batches), the next opening
// of the folder or the next batch there puts every item back.
//
// The journal is ".varnwick-rename-{batch}.journal", mode 0600, written as a
// locked record (see locked_record.hpp) held by its batch for as long as that
// batch runs; an unlocked journal was left by a batch that died.
//
// A journal is obeyed only when it is ours: owned by this user, naming the
// batch its file name names, and naming items of its own folder only, under
// the temporary names that batch gives. Any other (planted by another user of
// a shared folder, or unpacked from an archive) is refused and left alone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "infra/fsops/locked_record.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {

struct RenameJournalEntry {
    std::string original;  // the item's name before the batch
    std::string temp;      // its name between the passes; empty in a one-pass batch
    std::string target;    // its name after the batch
    platform::FileIdentity identity;
};

// A new batch's name: "{process id}-{8 random hexadecimal digits}".
std::string rename_batch_id_new();

// The temporary name of the item at `position` of a batch run by process
// `pid`, from its old name: ".{name}.varnwick-{pid}-{position}.tmp", the name
// cut where needed to fit.
std::string rename_temp_name(std::string_view name, std::uint64_t pid, std::size_t position);

// Writes and syncs the journal of one folder before the first item there
// changes its name. Removing it (remove()) ends the batch there; letting it
// go (let_go()) leaves it for whoever settles the folder next.
Result<LockedRecord> rename_journal_write(const std::string& folder, std::string_view batch,
                                          const std::vector<RenameJournalEntry>& entries);

// The journal's file name for a batch.
std::string rename_journal_name(std::string_view batch);
// Whether a name has the form of a journal.
bool is_rename_journal_name(std::string_view name);
// Whether a name is a journal or a journal's draft of an earlier build: a
// folder that holds one may have something to settle.
bool is_rename_leftover_name(std::string_view name);

enum class RenameJournalRefusal : std::uint8_t {
    OtherOwner,  // the file belongs to another user
    NotOurs,     // not a journal this program wrote for a batch in this folder
};

struct RefusedRenameJournal {
    std::string path;
    RenameJournalRefusal why;
};

// What settling the journals of dead batches did.
struct RenameRecovery {
    std::size_t put_back = 0;  // items that took their old names again
    std::size_t kept_new = 0;  // items that kept (or took) their new name: another item holds the old one
    std::size_t hidden = 0;    // items still under a temporary name: their journal stays for a later try
    std::vector<std::string> folders;  // where any of the above happened, each once
    std::vector<RefusedRenameJournal> refused;

    bool empty() const { return put_back == 0 && kept_new == 0 && hidden == 0 && refused.empty(); }
    void add(RenameRecovery other);
};

// Settles `folder`: every journal there that no running batch holds is
// obeyed (or refused, see above) and removed once no item waits under a
// temporary name; temporary files of ours that nobody holds are swept.
// An item is moved only while it is still the file the journal names
// (device and inode), and never onto a name that is taken.
RenameRecovery rename_journal_recover(const std::string& folder);

// A folder is also settled when it is listed (the next opening of it), on
// the listing's thread: what that did waits here for the interface to tell
// the user. A refused journal is told once per process.
void rename_recovery_post(RenameRecovery recovery);
RenameRecovery rename_recovery_take();

}  // namespace varnwick
