#pragma once
// Path rules of the duplicate media finder: it only touches plain folders on
// local drives and SMB disk shares, never device names or linked folders, and
// keeps its own journal folder out of every name the user can give.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

#include "domain/message.hpp"

namespace varnwick {

// What the file system says of one existing-or-not path, read without following links.
enum class PathEntryState : std::uint8_t { Missing, Plain, Link };
// Reads one path's state; any failure other than "does not exist" is an error.
using PathStateProbe = std::function<Result<PathEntryState>(const std::string& path)>;

// Accepts an absolute path on a drive, an SMB disk share or (on this host) a
// POSIX path, without device names and without links along the way. Errors are
// English I/O errors of the invalid-input kind, or the probe's own error.
Status check_media_path(std::string_view path, const PathStateProbe& probe);

bool is_windows_device_name(std::string_view name);
// ".sorrelby-journal" and "Sorrelby Duplicates", ignoring ASCII case.
bool is_duplicates_reserved_name(std::string_view name);

inline constexpr std::string_view kJournalFolderName = ".sorrelby-journal";
inline constexpr std::string_view kBuiltInArchiveFolderName = "Sorrelby Duplicates";

inline constexpr std::array<std::string_view, 17> kPhotoExtensions = {"jpg", "jpeg", "png",  "gif",  "webp", "bmp",
                                                                      "tif", "tiff", "heic", "heif", "hif",  "avif",
                                                                      "dng", "cr2",  "cr3",  "nef",  "arw"};
inline constexpr std::array<std::string_view, 14> kVideoExtensions = {
    "mp4", "mov", "mkv", "avi", "wmv", "webm", "m4v", "mts", "m2ts", "mpg", "mpeg", "3gp", "flv", "ts"};

// The last component's extension is in the table (ASCII case ignored).
template <std::size_t N>
bool has_extension_in(std::string_view path, const std::array<std::string_view, N>& table);
bool has_extension_in(std::string_view path, const std::string_view* table, std::size_t count);

// Nothing when the name may be the duplicates' archive folder; else the reason
// in the interface language.
std::optional<Message> check_new_item_name(std::string_view name);

// Two names equal the way Windows file names compare: per UTF-16 unit, simple
// upper case, no locale and no normalisation.
bool names_equal_ignore_case(std::string_view a, std::string_view b);

// UTF-16 code units of a text, no terminator (ill-formed parts become U+FFFD).
std::u16string utf16_collect(std::string_view text);

template <std::size_t N>
bool has_extension_in(std::string_view path, const std::array<std::string_view, N>& table) {
    return has_extension_in(path, table.data(), N);
}

}  // namespace varnwick
