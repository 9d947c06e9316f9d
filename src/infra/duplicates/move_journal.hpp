#pragma once
// The move journal of a scanned root: ".sorrelby-journal" holds the names of
// the archive folders ever used (archive-folders.json), one folder per move
// batch with the list of its moves (moves.json), and the lock file that keeps
// two batches on one root apart (batch.lock). Everything is on disk; nothing
// is kept between calls. Paths that are not UTF-8 are stored exactly, escaped
// in a second key beside their readable form.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {

inline constexpr std::string_view kMovesFileName = "moves.json";
inline constexpr std::string_view kArchiveFoldersFileName = "archive-folders.json";
inline constexpr std::string_view kBatchLockFileName = "batch.lock";

// The most one moves.json of this program holds; a batch of more copies is
// journaled in several batch folders. A larger file is none of ours and is
// not read: what it claims could only cost time and memory before the
// batches that are real.
inline constexpr std::size_t kMovesEntryLimit = 100'000;
inline constexpr std::uint64_t kMovesFileLimit = 64ull << 20;
inline constexpr std::uint64_t kArchiveFoldersFileLimit = 1ull << 20;

// A journal file that could not be used as it stands; what depended on it
// went on without it, and the window says which file and why.
enum class JournalDamageKind : std::uint8_t {
    MovesDamaged,        // moves.json is not a list of moves: its batch is left as it is
    MovesTooLarge,       // moves.json is over the limits above: not read, its batch left as it is
    MovesUnreadable,     // moves.json could not be read (detail: the system's text)
    ArchiveListDamaged,  // archive-folders.json: the names come from the batches' journals instead
};
struct JournalDamage {
    JournalDamageKind kind = JournalDamageKind::MovesDamaged;
    std::string file;
    Message detail;  // the reader's or the system's reason
};

// One moved copy.
struct JournalEntry {
    std::string source;       // where the copy was, inside the root
    std::string destination;  // where it went, inside the archive folder
    std::string keeper;       // the copy of its group that stayed
    std::string hash;         // the group's SHA-256, 64 lower-case hex digits
    std::optional<std::string> archive_folder;
    bool operator==(const JournalEntry&) const = default;
};

// The JSON text of moves.json (compact, UTF-8) and its reading back; a
// malformed text gives the reader's message.
std::string journal_moves_json(const std::vector<JournalEntry>& entries);
Result<std::vector<JournalEntry>> journal_moves_from_json(std::string_view text);

// The archive folder names of a root.
struct ArchiveFolderList {
    std::vector<std::string> names;
    // archive-folders.json is damaged (not a list of names, a name that fails
    // the archive name check, over its limit): the names are those the
    // batches' journals record instead, so that no archive is scanned again.
    std::optional<JournalDamage> damage;
};
// The archive folder names recorded in "<root>/.sorrelby-journal"; empty when
// there is no journal folder. A linked journal folder refuses the list.
Result<ArchiveFolderList> journal_read_archive_folders(const std::string& root);
// Adds the name to the list (ignoring case) unless it is there already. A
// damaged list is left as it is (the batch's own journal records the name)
// and its damage is handed back.
Result<std::optional<JournalDamage>> journal_record_archive_folder(const std::string& root,
                                                                   const std::string& journal_folder,
                                                                   const std::string& name);

// "<batch>/moves.json"; a missing file reads as no entries. A file over the
// limits fails with the file-too-large kind before its entries are kept, a
// damaged one with the invalid-data kind.
Result<std::vector<JournalEntry>> journal_read_moves(const std::string& batch_folder);
// What a failed journal_read_moves of the batch folder says of its file.
JournalDamage journal_moves_damage(const std::string& batch_folder, const Error& e);
// Written to a temporary file, flushed, put in place and the folder synced.
// Without `replace` an existing moves.json makes the write fail.
Status journal_write_moves(const std::string& batch_folder, const std::vector<JournalEntry>& entries, bool replace);
// The entries cut into runs that each fit one moves.json.
std::vector<std::vector<JournalEntry>> journal_split_for_batches(std::vector<JournalEntry> entries);

// Open folders from "/" down to one folder, each opened as itself (never
// through a link), so that the last one names the folder that was checked
// even if a name above it changes meanwhile.
class FolderChainHold {
public:
    int fd() const { return chain_.empty() ? -1 : chain_.back().get(); }
    const std::string& path() const { return path_; }

private:
    friend Result<FolderChainHold> hold_folder_chain(const std::string& folder, bool create);
    std::vector<platform::Fd> chain_;
    std::string path_;
};
// With `create`, missing folders on the way are made.
Result<FolderChainHold> hold_folder_chain(const std::string& folder, bool create);

// The batch lock: an open-file-description lock on batch.lock, held while the
// object lives; a second batch on the same root (in this process or another)
// is refused at once. The kernel lets go of it when the holder dies.
struct JournalLock {
    FolderChainHold chain;
    platform::Fd lock_file;
};
Result<JournalLock> journal_lock(const std::string& journal_folder);

// The plain (not linked) subfolders of a folder, in listing order.
Result<std::vector<std::string>> list_plain_subfolders(const std::string& folder);

// An absolute path without "." or ".." components.
Status check_plain_file_path(std::string_view path);
// The path lies strictly inside the folder (component by component).
Status journal_check_inside(std::string_view path, std::string_view folder);

// A new batch folder in the journal folder, named after the time in UTC
// ("%Y%m%d-%H%M%S-%9f-" and six random letters or digits).
Result<std::string> journal_new_batch_folder(const std::string& journal_folder);

// The folder is, or lies inside, a journal or archive folder.
Status check_outside_archives(const std::string& folder);

}  // namespace varnwick
