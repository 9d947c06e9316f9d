#pragma once
// One listed item of a folder, the record it is made from, its category and
// type text, and the single order by which every entry list is sorted.
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared_text.hpp"

namespace varnwick {

enum class Language : std::uint8_t;

// A Windows file time: signed 100-nanosecond ticks since 1601-01-01 00:00 UTC.
using FileTime = std::int64_t;
using OptFileTime = std::optional<FileTime>;

// Ticks between 1601-01-01 and the Unix epoch.
inline constexpr FileTime kUnixEpochFileTime = 116444736000000000;

// From Unix seconds and nanoseconds (as statx reports them); saturates at the ends.
FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds = 0);

struct UnixTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;  // 0..999'999'900, rounded down to whole ticks
};
// Floors towards the past, so times before 1970 keep a non-negative fraction.
UnixTime unix_time_from_file_time(FileTime time);

// Windows file attribute bits that the attribute letters show.
namespace attr {
inline constexpr std::uint32_t kReadOnly = 0x1;
inline constexpr std::uint32_t kHidden = 0x2;
inline constexpr std::uint32_t kSystem = 0x4;
inline constexpr std::uint32_t kDirectory = 0x10;
inline constexpr std::uint32_t kArchive = 0x20;
inline constexpr std::uint32_t kReparsePoint = 0x400;
inline constexpr std::uint32_t kCompressed = 0x800;
inline constexpr std::uint32_t kEncrypted = 0x4000;
}  // namespace attr

// The letters R H S A D L C E for the bits set, always in that order.
std::string attribute_letters(std::uint32_t attributes);

enum class FileCategory : std::uint8_t {
    None = 0,
    Document = 1,
    Image = 2,
    Video = 3,
    Audio = 4,
    Archive = 5,
    Code = 6,
    Executable = 7,
    Other = 8,
};

// The same values and order as the columns of a file pane.
enum class SortKey : std::uint8_t {
    Name = 0,
    Modified = 1,
    Size = 2,
    Type = 3,
    Created = 4,
    Accessed = 5,
    Extension = 6,
    Attributes = 7,
};

// What a provider knows of one item before it becomes a FileEntry.
struct EntryInfo {
    std::optional<std::string> attributes;
    std::uint64_t size = 0;
    OptFileTime modified;
    OptFileTime created;
    OptFileTime accessed;
    bool is_dir = false;
    bool hidden = false;

    bool operator==(const EntryInfo&) const = default;
};

struct FileEntry {
    std::string name;       // shown text, UTF-8
    std::string name_key;   // full Unicode lower case of `name`
    std::string os_name;    // full location as raw bytes: how the item is reached and selected
    std::string extension;  // ASCII-lowered text after the last dot, or empty
    std::optional<std::string> attributes;
    SharedText type_text;  // never null
    std::uint64_t size = 0;
    OptFileTime modified;
    OptFileTime created;
    OptFileTime accessed;
    bool is_dir = false;
    bool is_parent = false;
    bool is_link = false;  // a link on a remote server; set by remote listings only
    bool not_selectable = false;
    bool hidden = false;
    FileCategory category = FileCategory::None;

    const std::string& type() const { return *type_text; }
};

// The constructor for every listed item. `name_for_extension` is the item's own
// file name (equal to `name` in a folder listing, the last component in a path list).
// The type text reads in English: the listing for a panel words the types in
// the interface language (word_entry_types), so that providers need not know it.
FileEntry entry_from_info(std::string name, std::string_view name_for_extension, std::string os_name, EntryInfo info);
// True when entry_from_info(name, name, os_name, info) would make `e` again
// for the name and os_name `e` has (in the language `e` was made in): `info`
// shows exactly as `e` does.
bool entry_shows_info(const FileEntry& e, const EntryInfo& info);
// A drive of This PC, typed "Local Disk" in English like entry_from_info (also
// the shares of an SMB server, which then change the type text).
FileEntry drive_entry(std::string name, std::string root, std::uint64_t size);
// The ".." entry leading to `parent`.
FileEntry parent_entry(std::string parent);

// An item's own metadata in Windows terms, as the platform layer reads it
// without following links.
struct ItemMetadata {
    std::uint32_t attributes = 0;  // attr:: bits; a symbolic link carries kReparsePoint
    bool name_surrogate = false;   // a reparse point that names another item (symbolic link, junction)
    std::uint64_t size = 0;
    OptFileTime modified;
    OptFileTime created;
    OptFileTime accessed;
};

// True when the item is a link whose target must be read before calling
// entry_info_from_metadata.
inline bool metadata_is_link(const ItemMetadata& own) {
    return (own.attributes & attr::kReparsePoint) != 0 && own.name_surrogate;
}

// A local item's EntryInfo. How to call it: read `own` without following links;
// when metadata_is_link(own), read the item again following the link and pass
// that as `target`, or nothing when the target cannot be read (the item then
// shows as a file with its own size and times). Without a link pass nothing.
EntryInfo entry_info_from_metadata(std::string_view name, const ItemMetadata& own,
                                   const std::optional<ItemMetadata>& target);

// Extension of a file name as entries take it: after the last dot, ASCII-lowered;
// empty without a dot, when the only dot is the first character, or after a final dot.
std::string extension_of_name(std::string_view name);
FileCategory category_of_extension(std::string_view lower_extension);
FileCategory category_of_name(std::string_view name);

// The Type column text in a language, interned.
SharedText entry_type_text(std::string_view extension, FileCategory category, bool is_dir, Language language);

// Gives entries made by entry_from_info and drive_entry the type texts of
// `language`, and a type a provider set in English from the catalogue ("Network
// Share"); other words stay as they are. The Type column sorts by these texts,
// so they are worded once per listing rather than each time they are drawn.
void word_entry_types(std::span<FileEntry> entries, Language language);
// The English type of a disk-image member whose blocks lie past the image's
// end ("C64 PRG · unavailable"), which word_entry_types words like the rest.
std::string unavailable_c64_type_text(std::string_view c64_type);

// The one order of entry lists: ".." first, then folders, then by key; ties by
// name_key; a descending sort reverses all but the first two rules.
std::weak_ordering entry_compare(const FileEntry& a, const FileEntry& b, SortKey key, bool ascending);

// A strict-weak "less" for std::stable_sort.
struct EntryLess {
    SortKey key = SortKey::Name;
    bool ascending = true;
    bool operator()(const FileEntry& a, const FileEntry& b) const { return entry_compare(a, b, key, ascending) < 0; }
};

// Runs every task, possibly several at the same time, and returns when all
// of them are done.
using RunTasks = std::function<void(std::vector<std::function<void()>>&)>;

// The positions of `entries` in the order of a stable sort with entry_compare:
// equal entries keep the order the provider delivered them in. The entries
// themselves never move; the sort runs on small packed keys and only reads
// an entry again where the first sixteen bytes of two names agree. A long
// list is sorted in parts through `run_tasks` when one is given.
std::vector<std::uint32_t> entry_order(const std::vector<FileEntry>& entries, SortKey key, bool ascending,
                                       const RunTasks& run_tasks = {});
// The same for entries held by address.
std::vector<std::uint32_t> entry_order(const std::vector<const FileEntry*>& entries, SortKey key, bool ascending,
                                       const RunTasks& run_tasks = {});

}  // namespace varnwick
