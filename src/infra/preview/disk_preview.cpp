/*
 * Reads a Commodore disk image, has the directory view decode it, and lays the result out as a
 * text listing with an info line. The size checks come before decoding, so the decoder gets only
 * images that were read completely and are within the limit for their kind. Disk and file names
 * are passed as outside text, while headings and messages go through msg.
 */
#include "infra/preview/disk_preview.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/texts.hpp"
#include "domain/unicode_text.hpp"
#include "infra/d64/directory_view.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/preview/preview_text.hpp"

namespace varnwick {
namespace {

constexpr std::string_view kDash = "\xE2\x80\x94";

// Counts code points, not bytes; the loop relies on next_code_point moving pos forward at each
// call.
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
    // A text already as wide as the column comes back unchanged. A 5-character name takes 7 with
    // its quotes and gets 11 spaces in a column of 18.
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
    // With a limit of 0, any image of the remaining kind that is not empty is refused as oversize.
    return 0;
}

Message disk_preview_text(const D64Image& d) {
    // The labels are ours; the disk's own names and the layout are not words.
    Message out = Message::outside("\"");
    out += d.disk_name.empty() ? msg("Untitled") : Message::outside(d.disk_name);
    out += Message::outside(fmt::format("\"\nID {}    DOS {}\n\n", d.disk_id.empty() ? std::string(kDash) : d.disk_id,
                                        d.dos_type.empty() ? std::string(kDash) : d.dos_type));
    if (d.entries.empty()) {
        out += msg("No files on this disk") + Message::outside("\n");
    } else {
        // A name holds at most 16 characters: with its quotes it fits the
        // 18 the heading gives the column.
        std::size_t width = 18;
        for (const auto& e : d.entries) width = std::max(width, characters(e.name) + 2);
        out += msg("{:>6}  {:<18}  {}", msg("Blocks"), msg("Name"), msg("Type")) + Message::outside("\n");
        std::string rows;
        for (const auto& e : d.entries) {
            // A closed file gets a space where an unclosed one has its star, so the type texts
            // stay aligned.
            rows += fmt::format("{:>6}  {} {}{}{}\n", e.blocks, pad_right("\"" + e.name + "\"", width),
                                e.unclosed ? "*" : " ", e.type_text, e.locked ? "<" : "");
        }
        out += Message::outside(std::move(rows));
    }
    // A count of 0 still prints the line; only an absent count leaves it out.
    if (d.free_blocks) {
        out += Message::outside("\n") + msg("{} BLOCKS FREE.", *d.free_blocks);
    }
    return out;
}

Result<PreviewText> disk_preview_read(DiskImageKind kind, const std::string& location, const CancelFlag& cancel) {
    const std::uint64_t limit = disk_preview_limit(kind);
    const std::string_view name = disk_image_kind_text(kind);
    auto read = preview_read(location, limit + 1, false, cancel);
    if (!read) return std::move(read).take_error();
    if (cancel.is_cancelled()) return preview_interrupted();
    // The order of the two tests matters: an oversize image is also only partly read. A D64 file
    // of 300,000 bytes yields at most 206,115 here, and testing for a partial read first would
    // give the wrong message.
    if (read->full_size > limit || read->bytes.size() > limit)
        return Error(ErrorKind::InvalidData, msg("Image exceeds the supported {} size.", name));
    if (read->bytes.size() < read->full_size)
        return Error(ErrorKind::UnexpectedEof, msg("The {} image was only partially read.", name));
    auto directory = disk_directory_view(kind, read->bytes);
    if (!directory) return std::move(directory).take_error();
    return PreviewText{disk_preview_text(*directory),
                       msg("{} · {} tracks · {}", name, unsigned{directory->tracks}, size_message(read->bytes.size()))};
}

}  // namespace varnwick
