/*
 * Converts each line from UTF-8 to UTF-16, shapes it, reorders it and converts it back. The order
 * is fixed, since shaping needs logical order and reordering destroys it. Lines without
 * right-to-left characters skip all of this, and a failed conversion or reordering appends the
 * line as it came, so no text is lost.
 */
#include "app/bidi_text.hpp"

#include <unicode/ubidi.h>
#include <unicode/ushape.h>
#include <unicode/ustring.h>

#include <memory>
#include <string>

namespace varnwick {
namespace {

// Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan, Mandaic and their
// presentation forms, and the marks that make a run right-to-left.
bool right_to_left(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067;
}

bool has_right_to_left(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The loop goes byte by byte; continuation bytes (0x80 to 0xBF) never match the lead bytes
        // tested here. U+05D0, for example, is D7 90 and is decoded at D7. Malformed input decodes
        // to a negative value and is passed over.
        const auto b = static_cast<unsigned char>(text[i]);
        // Every such character starts with one of these lead bytes.
        if ((b >= 0xD6 && b <= 0xDF) || b == 0xE0 || b == 0xE2 || b == 0xEF) {
            UChar32 c = 0;
            std::int32_t at = static_cast<std::int32_t>(i);
            U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, static_cast<std::int32_t>(text.size()), c);
            if (c > 0 && right_to_left(static_cast<char32_t>(c))) return true;
        }
    }
    return false;
}

struct BidiCloser {
    void operator()(UBiDi* b) const { ubidi_close(b); }
};

// One line (no line break in it) in visual order, appended to `out`.
void append_visual_line(std::string_view line, std::string& out) {
    if (!has_right_to_left(line)) {
        out.append(line);
        return;
    }
    UErrorCode error = U_ZERO_ERROR;
    std::int32_t length = 0;
    // UTF-16 never needs more units than UTF-8 has bytes, so the byte count is enough room.
    std::u16string logical(line.size(), u'\0');
    u_strFromUTF8(logical.data(), static_cast<std::int32_t>(logical.size()), &length, line.data(),
                  static_cast<std::int32_t>(line.size()), &error);
    if (U_FAILURE(error)) {
        out.append(line);
        return;
    }
    logical.resize(static_cast<std::size_t>(length));
    // Joined Arabic letters first: shaping reads the logical order.
    std::u16string shaped(logical.size(), u'\0');
    length = u_shapeArabic(logical.data(), static_cast<std::int32_t>(logical.size()), shaped.data(),
                           static_cast<std::int32_t>(shaped.size()),
                           U_SHAPE_LETTERS_SHAPE | U_SHAPE_TEXT_DIRECTION_LOGICAL | U_SHAPE_LENGTH_GROW_SHRINK, &error);
    if (U_FAILURE(error)) {
        // ICU functions return at once when handed a failure code, so it must be cleared for the
        // reordering to run. The line is then drawn with unjoined letters but in the right order.
        error = U_ZERO_ERROR;
        shaped = logical;
    } else {
        shaped.resize(static_cast<std::size_t>(length));
    }
    std::unique_ptr<UBiDi, BidiCloser> bidi(ubidi_openSized(static_cast<std::int32_t>(shaped.size()), 0, &error));
    if (U_FAILURE(error)) {
        out.append(line);
        return;
    }
    // The first strongly directional character sets the base direction, left to right if there is
    // none. A failure stays in error and is caught by the check after ubidi_writeReordered.
    ubidi_setPara(bidi.get(), shaped.data(), static_cast<std::int32_t>(shaped.size()), UBIDI_DEFAULT_LTR, nullptr,
                  &error);
    std::u16string visual(shaped.size() * 2 + 1, u'\0');
    length = ubidi_writeReordered(bidi.get(), visual.data(), static_cast<std::int32_t>(visual.size()),
                                  UBIDI_DO_MIRRORING | UBIDI_REMOVE_BIDI_CONTROLS, &error);
    if (U_FAILURE(error)) {
        out.append(line);
        return;
    }
    // One UTF-16 unit takes at most three bytes in UTF-8; a surrogate pair takes four for its two
    // units.
    std::string utf8(static_cast<std::size_t>(length) * 3, '\0');
    std::int32_t written = 0;
    u_strToUTF8(utf8.data(), static_cast<std::int32_t>(utf8.size()), &written, visual.data(), length, &error);
    if (U_FAILURE(error)) {
        out.append(line);
        return;
    }
    out.append(utf8.data(), static_cast<std::size_t>(written));
}

}  // namespace

std::string_view visual_text(std::string_view toolkit) {
    if (!has_right_to_left(toolkit)) return toolkit;
    // The returned view lasts until the thread's next call that has to convert. A view of this
    // buffer must not be passed back in, since it is cleared before the input is read.
    thread_local std::string buffer;
    buffer.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t end = toolkit.find('\n', from);
        // Lines are reordered one at a time so that no text moves across a break. For "ab\ncd" the
        // break is at 2 and the next line starts at 3.
        append_visual_line(toolkit.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from),
                           buffer);
        if (end == std::string_view::npos) break;
        buffer.push_back('\n');
        from = end + 1;
    }
    return buffer;
}

}  // namespace varnwick
