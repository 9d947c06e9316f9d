/*
 * Turns raw file facts into the rows of a listing, converts their times, words their types and
 * sorts them. Metadata becomes an EntryInfo, entry_from_info makes a FileEntry of it with English
 * type texts, and word_entry_types later swaps those for another language. Two orderings stand
 * side by side: entry_compare judges a pair of entries directly, while entry_order packs each
 * entry into a small SortItem, sorts those, possibly in parts at the same time, and returns
 * positions. Both must rank entries alike, so a change to one belongs in the other too.
 */
#include "domain/file_entry.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "domain/language.hpp"
#include "domain/text_catalogue.hpp"
#include "domain/text_format.hpp"
#include "domain/text_key.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

// File times count units of 100 nanoseconds, so a second is 10,000,000 of them and a nanosecond
// remainder below 100 is dropped: 250 ns adds 2 units. A time out of range is clamped to the
// nearest end instead of wrapping round to a plausible but wrong date.
FileTime file_time_from_unix(std::int64_t seconds, std::uint32_t nanoseconds) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    std::int64_t ticks = 0;
    // The builtin returns true when the product does not fit. Signed overflow by plain
    // multiplication would be undefined, so it must be caught here and not checked afterwards.
    if (__builtin_mul_overflow(seconds, std::int64_t{10'000'000}, &ticks)) {
        return seconds < 0 ? kMin : kMax;
    }
    std::int64_t result = 0;
    if (__builtin_add_overflow(ticks, kUnixEpochFileTime + std::int64_t{nanoseconds / 100}, &result)) {
        return seconds < 0 ? kMin : kMax;
    }
    return result;
}

// The inverse of file_time_from_unix for times that were not clamped, to a precision of 100 ns.
UnixTime unix_time_from_file_time(FileTime time) {
    // Split before subtracting the epoch so that no value can overflow.
    std::int64_t secs = time / 10'000'000;
    // C++ division rounds towards zero, which leaves a negative remainder for negative times. The
    // correction rounds down instead, so the nanoseconds are never negative: -1 gives 0 and -1,
    // then becomes second -1 with 9,999,999 units, or 999,999,900 ns, before the epoch is taken
    // off.
    std::int64_t rest = time % 10'000'000;
    if (rest < 0) {
        rest += 10'000'000;
        --secs;
    }
    // The division drops any fraction, so this holds only while the epoch constant is a whole
    // number of seconds.
    constexpr std::int64_t kEpochSeconds = kUnixEpochFileTime / 10'000'000;
    return UnixTime{secs - kEpochSeconds, static_cast<std::uint32_t>(rest * 100)};
}

// The order of the tests fixes the order of the letters: hidden and directory always give "HD".
// Sorting by attributes and entry_shows_info both compare these strings as text, so reordering the
// lines changes the sort and makes entries with older strings look changed.
std::string attribute_letters(std::uint32_t a) {
    std::string out;
    if (a & attr::kReadOnly) out += 'R';
    if (a & attr::kHidden) out += 'H';
    if (a & attr::kSystem) out += 'S';
    if (a & attr::kArchive) out += 'A';
    if (a & attr::kDirectory) out += 'D';
    if (a & attr::kReparsePoint) out += 'L';
    if (a & attr::kCompressed) out += 'C';
    if (a & attr::kEncrypted) out += 'E';
    return out;
}

namespace {

// One extension and the category it stands for, matched by exact text.
struct CategoryRow {
    std::string_view extension;
    FileCategory category;
};

// Extensions must be lower case and without the dot, because category_of_extension compares them
// as they are. They must also stay under six bytes, since longer ones are rejected before the
// table is read; a longer row needs that limit raised as well.
constexpr std::array kCategories = std::to_array<CategoryRow>({
    {"txt", FileCategory::Document},   {"pdf", FileCategory::Document},   {"doc", FileCategory::Document},
    {"xls", FileCategory::Document},   {"ppt", FileCategory::Document},   {"odt", FileCategory::Document},
    {"ods", FileCategory::Document},   {"odp", FileCategory::Document},   {"rtf", FileCategory::Document},
    {"csv", FileCategory::Document},   {"log", FileCategory::Document},   {"md", FileCategory::Document},
    {"docx", FileCategory::Document},  {"xlsx", FileCategory::Document},  {"pptx", FileCategory::Document},
    {"epub", FileCategory::Document},  {"djvu", FileCategory::Document},  {"png", FileCategory::Image},
    {"jpg", FileCategory::Image},      {"gif", FileCategory::Image},      {"bmp", FileCategory::Image},
    {"svg", FileCategory::Image},      {"ico", FileCategory::Image},      {"tif", FileCategory::Image},
    {"psd", FileCategory::Image},      {"raw", FileCategory::Image},      {"hif", FileCategory::Image},
    {"ai", FileCategory::Image},       {"heic", FileCategory::Image},     {"heif", FileCategory::Image},
    {"jpeg", FileCategory::Image},     {"webp", FileCategory::Image},     {"tiff", FileCategory::Image},
    {"avif", FileCategory::Image},     {"mp4", FileCategory::Video},      {"mkv", FileCategory::Video},
    {"avi", FileCategory::Video},      {"mov", FileCategory::Video},      {"wmv", FileCategory::Video},
    {"flv", FileCategory::Video},      {"m4v", FileCategory::Video},      {"mpg", FileCategory::Video},
    {"webm", FileCategory::Video},     {"mpeg", FileCategory::Video},     {"mp3", FileCategory::Audio},
    {"wav", FileCategory::Audio},      {"ogg", FileCategory::Audio},      {"m4a", FileCategory::Audio},
    {"aac", FileCategory::Audio},      {"wma", FileCategory::Audio},      {"mid", FileCategory::Audio},
    {"flac", FileCategory::Audio},     {"opus", FileCategory::Audio},     {"zip", FileCategory::Archive},
    {"rar", FileCategory::Archive},    {"tar", FileCategory::Archive},    {"bz2", FileCategory::Archive},
    {"iso", FileCategory::Archive},    {"cab", FileCategory::Archive},    {"zst", FileCategory::Archive},
    {"tgz", FileCategory::Archive},    {"7z", FileCategory::Archive},     {"gz", FileCategory::Archive},
    {"xz", FileCategory::Archive},     {"c", FileCategory::Code},         {"h", FileCategory::Code},
    {"rs", FileCategory::Code},        {"py", FileCategory::Code},        {"js", FileCategory::Code},
    {"ts", FileCategory::Code},        {"cs", FileCategory::Code},        {"go", FileCategory::Code},
    {"sh", FileCategory::Code},        {"kt", FileCategory::Code},        {"rb", FileCategory::Code},
    {"tsx", FileCategory::Code},       {"jsx", FileCategory::Code},       {"cpp", FileCategory::Code},
    {"hpp", FileCategory::Code},       {"htm", FileCategory::Code},       {"css", FileCategory::Code},
    {"yml", FileCategory::Code},       {"xml", FileCategory::Code},       {"ps1", FileCategory::Code},
    {"bat", FileCategory::Code},       {"cmd", FileCategory::Code},       {"lua", FileCategory::Code},
    {"sql", FileCategory::Code},       {"ini", FileCategory::Code},       {"cfg", FileCategory::Code},
    {"vue", FileCategory::Code},       {"php", FileCategory::Code},       {"java", FileCategory::Code},
    {"html", FileCategory::Code},      {"scss", FileCategory::Code},      {"json", FileCategory::Code},
    {"toml", FileCategory::Code},      {"yaml", FileCategory::Code},      {"lock", FileCategory::Code},
    {"swift", FileCategory::Code},     {"exe", FileCategory::Executable}, {"msi", FileCategory::Executable},
    {"dll", FileCategory::Executable}, {"app", FileCategory::Executable}, {"dmg", FileCategory::Executable},
    {"deb", FileCategory::Executable}, {"rpm", FileCategory::Executable}, {"apk", FileCategory::Executable},
    {"com", FileCategory::Executable}, {"sys", FileCategory::Executable},
});

// Drives get the English text of this key, and word_entry_types later finds the translation by
// that text.
constexpr TextKey kLocalDisk = text_key("Local Disk");

// An extension whose type has a fixed name of its own, not one built from the extension.
struct TypeRow {
    std::string_view extension;
    TextKey name;
};

// Searched before the category patterns, so a row here wins: "exe" reads "Application", not "EXE
// File". Several extensions may share a name, and sorting by type then groups them together.
constexpr std::array kExactTypes = std::to_array<TypeRow>({
    {"md", text_key("Markdown")},       {"rs", text_key("Rust Source Code")}, {"pdf", text_key("PDF Document")},
    {"txt", text_key("Text Document")}, {"log", text_key("Log File")},        {"doc", text_key("Word Document")},
    {"odt", text_key("Word Document")}, {"rtf", text_key("Word Document")},   {"docx", text_key("Word Document")},
    {"xls", text_key("Spreadsheet")},   {"ods", text_key("Spreadsheet")},     {"csv", text_key("Spreadsheet")},
    {"xlsx", text_key("Spreadsheet")},  {"ppt", text_key("Presentation")},    {"odp", text_key("Presentation")},
    {"pptx", text_key("Presentation")}, {"exe", text_key("Application")},     {"app", text_key("Application")},
    {"com", text_key("Application")},   {"dll", text_key("System File")},     {"sys", text_key("System File")},
    {"msi", text_key("Installer")},     {"lnk", text_key("Shortcut")},
});

// Gives a view into the caller's text, valid only as long as that text. A leading dot does not
// start an extension, so ".profile" has none; "a.tar.gz" gives "gz", and a name ending in a dot
// gives an empty view.
std::string_view extension_view(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

// An absent value sorts before a present one, because false is less than true, and two absent
// values are equal. The values are read only when both exist.
template <class T>
std::weak_ordering compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
    if (!a || !b) return static_cast<bool>(a) <=> static_cast<bool>(b);
    return *a <=> *b;
}

// Yields an ordering for two texts so that they can be mixed with the comparisons of numbers and
// times.
std::weak_ordering bytes(std::string_view a, std::string_view b) {
    // char_traits<char> compares as unsigned bytes, which is the UTF-8 order.
    const int c = a.compare(b);
    return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

// Comparing zero with an ordering swaps less and greater and leaves equivalent alone.
std::weak_ordering reverse(std::weak_ordering o) { return 0 <=> o; }

}  // namespace

// Lower-cased so that "PHOTO.JPG" finds the "jpg" row; the tables hold lower case only.
std::string extension_of_name(std::string_view name) { return ascii_lower(extension_view(name)); }

// Expects what extension_of_name returns, lower case and without a dot; "JPG" would come out as
// Other. The length test spares long extensions the walk through the table.
FileCategory category_of_extension(std::string_view ext) {
    if (ext.empty() || ext.size() >= 6) return FileCategory::Other;
    for (const auto& row : kCategories) {
        if (row.extension == ext) return row.category;
    }
    return FileCategory::Other;
}

FileCategory category_of_name(std::string_view name) { return category_of_extension(extension_of_name(name)); }

// The rules go from the most specific to the most general: folder, no extension, exact name, then
// a pattern chosen by category with the extension in capitals. For "png" in English the last step
// gives "PNG Image". The extension is expected in lower case, as the exact rows are.
SharedText entry_type_text(std::string_view extension, FileCategory category, bool is_dir, Language language) {
    const auto words = [language](const TextKey& key) { return shared_text(catalogue_text(language, key)); };
    if (is_dir) return words(text_key("File folder"));
    if (extension.empty()) return words(text_key("File"));
    for (const auto& row : kExactTypes) {
        if (row.extension == extension) return words(row.name);
    }
    // Formatted here rather than through a message: every listed file takes
    // this path when its listing is made.
    const auto kind = [language, upper = ascii_upper(extension)](const TextKey& pattern) {
        // The pattern comes from the catalogue at run time, so its placeholders cannot be checked
        // when compiling. A translation that fmt rejects falls back to the English pattern, and a
        // listing is still made.
        try {
            return shared_text(fmt::format(fmt::runtime(catalogue_text(language, pattern)), upper));
        } catch (const fmt::format_error&) {
            return shared_text(fmt::format(fmt::runtime(pattern.text), upper));
        }
    };
    switch (category) {
        case FileCategory::Image:
            return kind(text_key("{} Image"));
        case FileCategory::Video:
            return kind(text_key("{} Video"));
        case FileCategory::Audio:
            return kind(text_key("{} Audio"));
        case FileCategory::Archive:
            return kind(text_key("{} Archive"));
        case FileCategory::Code:
            return kind(text_key("{} Source Code"));
        // Documents and executables without an exact row land here along with unknown extensions:
        // "epub" reads "EPUB File" and "deb" reads "DEB File".
        default:
            return kind(text_key("{} File"));
    }
}

namespace {

// Shared by the function that writes this text and the one that recognises it again, so the two
// cannot drift apart. The pattern must keep its single {} because both sides of it are cut out by
// position.
constexpr TextKey kUnavailableC64Type = text_key("C64 {} · unavailable");

// A type a provider made in English from a pattern of the catalogue with one
// word of its own, in `language`; nothing when `english` fits no such pattern.
std::optional<std::string> worded_by_pattern(std::string_view english, Language language) {
    const std::string_view pattern = kUnavailableC64Type.text;
    const std::size_t at = pattern.find("{}");
    const std::string_view head = pattern.substr(0, at), tail = pattern.substr(at + 2);
    // The length test comes first because head and tail could otherwise overlap in a short text,
    // and the subtraction below would wrap. With head "C64 " and tail " · unavailable", the text
    // "C64 PRG · unavailable" leaves the word "PRG".
    if (english.size() < head.size() + tail.size() || !english.starts_with(head) || !english.ends_with(tail))
        return std::nullopt;
    std::string word(english.substr(head.size(), english.size() - head.size() - tail.size()));
    return text_format::format(catalogue_text(language, kUnavailableC64Type), pattern, word);
}

}  // namespace

// Always English, like the other type texts a listing starts with; word_entry_types puts it into
// the user's language through worded_by_pattern.
std::string unavailable_c64_type_text(std::string_view c64_type) {
    const std::string_view pattern = kUnavailableC64Type.text;
    return text_format::format(pattern, pattern, c64_type);
}

// Expects entries whose types are still in English, which is why English itself needs no work.
// Every entry must have a type text, since it is read through the pointer.
void word_entry_types(std::span<FileEntry> entries, Language language) {
    if (language == Language::English) return;
    // Entries share their interned type texts: each is worded once.
    std::unordered_map<const std::string*, SharedText> worded;
    for (FileEntry& e : entries) {
        // The key is the address of the text, not its content, so entries that share a text cost
        // one lookup each and only the first of them pays for the wording.
        auto [at, added] = worded.try_emplace(e.type_text.get());
        if (added) {
            const std::string& english = *e.type_text;
            // Making the English text again shows whether it came from entry_type_text. If it
            // matches, the same facts give the translated text; if not, the words came from
            // elsewhere and must be looked up by their text.
            if (english == *entry_type_text(e.extension, e.category, e.is_dir, Language::English)) {
                at->second = entry_type_text(e.extension, e.category, e.is_dir, language);
            } else {
                // A fixed type ("Local Disk", a provider's "Network Share") by
                // its catalogue entry; words the catalogue lacks stay as they are.
                std::optional<std::string> by_pattern = worded_by_pattern(english, language);
                at->second = by_pattern ? shared_text(std::move(*by_pattern))
                                        : shared_text(catalogue_text(language, {}, english));
            }
        }
        e.type_text = at->second;
    }
}

// The extension is taken from a separate name, so the caller can show one name and classify by
// another. The type is made in English whatever the user's language, and word_entry_types relies
// on that.
FileEntry entry_from_info(std::string name, std::string_view name_for_extension, std::string os_name, EntryInfo info) {
    FileEntry e;
    // Folders keep an empty extension, so a folder called "photos.zip" is not taken for an archive
    // and does not sort among the zip files.
    if (info.is_dir) {
        e.category = FileCategory::None;
    } else {
        e.extension = extension_of_name(name_for_extension);
        e.category = category_of_extension(e.extension);
    }
    // The key must be made before the name is moved away on the next line. Sorting compares this
    // lower-cased key, not the name shown.
    e.name_key = full_lower(name);
    e.name = std::move(name);
    e.os_name = std::move(os_name);
    e.type_text = entry_type_text(e.extension, e.category, info.is_dir, Language::English);
    e.size = info.is_dir ? 0 : info.size;
    e.attributes = std::move(info.attributes);
    e.modified = info.modified;
    e.created = info.created;
    e.accessed = info.accessed;
    e.is_dir = info.is_dir;
    e.hidden = info.hidden;
    return e;
}

// Tells whether entry_from_info would give the same facts for this info, so the entry can stand as
// it is. Parent rows, links and rows that cannot be selected never match. The folder size is taken
// as zero here just as it is there; names and type texts are not compared.
bool entry_shows_info(const FileEntry& e, const EntryInfo& info) {
    return !e.is_parent && !e.is_link && !e.not_selectable && e.is_dir == info.is_dir && e.hidden == info.hidden &&
           e.size == (info.is_dir ? 0 : info.size) && e.modified == info.modified && e.created == info.created &&
           e.accessed == info.accessed && e.attributes == info.attributes;
}

// The shown name and the path to open differ for a drive: the root goes into os_name. It counts as
// a folder, yet unlike one made by entry_from_info it keeps its size.
FileEntry drive_entry(std::string name, std::string root, std::uint64_t size) {
    FileEntry e;
    e.name_key = full_lower(name);
    e.name = std::move(name);
    e.os_name = std::move(root);
    e.type_text = shared_text(kLocalDisk.text);
    e.size = size;
    e.is_dir = true;
    e.not_selectable = true;
    return e;
}

// The row shows ".." while os_name carries the real parent. The is_parent flag, not the name,
// keeps it at the top in both orderings.
FileEntry parent_entry(std::string parent) {
    FileEntry e;
    e.name = "..";
    e.name_key = "..";
    e.os_name = std::move(parent);
    // Set even though the row has no type to show, because sorting by type and word_entry_types
    // read the text through the pointer.
    e.type_text = shared_text("");
    e.is_dir = true;
    e.is_parent = true;
    return e;
}

// Takes the facts of the item itself and, for a link, of what it points to. Size, times and kind
// come from the target when there is one; the attribute letters stay those of the item itself. A
// link whose target is absent is described by its own metadata.
EntryInfo entry_info_from_metadata(std::string_view name, const ItemMetadata& own,
                                   const std::optional<ItemMetadata>& target) {
    const bool follows = metadata_is_link(own) && target.has_value();
    const ItemMetadata& used = follows ? *target : own;
    EntryInfo info;
    // Something that is still a link is not a folder, even with the directory bit set. A directory
    // link without a known target is therefore listed as a file.
    info.is_dir = (used.attributes & attr::kDirectory) != 0 && !metadata_is_link(used);
    info.size = info.is_dir ? 0 : used.size;
    // Any one of three signs hides an entry: its own attribute, a name starting with a dot, or a
    // hidden target of a followed link.
    info.hidden = (own.attributes & attr::kHidden) != 0 || (!name.empty() && name.front() == '.') ||
                  (follows && (target->attributes & attr::kHidden) != 0);
    // The letters must agree with the hidden flag, so a dot name gains the H it lacks: ".profile"
    // with only the archive bit shows "HA".
    std::uint32_t shown = own.attributes;
    if (info.hidden) shown |= attr::kHidden;
    info.attributes = attribute_letters(shown);
    info.modified = used.modified;
    info.created = used.created;
    info.accessed = used.accessed;
    return info;
}

// The parent row and then the folders come first in either direction, because these two tests
// return before the direction is applied.
std::weak_ordering entry_compare(const FileEntry& a, const FileEntry& b, SortKey key, bool ascending) {
    if (a.is_parent != b.is_parent) return a.is_parent ? std::weak_ordering::less : std::weak_ordering::greater;
    if (a.is_dir != b.is_dir) return a.is_dir ? std::weak_ordering::less : std::weak_ordering::greater;

    std::weak_ordering o = std::weak_ordering::equivalent;
    switch (key) {
        case SortKey::Name:
            break;
        case SortKey::Modified:
            o = compare_optional(a.modified, b.modified);
            break;
        case SortKey::Created:
            o = compare_optional(a.created, b.created);
            break;
        case SortKey::Accessed:
            o = compare_optional(a.accessed, b.accessed);
            break;
        case SortKey::Size:
            o = a.size <=> b.size;
            break;
        case SortKey::Type:
            o = bytes(*a.type_text, *b.type_text);
            break;
        case SortKey::Extension:
            o = bytes(a.extension, b.extension);
            break;
        case SortKey::Attributes:
            if (!a.attributes || !b.attributes) {
                o = static_cast<bool>(a.attributes) <=> static_cast<bool>(b.attributes);
            } else {
                o = bytes(*a.attributes, *b.attributes);
            }
            break;
    }
    // Equal keys fall back to the name, and the name key is the whole comparison when sorting by
    // name. The direction applies after this, so a descending sort by size also lists equal sizes
    // in descending name order.
    if (o == 0) o = bytes(a.name_key, b.name_key);
    return ascending ? o : reverse(o);
}

namespace {

// What one comparison needs of an entry, packed so that a sort of a large
// listing walks a small array instead of the entries themselves. Texts of
// the key (type, extension, attributes) take few distinct values and become
// their rank among them; the first sixteen bytes of name_key, read
// big-endian, settle most name comparisons without touching the entry.
// Left unset when made, so that a large array of them costs nothing until
// each part of the sort fills its own share.
struct SortItem {
    // Whatever the key, a smaller number must mean an earlier place in ascending order, as one
    // comparison serves all keys.
    std::uint64_t number;  // size, time or text rank, as an order-keeping unsigned value
    std::uint64_t name_head;
    std::uint64_t name_next;
    std::uint32_t index;
    std::uint8_t group;    // 0 "..", 1 folder, 2 file
    std::uint8_t present;  // 0 when the optional key value is absent
};

// The first byte goes to the top, so comparing two numbers compares the bytes from the left: "ab"
// becomes 0x6162 followed by six zero bytes. The cast to unsigned char keeps bytes from 0x80 up
// from spreading their sign over the rest.
std::uint64_t head_of(std::string_view s) {
    std::uint64_t h = 0;
    const std::size_t n = std::min<std::size_t>(s.size(), 8);
    for (std::size_t i = 0; i < n; ++i) h |= std::uint64_t{static_cast<unsigned char>(s[i])} << (56 - 8 * i);
    return h;
}

// Past the end of the text the result is 0, the lowest value, which puts a name before the longer
// names that begin with it. The test also keeps substr from throwing on an offset beyond the end.
std::uint64_t head_at(std::string_view s, std::size_t offset) {
    return offset < s.size() ? head_of(s.substr(offset)) : 0;
}

// Flipping the sign bit makes signed values compare correctly as unsigned: -1 becomes 0x7FFF… and
// 0 becomes 0x8000…, so negative times stay before later ones.
std::uint64_t order_bits(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }

// The entries being sorted, held by value or by address.
class EntryAt {
public:
    // Only the address of the data is kept, so the vector must outlive this object and must not
    // grow meanwhile.
    explicit EntryAt(const std::vector<FileEntry>& entries) : flat_(entries.data()), n_(entries.size()) {}
    explicit EntryAt(const std::vector<const FileEntry*>& entries) : refs_(entries.data()), n_(entries.size()) {}
    const FileEntry& operator[](std::size_t i) const { return flat_ ? flat_[i] : *refs_[i]; }
    std::size_t size() const { return n_; }

private:
    const FileEntry* flat_ = nullptr;
    const FileEntry* const* refs_ = nullptr;
    std::size_t n_ = 0;
};

// Null stands for absent attributes and for keys that are not texts.
const std::string* key_text(const FileEntry& e, SortKey key) {
    switch (key) {
        case SortKey::Type:
            return e.type_text.get();
        case SortKey::Extension:
            return &e.extension;
        case SortKey::Attributes:
            return e.attributes ? &*e.attributes : nullptr;
        default:
            return nullptr;
    }
}

bool is_text_key(SortKey key) {
    return key == SortKey::Type || key == SortKey::Extension || key == SortKey::Attributes;
}

// Byte-order ranks of the key texts of a listing, which hold few distinct values.
std::vector<std::uint32_t> text_ranks(const EntryAt& entries, SortKey key) {
    // The views used as keys point into the entries, which must stay unchanged until the ranks are
    // made.
    std::unordered_map<std::string_view, std::uint32_t> ids;
    // Type texts are interned: most entries share one of a few copies, known
    // by address without reading the text.
    std::unordered_map<const std::string*, std::uint32_t> ids_by_address;
    std::vector<std::string_view> distinct;
    std::vector<std::uint32_t> id_of(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string* t = key_text(entries[i], key);
        // Only type texts are worth finding by address. Extensions and attributes are stored
        // inside each entry, so no two would share one.
        if (key == SortKey::Type) {
            if (auto known = ids_by_address.find(t); known != ids_by_address.end()) {
                id_of[i] = known->second;
                continue;
            }
        }
        // An absent text takes the rank of an empty one; sort_item marks the absence separately in
        // present.
        const std::string_view text = t ? std::string_view(*t) : std::string_view();
        const auto [it, added] = ids.try_emplace(text, static_cast<std::uint32_t>(distinct.size()));
        if (added) distinct.push_back(text);
        id_of[i] = it->second;
        if (key == SortKey::Type) ids_by_address.emplace(t, it->second);
    }
    // Ids follow first appearance and are now turned into sorted places. For "zip", "gz", "zip"
    // the ids are 0, 1, 0, the sorted order of ids is 1, 0, and the ranks become 1, 0, 1.
    std::vector<std::uint32_t> order(distinct.size());
    for (std::uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return distinct[a] < distinct[b]; });
    std::vector<std::uint32_t> rank_of_id(distinct.size());
    for (std::uint32_t r = 0; r < order.size(); ++r) rank_of_id[order[r]] = r;
    for (auto& id : id_of) id = rank_of_id[id];
    return id_of;
}

using ItemIt = SortItem*;

// Ties left by the packed keys keep the input order: every sort below breaks
// them by position, which makes an unstable sort give the stable result.
bool by_position(int order, const SortItem& a, const SortItem& b) { return order != 0 ? order < 0 : a.index < b.index; }

// The sign is turned here for a descending sort, so that by_position can still break ties by
// ascending index in both directions.
template <class T>
int three_way(T a, T b, bool ascending) {
    const int c = a < b ? -1 : b < a ? 1 : 0;
    return ascending ? c : -c;
}

// Orders a run of items whose name keys agree on their first `offset` bytes.
void refine_by_name(const EntryAt& entries, ItemIt begin, ItemIt end, std::size_t offset, bool ascending) {
    const auto name = [&](const SortItem& it) -> std::string_view { return entries[it.index].name_key; };
    bool longer = false;
    for (auto it = begin; it != end; ++it) longer = longer || name(*it).size() > offset;
    // Short runs are cheaper to finish with whole comparisons. The second condition also ends the
    // recursion: names that are all used up, such as identical ones, have no further bytes to tell
    // them apart.
    if (end - begin <= 16 || !longer) {
        std::sort(begin, end, [&](const SortItem& a, const SortItem& b) {
            const int c = name(a).compare(name(b));
            return by_position(ascending ? c : -c, a, b);
        });
        return;
    }
    // The head is reused for the next eight bytes, so the sort below reads only the packed items.
    // This destroys the first head, which sort_part puts back.
    for (auto it = begin; it != end; ++it) it->name_head = head_at(name(*it), offset);
    std::sort(begin, end, [ascending](const SortItem& a, const SortItem& b) {
        return by_position(three_way(a.name_head, b.name_head, ascending), a, b);
    });
    // Names that still agree on these eight bytes are sorted again from the next eight on, so a
    // run entered at offset 16 continues at 24.
    for (auto run = begin; run != end;) {
        auto stop = run + 1;
        while (stop != end && stop->name_head == run->name_head) ++stop;
        if (stop - run > 1) refine_by_name(entries, run, stop, offset + 8, ascending);
        run = stop;
    }
}

// For a sort by name the number stays 0 in every item, and the comparison falls through to the
// name heads. The ranks are read by the entry's index and only for text keys, so they may be empty
// otherwise.
SortItem sort_item(const FileEntry& e, std::uint32_t index, SortKey key, const std::vector<std::uint32_t>& ranks) {
    SortItem it{};
    it.present = 1;
    it.index = index;
    it.group = e.is_parent ? 0 : e.is_dir ? 1 : 2;
    it.name_head = head_of(e.name_key);
    it.name_next = head_at(e.name_key, 8);
    const OptFileTime* time = key == SortKey::Modified   ? &e.modified
                              : key == SortKey::Created  ? &e.created
                              : key == SortKey::Accessed ? &e.accessed
                                                         : nullptr;
    if (time) {
        // An absent time gets present 0 and number 0, which sorts it before the present ones when
        // ascending, as compare_optional does.
        it.present = time->has_value();
        it.number = *time ? order_bits(**time) : 0;
    } else if (key == SortKey::Size) {
        it.number = e.size;
    } else if (is_text_key(key)) {
        it.present = key != SortKey::Attributes || e.attributes.has_value();
        it.number = ranks[index];
    }
    return it;
}

}  // namespace

namespace {

// Lists from this long on are sorted in parts when the caller can run them
// at the same time, and the sorted parts are merged.
constexpr std::size_t kPartsFrom = std::size_t{1} << 15;
// A list of 32,768 entries, the shortest that is split, gives parts of 4,096.
constexpr std::size_t kParts = 8;

// Mirrors entry_compare on the packed values. The group ignores the direction, and a result of 0
// means only that the first sixteen name bytes agree, not that the names are equal.
struct HeadOrder {
    bool ascending = true;
    // By everything the items hold.
    int operator()(const SortItem& a, const SortItem& b) const {
        if (a.group != b.group) return a.group < b.group ? -1 : 1;
        if (a.present != b.present) return three_way(a.present, b.present, ascending);
        if (a.number != b.number) return three_way(a.number, b.number, ascending);
        if (a.name_head != b.name_head) return three_way(a.name_head, b.name_head, ascending);
        return three_way(a.name_next, b.name_next, ascending);
    }
};

// Runs the tasks through `run_tasks`, or one after the other without it.
void run_all(std::vector<std::function<void()>>& tasks, const RunTasks& run_tasks) {
    // The runner must finish every task before it returns, because the tasks refer to local
    // variables of order_of and their results are read straight afterwards.
    if (run_tasks && tasks.size() > 1) {
        run_tasks(tasks);
    } else {
        for (auto& task : tasks) task();
    }
}

// Sorts items[begin, end) completely: first by the packed keys, then each
// run that only the rest of the names can tell apart, eight bytes at a time,
// which touches few entries at a time.
void sort_part(const EntryAt& entries, SortItem* begin, SortItem* end, const HeadOrder& head_order) {
    std::sort(begin, end, [&](const SortItem& a, const SortItem& b) { return by_position(head_order(a, b), a, b); });
    for (SortItem* run = begin; run != end;) {
        SortItem* stop = run + 1;
        while (stop != end && head_order(*run, *stop) == 0) ++stop;
        if (stop - run > 1) {
            // The refinement writes deeper heads into the items; the merge of
            // the parts needs the first ones again, which the run shares.
            const std::uint64_t head = run->name_head;
            // The refinement starts at 16 because the two packed heads have already compared the
            // first sixteen bytes.
            refine_by_name(entries, run, stop, 16, head_order.ascending);
            for (SortItem* it = run; it != stop; ++it) it->name_head = head;
        }
        run = stop;
    }
}

}  // namespace

namespace {

// Packs the entries, sorts them in one part or several, and merges the parts into a list of
// indices. Indices have 32 bits, so the list must be shorter than 2^32 entries.
std::vector<std::uint32_t> order_of(const EntryAt& entries, SortKey key, bool ascending, const RunTasks& run_tasks) {
    const std::size_t n = entries.size();
    const std::size_t parts = run_tasks && n >= kPartsFrom ? kParts : 1;
    // Cuts the list into parts whose lengths differ by at most one, and the last bound is exactly
    // n, so no entry is left out or taken twice.
    const auto bound = [n, parts](std::size_t k) { return n * k / parts; };
    std::vector<std::uint32_t> ranks;
    if (is_text_key(key)) ranks = text_ranks(entries, key);
    // Plain new leaves the items unset, where make_unique would first clear the whole array on
    // this one thread.
    std::unique_ptr<SortItem[]> items(new SortItem[n]);
    const HeadOrder head_order{ascending};

    std::vector<std::function<void()>> tasks;
    for (std::size_t k = 0; k < parts; ++k) {
        // Each task writes only its own slice of the items and just reads the entries and ranks,
        // so the tasks need no locks. The part number is captured by value because the loop moves
        // on before the task runs.
        tasks.emplace_back([&, k] {
            for (std::size_t i = bound(k); i < bound(k + 1); ++i)
                items[i] = sort_item(entries[i], static_cast<std::uint32_t>(i), key, ranks);
            sort_part(entries, items.get() + bound(k), items.get() + bound(k + 1), head_order);
        });
    }
    run_all(tasks, run_tasks);

    std::vector<std::uint32_t> order;
    order.reserve(n);
    if (parts == 1) {
        for (std::size_t i = 0; i < n; ++i) order.push_back(items[i].index);
        return order;
    }
    // The sorted parts merged: equal packed keys are told apart by the whole
    // names, as within a part, and then by position. The heap holds the
    // next item of each part with the end of that part.
    using Cursor = std::pair<std::size_t, std::size_t>;
    // The standard heap keeps its greatest element in front. Asking whether x comes after y turns
    // that round, so the front is the next entry to output.
    const auto after = [&](const Cursor& a, const Cursor& b) {
        const SortItem& x = items[a.first];
        const SortItem& y = items[b.first];
        int c = head_order(x, y);
        if (c == 0) {
            c = entries[x.index].name_key.compare(entries[y.index].name_key);
            if (!ascending) c = -c;
        }
        return by_position(-c, y, x);  // x comes after y
    };
    std::vector<Cursor> next;
    for (std::size_t k = 0; k < parts; ++k) {
        if (bound(k) < bound(k + 1)) next.emplace_back(bound(k), bound(k + 1));
    }
    std::make_heap(next.begin(), next.end(), after);
    while (!next.empty()) {
        // The earliest cursor moves to the back, gives up its item and steps on. It is pushed in
        // again while its part has items and dropped otherwise, so no cursor in the heap ever
        // points past its part.
        std::pop_heap(next.begin(), next.end(), after);
        Cursor& taken = next.back();
        order.push_back(items[taken.first].index);
        if (++taken.first < taken.second) {
            std::push_heap(next.begin(), next.end(), after);
        } else {
            next.pop_back();
        }
    }
    return order;
}

}  // namespace

// Leaves the entries in place and returns their positions in sorted order: sizes 30, 10, 20 in
// ascending order give 1, 2, 0. Without a runner the work is done on the calling thread.
std::vector<std::uint32_t> entry_order(const std::vector<FileEntry>& entries, SortKey key, bool ascending,
                                       const RunTasks& run_tasks) {
    return order_of(EntryAt(entries), key, ascending, run_tasks);
}

// The same order for entries held elsewhere; the positions refer to the list of pointers. None of
// the pointers may be null.
std::vector<std::uint32_t> entry_order(const std::vector<const FileEntry*>& entries, SortKey key, bool ascending,
                                       const RunTasks& run_tasks) {
    return order_of(EntryAt(entries), key, ascending, run_tasks);
}

}  // namespace varnwick
