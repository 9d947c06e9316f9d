/*
 * Decides whether a file passes the size and date limits of a search request, and cuts a short
 * one-line excerpt around a match in a buffer. The three functions are independent of each other
 * and keep no state.
 */
#include "domain/search_filters.hpp"

#include <algorithm>

#include "domain/unicode_text.hpp"

namespace varnwick {

bool search_size_passes(const SearchRequest& request, std::uint64_t size) {
    using Wide = unsigned __int128;
    // One factor is widened before multiplying, so the product is formed in 128 bits and cannot
    // wrap.
    const Wide bound = Wide{request.size_value} * request.size_unit_bytes;
    switch (request.size_cmp) {
        case SizeComparison::Less:
            return size < bound;
        case SizeComparison::Greater:
            return size > bound;
        case SizeComparison::Equal: {
            // Rounded half up to whole units; a size near 2^64 must not wrap
            // round to a small number of units.
            const Wide unit = request.size_unit_bytes == 0 ? 1 : request.size_unit_bytes;
            // With a unit of 1024, 1536 bytes give (1536 + 512) / 1024 = 2 and 1535 bytes give 1.
            // A unit of 0 is read as 1 to avoid dividing by zero.
            return (Wide{size} + unit / 2) / unit == request.size_value;
        }
        case SizeComparison::None:
            return true;
    }
    return true;
}

bool search_date_passes(const SearchRequest& request, OptFileTime modified) {
    // Both limits are inclusive. A file without a known time fails as soon as either limit is set,
    // and passes when neither is.
    if (request.modified_from && (!modified || *modified < *request.modified_from)) return false;
    if (request.modified_to && (!modified || *modified > *request.modified_to)) return false;
    return true;
}

std::string search_snippet(std::string_view buffer, std::size_t begin, std::size_t end) {
    // At offset 0 begin - 1 would wrap round and rfind would search the whole buffer.
    const std::size_t nl = begin == 0 ? std::string_view::npos : buffer.rfind('\n', begin - 1);
    const std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
    // At most 60 bytes of the line are kept before the match, and at most 140 after it.
    const std::size_t start = std::max(line_start, begin >= 60 ? begin - 60 : 0);
    std::size_t line_end = buffer.find_first_of("\n\r", end);
    if (line_end == std::string_view::npos) line_end = buffer.size();
    const std::size_t stop = std::min(end + 140, line_end);

    // These limits count bytes and may split a character, so the piece goes through to_valid_utf8
    // before it is decoded.
    const std::string text = to_valid_utf8(buffer.substr(start, stop > start ? stop - start : 0));
    std::string out;
    bool pending_space = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t at = pos;
        const auto cp = next_code_point(text, pos);
        const bool blank = !cp || *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F) || *cp == 0xFFFD || is_unicode_space(*cp);
        if (blank) {
            pending_space = true;
            continue;
        }
        // The space is written only once a visible character follows, so blanks at either end
        // vanish and a run between words becomes one space.
        if (pending_space && !out.empty()) out += ' ';
        pending_space = false;
        out.append(text, at, pos - at);
    }
    if (start > 0 && buffer[start - 1] != '\n') out = "…" + out;
    return out;
}

}  // namespace varnwick
