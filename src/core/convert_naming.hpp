#pragma once
// Which files the image conversion reads, and the names it writes them under.
// Pure text work: the same answers for the batch, the estimate and the dialog.
#include <optional>
#include <string>
#include <string_view>

#include "core/job.hpp"

namespace varnwick {

// "jpg", "png", "webp", "avif", "bmp", "tif", "gif", "ico", "tga", "qoi".
std::string_view convert_format_extension(ImageFormat format);

// The text after the last dot of the file name; none for a name without a
// dot, a name whose only dot leads it, and "..".
std::optional<std::string_view> convert_file_extension(std::string_view path);

// The name before its last dot (see above); empty for a path without a name.
std::string_view convert_file_stem(std::string_view path);

// jpg jpeg jfif png apng gif webp bmp dib ico tif tiff tga qoi heic heif hif,
// ignoring ASCII case.
bool is_image_input_path(std::string_view path);
// hif, heic, heif, ignoring ASCII case.
bool imgconv_is_heif_path(std::string_view path);

// Trip.2024.JPEG, PNG, "_web" → Trip.2024_web.png.
std::string convert_output_name(std::string_view source, ImageFormat format, std::string_view suffix);

// With a destination folder: folder / subfolder / name; without one the
// name goes next to the source and the subfolder plays no part.
std::string convert_output_path(std::string_view source, std::string_view subfolder,
                                const std::optional<std::string>& destination, ImageFormat format,
                                std::string_view suffix);

// Whether the stem already ends with a non-empty suffix (an earlier output).
bool stem_ends_with_suffix(std::string_view path, std::string_view suffix);

// The file name, or the whole path when it has none.
std::string imgconv_file_display_name(std::string_view path);

// Whether a suffix can go into a file name: no path separators, no Windows
// reserved characters and no control characters.
bool convert_suffix_acceptable(std::string_view suffix);

}  // namespace varnwick
