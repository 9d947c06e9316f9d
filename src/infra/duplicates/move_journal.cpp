/*
 * Keeps the record of moved duplicates on disk: a JSON list of moves in each batch folder, and
 * beside those folders a list of the archive names in use. Lists are written whole and read back
 * under size limits, with moves taken out one by one as the parser completes them. When the list
 * of archive names is damaged, the names are gathered from the batches' own journals and the
 * damage is handed back beside them, so that callers can go on. Paths are checked for links before
 * use, and the batch lock is opened through a chain of held folder descriptors.
 */
#include "infra/duplicates/move_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "domain/language.hpp"
#include "domain/media_path.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/duplicates/local_media_path.hpp"
#include "platform/fd_io.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"
#include "platform/safe_replace.hpp"
#include "platform/trash.hpp"

namespace varnwick {
namespace {

using OrderedJson = nlohmann::ordered_json;

Error invalid_data(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// A path that is not UTF-8 is written twice: readable (invalid bytes as
// U+FFFD) under its key, and exactly, percent-escaped, under "<key>Bytes".
void put_path(OrderedJson& object, const char* key, const std::string& path) {
    // A path with an invalid byte, stored under "Source", also gets a "SourceBytes" field;
    // string_field reads the pair back.
    if (is_valid_utf8(path)) {
        object[key] = path;
        return;
    }
    object[key] = to_valid_utf8(path);
    object[std::string(key) + "Bytes"] = platform::trash_encode_path(path);
}

Result<std::string> string_field(const nlohmann::json& value, const char* key) {
    const auto it = value.find(key);
    if (it == value.end()) return invalid_data(msg("missing field `{}`", key));
    if (!it->is_string()) return invalid_data(msg("invalid type for field `{}`, expected a string", key));
    // The exact form wins when it is there, since the readable text has lost the invalid bytes and
    // would name another file. The readable field must exist all the same.
    const auto exact = value.find(std::string(key) + "Bytes");
    if (exact != value.end() && exact->is_string()) return platform::trash_decode_path(exact->get<std::string>());
    return it->get<std::string>();
}

// Takes two shapes: an object with named fields, or an array with source, destination, keeper,
// hash and an optional archive folder by position. The strings are taken as they are; whether a
// path lies where it should is not checked here.
Result<JournalEntry> entry_from_json(const nlohmann::json& value) {
    JournalEntry e;
    if (value.is_array()) {
        if (value.size() < 4 || value.size() > 5)
            return invalid_data(msg("invalid length {}, expected struct Entry with 5 elements", value.size()));
        for (std::size_t i = 0; i < 4; ++i) {
            if (!value[i].is_string()) return invalid_data(msg("invalid type, expected a string"));
        }
        e.source = value[0].get<std::string>();
        e.destination = value[1].get<std::string>();
        e.keeper = value[2].get<std::string>();
        e.hash = value[3].get<std::string>();
        // In the array form the fifth element counts only when it is a string; a null there leaves
        // the entry without an archive folder.
        if (value.size() == 5 && value[4].is_string()) e.archive_folder = value[4].get<std::string>();
        return e;
    }
    if (!value.is_object()) return invalid_data(msg("invalid type, expected struct Entry"));
    auto source = string_field(value, "Source");
    if (!source) return source.error();
    auto destination = string_field(value, "Destination");
    if (!destination) return destination.error();
    auto keeper = string_field(value, "Keeper");
    if (!keeper) return keeper.error();
    auto hash = string_field(value, "Hash");
    if (!hash) return hash.error();
    e.source = std::move(*source);
    e.destination = std::move(*destination);
    e.keeper = std::move(*keeper);
    e.hash = std::move(*hash);
    const auto archive = value.find("ArchiveFolder");
    if (archive != value.end() && !archive->is_null()) {
        if (!archive->is_string()) return invalid_data(msg("invalid type for field `ArchiveFolder`, expected a string"));
        e.archive_folder = archive->get<std::string>();
    }
    return e;
}

// A journal file whole, when it is no larger than `limit`: the size is
// looked at before anything is read, and the read stops at the limit should
// the file grow meanwhile.
Result<std::string> read_journal_file(const std::string& path, std::uint64_t limit) {
    auto fd = platform::open_regular_for_read(path, std::nullopt, platform::Follow::No);
    if (!fd) return fd.error();
    // The size comes from the open descriptor and not from the path, so it belongs to the file
    // that is read below.
    auto meta = platform::stat_fd(fd->get());
    if (!meta) return meta.error();
    const Error too_large(ErrorKind::FileTooLarge, msg("{}: larger than {} bytes", to_valid_utf8(path), limit));
    if (meta->size > limit) return too_large;
    std::string text;
    std::vector<std::uint8_t> buffer(8192);
    for (;;) {
        auto n = platform::read_some(fd->get(), buffer);
        if (!n) return n.error();
        if (*n == 0) break;
        // Tested before the append, so the text never grows past the limit. A file of exactly
        // `limit` bytes is accepted.
        if (text.size() + *n > limit) return too_large;
        text.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    return text;
}

Result<nlohmann::json> parse_json_file(const std::string& path, const std::string& text) {
    // The library reports bad text by throwing; turned into an error value here, it can be treated
    // as damage by the caller.
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return invalid_data(msg("{}: {}", to_valid_utf8(path), e.what()));
    }
}

// Thrown out of the reader's callback to stop at the first bad entry or at
// the entry limit, before the rest of the text is read.
struct StopReading {
    Error error;
};

// The archive list a damaged archive-folders.json stands for: every archive
// folder the batches' own journals name (the built-in one where an entry
// names none). Kept per thread for the file and journal folder as they are,
// since the scan and the batches ask for it at every folder level.
struct RecoveredKey {
    // A file that cannot be looked at leaves these at zero. When the list or the journal folder
    // changes, the key no longer matches and the names are gathered again.
    std::uint64_t dev = 0, ino = 0, size = 0;
    platform::TimeSpec modified, journal_modified;
    std::string journal;
    bool operator==(const RecoveredKey&) const = default;
};

// Collects what it can: a journal folder that cannot be listed gives no names, and a batch that
// cannot be read is passed over. Names that differ only in case are kept once, in the spelling met
// first.
std::vector<std::string> archive_folders_named_in_moves(const std::string& journal) {
    std::vector<std::string> names;
    auto batches = list_plain_subfolders(journal);
    if (!batches) return names;
    for (const std::string& batch : *batches) {
        auto entries = journal_read_moves(batch);
        if (!entries) continue;  // its own damage is told where the batch is used
        for (const JournalEntry& e : *entries) {
            const std::string name = e.archive_folder.value_or(std::string(kBuiltInArchiveFolderName));
            // The check returns a problem, so a value here means a name that cannot be used.
            if (check_new_item_name(name)) continue;
            const bool known = std::any_of(names.begin(), names.end(),
                                           [&](const std::string& n) { return names_equal_ignore_case(n, name); });
            if (!known) names.push_back(name);
        }
    }
    return names;
}

std::vector<std::string> recovered_archive_folders(const std::string& journal, const std::string& file) {
    // One cache for each thread, so no lock is needed; the price is that each thread gathers the
    // names once for itself.
    thread_local std::vector<std::pair<RecoveredKey, std::vector<std::string>>> kept;
    RecoveredKey key;
    key.journal = journal;
    if (auto m = platform::stat_path(file, platform::Follow::No)) {
        key.dev = m->dev;
        key.ino = m->ino;
        key.size = m->size;
        key.modified = m->modified;
    }
    // A new batch folder changes the journal folder's time.
    if (auto j = platform::stat_path(journal, platform::Follow::No)) key.journal_modified = j->modified;
    for (const auto& [k, names] : kept) {
        if (k == key) return names;
    }
    std::vector<std::string> names = archive_folders_named_in_moves(journal);
    // Holds at most eight entries; the one added first goes, however recently it was used.
    if (kept.size() >= 8) kept.erase(kept.begin());
    kept.emplace_back(key, names);
    return names;
}

Error not_plain_chain() { return invalid_data(msg("Expected a directory without links")); }

}  // namespace

std::string journal_moves_json(const std::vector<JournalEntry>& entries) {
    OrderedJson list = OrderedJson::array();
    for (const JournalEntry& e : entries) {
        OrderedJson object = OrderedJson::object();
        put_path(object, "Source", e.source);
        put_path(object, "Destination", e.destination);
        put_path(object, "Keeper", e.keeper);
        object["Hash"] = to_valid_utf8(e.hash);
        if (e.archive_folder) put_path(object, "ArchiveFolder", *e.archive_folder);
        list.push_back(std::move(object));
    }
    // The strict handler throws on invalid UTF-8. That does not come up here, because each string
    // was made valid or escaped before it went into the object.
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

// All or nothing: one bad entry refuses the whole text and the entries read before it are dropped.
// An empty array gives an empty list.
Result<std::vector<JournalEntry>> journal_moves_from_json(std::string_view text) {
    // Entries are taken out as the reader completes them, so that only the
    // list of entries is held, never the text's whole tree, and the reader
    // stops at the first bad entry or past the limit.
    std::vector<JournalEntry> out;
    // The JSON reader keeps the last of two equal keys; a journal that names
    // a key twice is damaged and is refused rather than half believed.
    std::vector<std::set<std::string>> keys_of_open_objects;
    // Number of brackets open. For [{"Source":"a"}] it goes 1, 2 and, at the closing brace, back
    // to 1, which marks a finished element of the top array.
    int level = 0;
    bool top_is_array = false;
    const auto take = [&](const nlohmann::json& element) {
        auto e = entry_from_json(element);
        if (!e) throw StopReading{e.error()};
        // Tested before the entry is added, so exactly kMovesEntryLimit entries pass and the next
        // one stops the reading.
        if (out.size() >= kMovesEntryLimit)
            throw StopReading{Error(ErrorKind::FileTooLarge, msg("more than {} entries", kMovesEntryLimit))};
        out.push_back(std::move(*e));
    };
    const nlohmann::json::parser_callback_t watch = [&](int, nlohmann::json::parse_event_t event,
                                                        nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                // Only the outermost bracket decides. A bare string or number at the top leaves
                // the flag false and is refused after the parse.
                if (level == 0) top_is_array = event == Event::array_start;
                ++level;
                // Each open object has its own set, so the same key at two depths is no duplicate.
                if (event == Event::object_start) keys_of_open_objects.emplace_back();
                return true;
            case Event::key:
                if (!keys_of_open_objects.empty() && !keys_of_open_objects.back().insert(parsed.get<std::string>()).second)
                    throw StopReading{invalid_data(msg("duplicate field `{}`", parsed.get<std::string>()))};
                return true;
            case Event::object_end:
            case Event::array_end:
                --level;
                if (event == Event::object_end && !keys_of_open_objects.empty()) keys_of_open_objects.pop_back();
                if (level == 1 && top_is_array) {
                    take(parsed);
                    // Returning false makes the parser drop the element from its tree, so the
                    // entries are not held twice.
                    return false;
                }
                // Parts of an entry have to stay in the tree, because take needs the entry whole
                // at its closing bracket.
                return true;
            case Event::value:
                if (level == 1 && top_is_array) {
                    take(parsed);
                    return false;
                }
                return true;
        }
        return true;
    };
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text, watch);
    } catch (const StopReading& stop) {
        return stop.error;
    } catch (const nlohmann::json::exception& e) {
        return invalid_data(Message::outside(e.what()));
    }
    // The array is empty by now, as its elements were taken out; only its kind is tested.
    if (!top_is_array || !value.is_array()) return invalid_data(msg("invalid type, expected a sequence"));
    return out;
}

// No journal folder, a plain file in its place or no list file means that no archives are
// recorded. A list that is too large or malformed gives recovered names together with the damage.
// A linked journal folder and other read failures are errors, because then nothing can be said
// about the archives.
Result<ArchiveFolderList> journal_read_archive_folders(const std::string& root) {
    const std::string journal = path_join(root, kJournalFolderName);
    auto meta = platform::stat_path(journal, platform::Follow::No);
    if (!meta) {
        if (meta.error().kind == ErrorKind::NotFound) return ArchiveFolderList{};
        return meta.error();
    }
    if (meta->is_link()) return invalid_data(msg("Linked journal folder"));
    if (!meta->is_dir()) return ArchiveFolderList{};
    const std::string file = path_join(journal, kArchiveFoldersFileName);
    if (auto s = check_local_media_path(file); !s) return std::move(s).take_error();
    auto text = read_journal_file(file, kArchiveFoldersFileLimit);
    if (!text) {
        if (text.error().kind == ErrorKind::NotFound) return ArchiveFolderList{};
        // A file over the limit falls through and is treated as damage below.
        if (text.error().kind != ErrorKind::FileTooLarge) return text.error();
    }
    // Damage of the list must not stop the scan or the batches of the root:
    // the names come from the journals instead.
    const auto damaged = [&](Message detail) -> Result<ArchiveFolderList> {
        return ArchiveFolderList{recovered_archive_folders(journal, file),
                                 JournalDamage{JournalDamageKind::ArchiveListDamaged, file, std::move(detail)}};
    };
    if (!text) return damaged(text.error().message);
    auto json = parse_json_file(file, *text);
    if (!json) return damaged(json.error().message);
    if (!json->is_array()) return damaged(msg("invalid type, expected a sequence"));
    ArchiveFolderList list;
    for (const auto& item : *json) {
        if (!item.is_string()) return damaged(msg("invalid type, expected a string"));
        list.names.push_back(item.get<std::string>());
    }
    // The list is believed whole or not at all: one unusable name sends the caller to the
    // recovered names.
    for (const std::string& name : list.names) {
        if (auto problem = check_new_item_name(name)) return damaged(msg("{}: {}", to_valid_utf8(name), *problem));
    }
    return list;
}

// Returns the damage when the list was left alone, and nothing when the name is recorded, be it
// now or before. The list is read by way of root and written to journal_folder, so the two must
// belong together. Reading, adding and writing are separate steps, so two callers at once could
// lose a name; hold the journal lock around them.
Result<std::optional<JournalDamage>> journal_record_archive_folder(const std::string& root,
                                                                   const std::string& journal_folder,
                                                                   const std::string& name) {
    auto list = journal_read_archive_folders(root);
    if (!list) return list.error();
    // A damaged list is not overwritten: the user may want to look at it,
    // and the batch's own journal records the name it uses.
    if (list->damage) return list->damage;
    for (const std::string& n : list->names) {
        if (names_equal_ignore_case(n, name)) return std::optional<JournalDamage>();
    }
    list->names.push_back(name);
    // Bytes that are not UTF-8 are replaced in the text, as dump would otherwise throw on them.
    const std::string text =
        nlohmann::json(list->names).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (Status s = platform::safe_write_bytes(path_join(journal_folder, kArchiveFoldersFileName),
                                              platform::SafeWriteOptions::archive_folders(), text);
        !s)
        return std::move(s).take_error();
    return std::optional<JournalDamage>();
}

// A missing moves.json reads as an empty batch and not as an error, since a batch folder exists
// before its journal is written.
Result<std::vector<JournalEntry>> journal_read_moves(const std::string& batch_folder) {
    const std::string file = path_join(batch_folder, kMovesFileName);
    if (auto s = check_local_media_path(file); !s) return std::move(s).take_error();
    auto text = read_journal_file(file, kMovesFileLimit);
    if (!text) {
        if (text.error().kind == ErrorKind::NotFound) return std::vector<JournalEntry>{};
        return text.error();
    }
    auto entries = journal_moves_from_json(*text);
    if (!entries) {
        // Narrows the errors of the text to two kinds, so that journal_moves_damage can tell a
        // file that is too large from a damaged one. Failures to open or read the file keep their
        // own kind.
        const ErrorKind kind =
            entries.error().kind == ErrorKind::FileTooLarge ? ErrorKind::FileTooLarge : ErrorKind::InvalidData;
        return Error(kind, msg("{}: {}", to_valid_utf8(file), entries.error().message));
    }
    return entries;
}

JournalDamage journal_moves_damage(const std::string& batch_folder, const Error& e) {
    // The default covers the remaining kinds, such as a refused permission; the two tests below
    // replace it where the kind says more.
    JournalDamageKind kind = JournalDamageKind::MovesUnreadable;
    if (e.kind == ErrorKind::FileTooLarge) kind = JournalDamageKind::MovesTooLarge;
    if (e.kind == ErrorKind::InvalidData) kind = JournalDamageKind::MovesDamaged;
    return JournalDamage{kind, path_join(batch_folder, kMovesFileName), e.message};
}

// Cuts the entries into runs that each fit one moves.json, keeping their order. No entries give no
// runs.
std::vector<std::vector<JournalEntry>> journal_split_for_batches(std::vector<JournalEntry> entries) {
    std::vector<std::vector<JournalEntry>> runs;
    std::uint64_t bytes = 0;
    for (JournalEntry& e : entries) {
        // Each entry's own text, its comma and the brackets: the run's file
        // stays within the limit whatever the paths' lengths.
        const std::uint64_t size = journal_moves_json({e}).size();
        // The test for no runs has to come first, because back() on an empty vector is undefined.
        if (runs.empty() || runs.back().size() >= kMovesEntryLimit || bytes + size > kMovesFileLimit) {
            runs.emplace_back();
            bytes = 2;
        }
        // The measured size holds two brackets; one byte is kept for the comma. Two entries of 100
        // bytes measure 102 each, and the count goes 2, 103, 204 while the file takes 203, so it
        // errs on the large side.
        bytes += size - 1;
        runs.back().push_back(std::move(e));
    }
    return runs;
}

// Writes the whole list, so a caller that changes one entry has to pass the others as well.
Status journal_write_moves(const std::string& batch_folder, const std::vector<JournalEntry>& entries, bool replace) {
    return platform::safe_write_bytes(path_join(batch_folder, kMovesFileName),
                                      platform::SafeWriteOptions::move_journal(replace), journal_moves_json(entries));
}

// Opens each component relative to its parent's descriptor and keeps them all. For /a/b the chain
// holds /, /a and /a/b. A link at any step makes the open fail, and renaming a folder later does
// not redirect work done relative to the last descriptor.
Result<FolderChainHold> hold_folder_chain(const std::string& folder, bool create) {
    if (auto s = check_plain_file_path(folder); !s) return std::move(s).take_error();
    FolderChainHold hold;
    hold.path_ = folder;
    // O_PATH is enough as a starting point for openat and needs no read permission on the folder
    // itself.
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return platform::error_from_errno(errno);
    hold.chain_.emplace_back(root);
    for (const auto& c : parse_path(folder).components) {
        const std::string name(c.text);
        const int parent = hold.chain_.back().get();
        int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            // EEXIST is no failure: someone else made the entry between the two calls, and the
            // second open decides whether it is a plain folder.
            if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return platform::error_from_errno(errno);
            fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            // With these flags a link or a plain file in place of a folder gives one of these two
            // codes.
            if (errno == ELOOP || errno == ENOTDIR) return not_plain_chain();
            return platform::error_from_errno(errno);
        }
        hold.chain_.emplace_back(fd);
    }
    return hold;
}

// Creates the journal folder if needed and does not wait: when another holder has the lock, the
// call fails at once. The lock belongs to the open file and not to the process, so a second call
// in the same process is refused too. It lasts until the descriptor in the returned JournalLock is
// closed, so keep that object for the whole batch.
Result<JournalLock> journal_lock(const std::string& journal_folder) {
    if (auto s = check_local_media_path(journal_folder); !s) return std::move(s).take_error();
    auto chain = hold_folder_chain(journal_folder, true);
    if (!chain) return chain.error();
    // Opened relative to the held folder, so the path is not walked a second time. O_NONBLOCK
    // keeps the open from waiting on a special file, which the test for a regular file then
    // refuses.
    const int fd = ::openat(chain->fd(), std::string(kBatchLockFileName).c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // ELOOP means a link under the lock's name, EISDIR a folder.
        if (errno == ELOOP || errno == EISDIR) return invalid_data(msg("Invalid journal lock"));
        return platform::error_from_errno(errno);
    }
    platform::Fd lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return platform::error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return invalid_data(msg("Invalid journal lock"));
    // The zeroed fields matter: start 0 and length 0 cover the whole file whatever its size, and
    // this kind of lock requires l_pid to be 0.
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) return platform::error_from_errno(errno);
    return JournalLock{std::move(*chain), std::move(lock)};
}

Result<std::vector<std::string>> list_plain_subfolders(const std::string& folder) {
    if (auto s = check_local_media_path(folder); !s) return std::move(s).take_error();
    auto entries = platform::list_dir(folder);
    if (!entries) return entries.error();
    std::vector<std::string> out;
    for (const auto& e : *entries) {
        const std::string path = path_join(folder, e.name);
        // The listing may bring the metadata along; a stat is made only where it did not. One
        // failed stat fails the whole call, so that no folder is left out unnoticed.
        auto meta = e.meta ? Result<platform::FileMetadata>(*e.meta) : platform::stat_path(path);
        if (!meta) return meta.error();
        if (meta->is_dir() && !meta->is_link()) out.push_back(path);
    }
    return out;
}

// Looks at the text alone and asks the file system nothing, so links are not noticed here.
Status check_plain_file_path(std::string_view path) {
    const ParsedPath p = parse_path(path);
    bool traversal = !p.posix || !p.has_root;
    // A ".." would defeat the prefix test in journal_check_inside: /a/b/../x starts with /a/b but
    // lies in /a.
    for (const auto& c : p.components) traversal = traversal || c.text == "..";
    if (traversal) return invalid_data(msg("Expected an absolute file path without traversal or alternate streams"));
    return {};
}

// The folder itself does not count as inside. Only path is checked for "..", so folder must
// already be a plain path.
Status journal_check_inside(std::string_view path, std::string_view folder) {
    if (auto s = check_plain_file_path(path); !s) return s;
    if (paths_equal(path, folder) || !path_starts_with(path, folder))
        return invalid_data(msg("Path is outside the expected folder"));
    return {};
}

// The name starts with the UTC time in digits of fixed width, so names sort by creation time as
// far as the clock runs forward. The random tail separates batches made at the same moment.
Result<std::string> journal_new_batch_folder(const std::string& journal_folder) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto now = std::chrono::system_clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        const std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
        std::tm utc{};
        ::gmtime_r(&secs, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
        // Padded to nine digits: 42 nanoseconds past the second are written as 000000042, without
        // which the names would not sort by time.
        std::string name = fmt::format("{}-{:09}-", stamp, ns % 1000000000);
        for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % kLetters.size()]);
        const std::string path = path_join(journal_folder, name);
        // Creating the folder is itself the test for a free name, so two processes cannot both get
        // it. A taken name leads to another try, any other failure ends the search.
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        if (errno != EEXIST) return platform::error_from_errno(errno);
    }
    return platform::error_from_errno(EEXIST);
}

// Climbs from the folder to the top and asks at each level whether the parent's journal lists this
// name as an archive. For /p/Old/x it looks for x in the list of /p/Old, then for Old in that of
// /p, then for p in that of /. A list that cannot be read stops the climb with its error, since
// the answer would be unknown.
Status check_outside_archives(const std::string& folder) {
    const Error excluded = invalid_data(msg("The duplicates archive and journal are excluded"));
    std::string level = folder;
    for (;;) {
        const auto name = path_file_name(level);
        const auto parent = path_parent(level);
        // The top has no name or parent: no level was excluded.
        if (!name || !parent) return {};
        if (is_duplicates_reserved_name(*name)) return excluded;
        auto names = journal_read_archive_folders(std::string(*parent));
        if (!names) return names.error();
        for (const std::string& n : names->names) {
            if (names_equal_ignore_case(n, *name)) return excluded;
        }
        level = std::string(*parent);
    }
}

}  // namespace varnwick
