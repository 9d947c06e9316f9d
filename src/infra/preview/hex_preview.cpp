/*
 * Reads the beginning of a file for a hex view and builds the info line that goes with it.
 */
#include "infra/preview/hex_preview.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"
#include "domain/texts.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/preview/preview_text.hpp"

namespace varnwick {

Message hex_preview_info(std::uint64_t full_size, std::size_t bytes_read, const std::vector<std::uint8_t>& bytes,
                         bool is_prg) {
    Message info = preview_size(full_size);
    // Either number can show that the file goes on: the reported size or the bytes actually read.
    if (full_size > kHexPreviewLimit || bytes_read > kHexPreviewLimit) info += msg(" · showing the beginning");
    if (is_prg) {
        if (bytes.size() < 2)
            info += msg(" · incomplete load address");
        else
            info += Message::outside(" · ") + msg("Load address") +
                    Message::outside(fmt::format(" ${:04X}", bytes[0] | (bytes[1] << 8)));
    }
    return info;
}

Result<PreviewBytes> hex_prg_parse(const std::string& location, const CancelFlag& cancel, bool is_prg) {
    auto read = preview_read(location, kHexPreviewLimit, true, cancel);
    if (!read) return std::move(read).take_error();
    // Taken before the trim below, because hex_preview_info needs to know that more than the limit
    // was read.
    const std::size_t bytes_read = read->bytes.size();
    if (read->bytes.size() > kHexPreviewLimit) read->bytes.resize(kHexPreviewLimit);
    PreviewBytes out;
    out.info = hex_preview_info(read->full_size, bytes_read, read->bytes, is_prg);
    if (!read->checked) out.info += preview_unchecked_note();
    out.bytes = std::move(read->bytes);
    return out;
}

}  // namespace varnwick
