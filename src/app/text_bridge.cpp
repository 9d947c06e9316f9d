#include "app/text_bridge.hpp"

#include <unordered_map>
#include <vector>

#include "app/fonts.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

constexpr char32_t kDelete = 0x7F;
constexpr char32_t kPetsciiFirst = 0xE000;
constexpr char32_t kPetsciiLast = 0xE0FF;

// The pool: private characters handed out to code points, in both directions.
struct Pool {
    std::unordered_map<char32_t, char32_t> slot_of;
    std::vector<char32_t> source_of;  // index: slot - kBridgePoolFirst

    // Gives a code point the slot it already has, or else the next one in order. Both containers
    // grow together: slot_of finds a repeated character again, and source_of leads back from the
    // slot.
    std::optional<char32_t> slot(char32_t code_point) {
        if (auto it = slot_of.find(code_point); it != slot_of.end()) return it->second;
        // The last slot is usable as well, so the pool is full at 0xF8FF - 0xE1A1 + 1 = 5983
        // entries and this test must stay `>`.
        if (source_of.size() > kBridgePoolLast - kBridgePoolFirst) return std::nullopt;
        const char32_t s = kBridgePoolFirst + static_cast<char32_t>(source_of.size());
        source_of.push_back(code_point);
        slot_of.emplace(code_point, s);
        return s;
    }
};

Pool& pool() {
    static Pool p;
    return p;
}

// Such a character in a name needs a slot of its own: left alone, U+E100 would come back out as
// the stray byte 0x80.
bool is_private_use(char32_t cp) { return cp >= 0xE000 && cp <= 0xF8FF; }

// Code points the toolkit cannot hold or would take for something else.
bool needs_slot(char32_t cp) { return cp > 0xFFFF || is_private_use(cp) || cp == 0xFFFE || cp == 0xFFFF; }

// The quick test for the common case. Control characters and DEL fail it even when the caller
// wants them kept; convert then finds nothing to change and the original bytes are used all the
// same.
bool plain_ascii(std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) return false;
    }
    return true;
}

// Writes the toolkit text of `bytes` into `out`; false when nothing changed.
bool convert(std::string_view bytes, ControlChars controls, std::string& out, bool& exact) {
    exact = true;
    out.clear();
    bool changed = false;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t start = pos;
        const auto cp = next_code_point(bytes, pos);
        if (!cp) {
            // Each stray byte on its own: edits next to it keep the others.
            const auto b = static_cast<unsigned char>(bytes[start]);
            // Byte 0x80 becomes U+E100 and byte 0xFF becomes U+E17F, just below the controls.
            append_utf8(out, kBridgeBytesFirst + (b - 0x80));
            pos = start + 1;
            changed = true;
        } else if (*cp < 0x20 || *cp == kDelete) {
            // NUL would end the toolkit's C string: it is bridged always.
            if (controls == ControlChars::Kept && *cp != 0) {
                out.push_back(static_cast<char>(*cp));
            } else {
                // A line feed, 0x0A, becomes U+E18A; DEL takes the place after the 32 controls,
                // U+E1A0, and the pool starts right behind it.
                append_utf8(out, kBridgeControlsFirst + (*cp == kDelete ? 0x20 : *cp));
                changed = true;
            }
        } else if (needs_slot(*cp)) {
            changed = true;
            // Characters with a fixed private place take no slot, which leaves the pool to those
            // that have none.
            if (const char32_t petscii = legacy_computing_private(*cp); petscii != 0) {
                append_utf8(out, petscii);
            } else if (const auto s = pool().slot(*cp)) {
                append_utf8(out, *s);
            } else {
                // Nothing leads back from U+FFFD to the character, so the loss is reported through
                // `exact`.
                append_utf8(out, 0xFFFD);
                exact = false;
            }
        } else {
            out.append(bytes.substr(start, pos - start));
        }
    }
    return changed;
}

}  // namespace

// The bytes must not be a view of this thread's buffer from an earlier call, since convert clears
// the buffer before it reads. Whether the text is exact is dropped here; toolkit_text_exact tells.
std::string_view toolkit_text(std::string_view bytes, ControlChars controls) {
    if (plain_ascii(bytes)) return bytes;
    thread_local std::string buffer;
    bool exact = true;
    if (!convert(bytes, controls, buffer, exact)) return bytes;
    return buffer;
}

std::string to_toolkit(std::string_view bytes, ControlChars controls) {
    return std::string(toolkit_text(bytes, controls));
}

// Runs the real conversion, so it also hands out slots. After a true answer, converting the same
// bytes finds those slots again and cannot fail for lack of room.
bool toolkit_text_exact(std::string_view bytes) {
    if (plain_ascii(bytes)) return true;
    std::string scratch;
    bool exact = true;
    convert(bytes, ControlChars::Bridged, scratch, exact);
    return exact;
}

std::string from_toolkit(std::string_view toolkit) {
    // Private characters are encoded EE xx xx or EF xx xx.
    if (toolkit.find_first_of("\xEE\xEF") == std::string_view::npos) return std::string(toolkit);
    std::string out;
    out.reserve(toolkit.size());
    std::size_t pos = 0;
    while (pos < toolkit.size()) {
        const std::size_t start = pos;
        const auto cp = next_code_point(toolkit, pos);
        const auto meaning = cp ? bridged_char(*cp) : std::nullopt;
        if (!meaning) {
            // Unbridged characters are copied as the bytes they came in, not encoded anew.
            out.append(toolkit.substr(start, pos - start));
        } else if (meaning->kind == BridgedChar::Kind::CodePoint) {
            append_utf8(out, meaning->value);
        } else {
            // Stray bytes and controls are single raw bytes; encoding 0x80 as UTF-8 here would
            // turn one byte into two.
            out.push_back(static_cast<char>(meaning->value));
        }
    }
    return out;
}

std::optional<BridgedChar> bridged_char(char32_t c) {
    if (c >= kPetsciiFirst && c <= kPetsciiLast) {
        const char32_t cp = 0x1FB00 + (c - kPetsciiFirst);
        // Not every place in this range is taken, so the forward mapping has to lead back to the
        // same character before the answer counts.
        if (legacy_computing_private(cp) == c) return BridgedChar{BridgedChar::Kind::CodePoint, cp};
        return std::nullopt;
    }
    if (c >= kBridgeBytesFirst && c < kBridgeControlsFirst) {
        return BridgedChar{BridgedChar::Kind::Byte, 0x80 + (c - kBridgeBytesFirst)};
    }
    if (c >= kBridgeControlsFirst && c < kBridgePoolFirst) {
        const char32_t code = c - kBridgeControlsFirst;
        return BridgedChar{BridgedChar::Kind::Control, code == 0x20 ? kDelete : code};
    }
    if (c >= kBridgePoolFirst && c <= kBridgePoolLast) {
        const auto& sources = pool().source_of;
        const std::size_t i = c - kBridgePoolFirst;
        // A slot not handed out yet stands for nothing, and from_toolkit then leaves the character
        // as it is.
        if (i < sources.size()) return BridgedChar{BridgedChar::Kind::CodePoint, sources[i]};
    }
    return std::nullopt;
}

char32_t shown_code_point(char32_t toolkit_char) {
    const auto meaning = bridged_char(toolkit_char);
    if (!meaning) return toolkit_char;
    switch (meaning->kind) {
        case BridgedChar::Kind::Byte:
            return 0xFFFD;
        case BridgedChar::Kind::Control:
            // Tab, 0x09, is shown as U+2409. DEL needs its own case because its picture does not
            // follow from its code.
            return meaning->value == kDelete ? 0x2421 : 0x2400 + meaning->value;
        case BridgedChar::Kind::CodePoint:
            break;
    }
    return meaning->value;
}

}  // namespace varnwick
