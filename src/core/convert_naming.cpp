/*
 * Works on path text alone: it decides by extension which files count as conversion input and
 * builds the name and place of an output. The extension and the stem use the same tests for "..",
 * a missing dot and a leading dot, so the two agree on where a name splits. An output name is the
 * source's stem, the suffix and the format's extension, and the output path puts that name into a
 * folder.
 */
#include "core/convert_naming.hpp"

#include <array>

#include "domain/file_name_check.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// A path without a file name gives an empty view, so callers need no separate case for it.
std::string_view file_name_of(std::string_view path) { return path_file_name(path).value_or(std::string_view{}); }

bool extension_in(std::string_view path, std::initializer_list<std::string_view> list) {
    const auto ext = convert_file_extension(path);
    if (!ext) return false;
    // Only the path's side is lowered, so the lists passed in must be lowercase.
    const std::string lower = ascii_lower(*ext);
    for (std::string_view e : list) {
        if (lower == e) return true;
    }
    return false;
}

}  // namespace

std::string_view convert_format_extension(ImageFormat format) {
    // Indexed by the enumerator's value without a range check, so the order here must follow
    // ImageFormat.
    static constexpr std::array<std::string_view, 10> kExtensions = {"jpg", "png", "webp", "avif", "bmp",
                                                                     "tif", "gif", "ico",  "tga",  "qoi"};
    return kExtensions[static_cast<std::size_t>(format)];
}

std::optional<std::string_view> convert_file_extension(std::string_view path) {
    const std::string_view name = file_name_of(path);
    // Without this the last dot, at position 1, would give ".." an empty extension.
    if (name == "..") return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    // The view points into `path`. "photo." gives an extension that is present but empty.
    return name.substr(dot + 1);
}

std::string_view convert_file_stem(std::string_view path) {
    const std::string_view name = file_name_of(path);
    if (name == "..") return name;
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    // "Trip.2024.JPEG" has its last dot at position 9, which leaves "Trip.2024".
    return name.substr(0, dot);
}

bool is_image_input_path(std::string_view path) {
    return extension_in(path, {"jpg", "jpeg", "jfif", "png", "apng", "gif", "webp", "bmp", "dib", "ico", "tif", "tiff",
                               "tga", "qoi", "heic", "heif", "hif"});
}

bool imgconv_is_heif_path(std::string_view path) { return extension_in(path, {"hif", "heic", "heif"}); }

std::string convert_output_name(std::string_view source, ImageFormat format, std::string_view suffix) {
    std::string name(convert_file_stem(source));
    name += suffix;
    name += '.';
    name += convert_format_extension(format);
    return name;
}

std::string convert_output_path(std::string_view source, std::string_view subfolder,
                                const std::optional<std::string>& destination, ImageFormat format,
                                std::string_view suffix) {
    const std::string name = convert_output_name(source, format, suffix);
    if (destination) {
        const std::string folder = subfolder.empty() ? *destination : path_join(*destination, subfolder);
        return path_join(folder, name);
    }
    const std::string_view parent = path_parent(source).value_or(std::string_view{});
    // A source that is a bare name has no folder to join.
    if (parent.empty()) return name;
    return path_join(parent, name);
}

bool stem_ends_with_suffix(std::string_view path, std::string_view suffix) {
    if (suffix.empty() || file_name_of(path).empty()) return false;
    const std::string_view stem = convert_file_stem(path);
    // The size test comes first because the unsigned subtraction would wrap for a stem shorter
    // than the suffix.
    return stem.size() >= suffix.size() && stem.substr(stem.size() - suffix.size()) == suffix;
}

std::string imgconv_file_display_name(std::string_view path) {
    const std::string_view name = file_name_of(path);
    return std::string(name.empty() ? path : name);
}

bool convert_suffix_acceptable(std::string_view suffix) {
    // Checked inside a complete name, so that only what the suffix itself
    // brings can be refused (an empty or dot-ending suffix is fine there).
    std::string name = "x";
    name += suffix;
    name += ".x";
    // Other problems the check may report do not count against the suffix.
    return check_file_name(name) != NameProblem::InvalidCharacters;
}

}  // namespace varnwick
