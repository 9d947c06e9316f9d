#include "infra/preview/disk_preview.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "domain/texts.hpp"
#include "domain/unicode_text.hpp"
#include "infra/d64/directory_view.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/preview/preview_text.hpp"

namespace varnwick {
namespace {

constexpr std::string_view kDash = "\xE2\x80\x94";

std::size_t characters(std::string_view text) {
    std::size_t count = 0, pos = 0;
    while (pos < text.size()) {
        next_code_point(text, pos);
        ++count;
    }
    return count;
}

// Left-aligned in `width` characters (code points, so that the Commodore
// graphics symbols count one each).
std::string pad_right(std::string text, std::size_t width) {
    const std::size_t n = characters(text);
    if (n < width) text.append(width - n, ' ');
    return text;
}

}  // namespace

std::uint64_t disk_preview_limit(DiskImageKind kind) {
    switch (kind) {
        case DiskImageKind::D64:
            return 206'114;
        case DiskImageKind::D71:
            return 351'062;
        case DiskImageKind::D81:
            return 822'400;
        case DiskImageKind::Other:
            break;
    }
    return 0;
}

std::string disk_preview_text(const D64Image& d) {
    std::string out = fmt::format(
        "\"{}\"\nID {}    DOS {}\n\n", d.disk_name.empty() ? std::string(tr("Untitled")) : d.disk_name,
        d.disk_id.empty() ? std::string(kDash) : d.disk_id, d.dos_type.empty() ? std::string(kDash) : d.dos_type);
    if (d.entries.empty()) {
        out += tr("No files on this disk");
        out += '\n';
    } else {
        std::size_t width = 18;
        for (const auto& e : d.entries) width = std::max(width, characters(e.name) + 2);
        out += fmt::format("{:>6}  {}  {}\n", tr("Blocks"), pad_right(std::string(tr("Name")), width), tr("Type"));
        for (const auto& e : d.entries) {
            out += fmt::format("{:>6}  {} {}{}{}\n", e.blocks, pad_right("\"" + e.name + "\"", width),
                               e.unclosed ? "*" : " ", e.type_text, e.locked ? "<" : "");
        }
    }
    if (d.free_blocks) {
        out += '\n';
        out += trf("{} BLOCKS FREE.", *d.free_blocks);
    }
    return out;
}

Result<PreviewText> disk_preview_read(DiskImageKind kind, const std::string& location, const CancelFlag& cancel) {
    const std::uint64_t limit = disk_preview_limit(kind);
    const std::string_view name = disk_image_kind_text(kind);
    auto read = preview_read(location, limit + 1, false, cancel);
    if (!read) return std::move(read).take_error();
    if (cancel.is_cancelled()) return preview_interrupted();
    if (read->full_size > limit || read->bytes.size() > limit)
        return Error(ErrorKind::InvalidData, trf("Image exceeds the supported {} size.", name));
    if (read->bytes.size() < read->full_size)
        return Error(ErrorKind::UnexpectedEof, trf("The {} image was only partially read.", name));
    auto directory = disk_directory_view(kind, read->bytes);
    if (!directory) return std::move(directory).take_error();
    return PreviewText{disk_preview_text(*directory),
                       trf("{} · {} tracks · {}", name, unsigned{directory->tracks}, format_size(read->bytes.size()))};
}

}  // namespace varnwick
