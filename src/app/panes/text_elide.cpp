/*
 * Shortens a text to a given width by searching for the longest prefix that fits together with its
 * suffix. The search knows only a measuring function; the toolkit's fonts come in through
 * `font_measure`.
 */
#include "app/panes/text_elide.hpp"

#include <imgui.h>

#include <cstdint>
#include <vector>

#include "app/text_bridge.hpp"

namespace varnwick {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

// Byte offsets of every character start, plus the end, so that cuts never fall
// inside a character. Reused between calls to avoid allocating per cell.
const std::vector<std::uint32_t>& char_offsets(std::string_view text) {
    thread_local std::vector<std::uint32_t> offsets;
    offsets.clear();
    for (std::uint32_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 character; any other byte starts one.
        if ((c & 0xC0) != 0x80) offsets.push_back(i);
    }
    offsets.push_back(static_cast<std::uint32_t>(text.size()));
    return offsets;
}

}  // namespace

void elide_end_into(std::string& out, std::string_view text, float max_width, std::string_view suffix,
                    const TextMeasure& measure) {
    out.clear();
    if (text.empty()) return;
    if (measure(text) <= max_width) {
        out.assign(text);
        return;
    }
    if (measure(suffix) > max_width) return;
    // Refers to a buffer that the next call on this thread overwrites.
    const auto& offsets = char_offsets(text);
    const std::size_t n = offsets.size() - 1;
    std::size_t lo = 0;
    std::size_t hi = n;
    while (lo < hi) {
        // Rounded up so that `lo = mid` always makes progress: with lo = 3 and hi = 4 it tries 4,
        // where rounding down would try 3 forever.
        const std::size_t mid = (lo + hi + 1) / 2;
        out.assign(text.substr(0, offsets[mid]));
        out.append(suffix);
        if (measure(out) <= max_width) {
            lo = mid;
        } else {
            hi = mid - 1;
        }
    }
    // `out` still holds the last attempt, which may have been too wide. With lo = 0 only the
    // suffix remains, and that was found to fit above.
    out.assign(text.substr(0, offsets[lo]));
    out.append(suffix);
}

std::string elide_end(std::string_view text, float max_width, std::string_view suffix, const TextMeasure& measure) {
    std::string out;
    elide_end_into(out, text, max_width, suffix, measure);
    return out;
}

float text_width(ImFont* font, float size, std::string_view text) {
    if (font == nullptr) font = ImGui::GetFont();
    // Measures the converted text, so callers pass their own strings unchanged.
    const std::string_view t = toolkit_text(text);
    return font->CalcTextSizeA(size, FLT_MAX, 0.0f, t.data(), t.data() + t.size()).x;
}

TextMeasure font_measure(ImFont* font, float size) {
    return [font, size](std::string_view t) { return text_width(font, size, t); };
}

std::string text_elide_end(ImFont* font, float size, std::string_view text, float max_width, std::string_view suffix) {
    return elide_end(text, max_width, suffix, font_measure(font, size));
}

}  // namespace varnwick
