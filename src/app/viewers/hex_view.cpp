/*
 * Shows bytes as rows of hex and PETSCII text with go-to, search, selection by mouse and copying.
 * All of these meet in HexViewState: go-to, search and dragging set `highlight`, and the first two
 * also set `scroll_to`, which the row area uses up when it is next drawn. hex_view_show takes
 * input and runs searches before it draws the rows, so a new hit is visible in the same frame.
 * Rows, header, highlight and mouse hits share one grid of character columns, so a change to the
 * row format has to be made in all of them.
 */
#include "app/viewers/hex_view.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "app/app_utils.hpp"
#include "app/fonts.hpp"
#include "app/language.hpp"
#include "app/text_bridge.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/layout.hpp"
#include "domain/keys.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kRowBytes = 16;
// Character columns of a row: 8 offset digits and 2 blanks put the hex part at 10; 16 bytes of 3
// characters and one more blank put the characters at 59.
constexpr int kHexStart = 10;
constexpr int kCharStart = 59;
const Rgba kErrorRed = rgb(0xF05A5A);

std::string no_matches() { return std::string(tr("No matches")); }

// Gives -1 for anything that is not a hex digit, which the callers use as their validity test.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// All starts of `needle` in the haystack, overlapping ones included.
template <class Hay, class Needle, class Eq>
std::vector<std::uint64_t> kmp_find_all(const Hay& hay, std::size_t hay_size, const Needle& needle, Eq eq) {
    std::vector<std::uint64_t> hits;
    const std::size_t m = needle.size();
    // An empty needle has to leave here, since the code below reads needle[0] and fail[m - 1].
    if (m == 0 || hay_size < m) return hits;
    // fail[i] is the length of the longest proper beginning of the needle that also ends at i:
    // ABAB gives 0, 0, 1, 2. After a mismatch the search goes on from there and never steps back
    // in the haystack, so the time grows linearly with its size.
    std::vector<std::size_t> fail(m, 0);
    for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && !(needle[i] == needle[k])) k = fail[k - 1];
        if (needle[i] == needle[k]) ++k;
        fail[i] = k;
    }
    for (std::size_t i = 0, k = 0; i < hay_size; ++i) {
        while (k > 0 && !eq(hay, i, needle[k])) k = fail[k - 1];
        // `eq` compares a haystack element with a needle element, while the table uses ==. Both
        // must agree: one haystack element may equal only one needle value, or the table would
        // skip hits.
        if (eq(hay, i, needle[k])) ++k;
        if (k == m) {
            hits.push_back(i + 1 - m);
            // Going on from the longest overlap finds hits that share bytes: AA AA in AA AA AA
            // gives 0 and 1. It also keeps k below m, so needle[k] stays in range.
            k = fail[m - 1];
        }
    }
    return hits;
}

// Marks the current hit and asks for a scroll to it. Without hits the highlight stays untouched,
// so a selection made by mouse survives; `current` must be a valid index otherwise.
void show_hit(HexViewState& state) {
    const HexFindState& f = state.find;
    if (f.matches.empty()) return;
    const std::uint64_t hit = f.matches[f.current];
    state.highlight = HexRange{hit, hit + f.match_length};
    state.scroll_to = hit;
}

// The false turns key repeat off, so holding the chord counts once.
bool ctrl_key(Key key) {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl && ImGui::IsKeyPressed(key_code(key), false);
}

// Ctrl+C or the system's other copy chord, Ctrl+Insert; taken from the
// frame's input so that nothing else copies as well.
bool copy_chord_pressed() {
    ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyCtrl) return false;
    for (const Key key : {Key::C, Key::Insert}) {
        // Ctrl+Shift+Insert is not a copy chord here and stays with the other widgets.
        if (key == Key::Insert && io.KeyShift) continue;
        const int code = key_code(key);
        if (ImGui::IsKeyPressed(code, false)) {
            io.KeysDown[code] = false;
            io.KeysDownDuration[code] = -1.0f;
            return true;
        }
    }
    return false;
}

void red_text(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(kErrorRed));
    ImGui::TextUnformatted(text.c_str());
    ImGui::PopStyleColor();
}

}  // namespace

// The first two bytes of a PRG hold its load address, low byte first: 01 08 gives $0801. Shorter
// data has none.
std::optional<std::uint16_t> hex_load_address(std::span<const std::uint8_t> bytes, bool is_prg) {
    if (!is_prg || bytes.size() < 2) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

// A short last row is padded with three blanks for each missing byte, so its characters still
// start at column 59. The part before that is plain ASCII, so there a byte index equals a column;
// this no longer holds behind it.
std::string hex_row_text(std::uint64_t offset, std::span<const std::uint8_t> row, PetsciiCharset charset) {
    std::string text = fmt::format("{:08X}  ", offset);
    for (std::size_t i = 0; i < kRowBytes; ++i) {
        if (i < row.size())
            text += fmt::format("{:02X} ", row[i]);
        else
            text += "   ";
    }
    text += ' ';
    petscii_append_display(row, charset, text);
    return text;
}

// The widths 10 and 49 add up to 59 and so match kHexStart and kCharStart.
std::string hex_header_text() { return fmt::format("{:<10}{:<49}PETSCII", tr("Offset"), tr("Hex")); }

void hex_find_run(HexFindState& find, std::span<const std::uint8_t> bytes) {
    // Old results go first, so an empty query or a bad one leaves no hits of an earlier search. An
    // empty query gives no message either.
    find.matches.clear();
    find.current = 0;
    find.message.reset();
    if (find.query.empty()) return;
    if (!find.text_mode) {
        std::string digits;
        for (char c : find.query)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\f' && c != '\r') digits += c;
        // Blanks are already gone, so "A9 00" and "A900" are the same query. An odd number of
        // digits is refused because the last byte would be incomplete.
        const bool valid = !digits.empty() && digits.size() % 2 == 0 &&
                           std::all_of(digits.begin(), digits.end(), [](char c) { return hex_digit(c) >= 0; });
        if (!valid) {
            find.message = std::string(tr("Enter hex byte pairs, e.g. A9 00"));
            return;
        }
        const std::vector<std::uint8_t> needle = hex_pairs_to_bytes(digits);
        find.match_length = needle.size();
        find.matches =
            kmp_find_all(bytes, bytes.size(), needle,
                         [](std::span<const std::uint8_t> h, std::size_t i, std::uint8_t n) { return h[i] == n; });
    } else {
        // The query is compared as code points, since one character may take several bytes in
        // UTF-8. What can't be decoded becomes U+FFFD.
        std::u32string needle;
        for (std::size_t pos = 0; pos < find.query.size();)
            needle += next_code_point(find.query, pos).value_or(U'\uFFFD');
        // This character set has no small letters, so a typed "hello" has to be raised to "HELLO"
        // to find anything.
        if (find.charset == PetsciiCharset::UppercaseGraphics)
            for (char32_t& c : needle)
                if (c >= U'a' && c <= U'z') c = c - U'a' + U'A';
        // Counted in characters, which equals bytes in the data, because each PETSCII byte gives
        // at most one character.
        find.match_length = needle.size();
        const PetsciiCharset charset = find.charset;
        find.matches = kmp_find_all(bytes, bytes.size(), needle,
                                    [charset](std::span<const std::uint8_t> h, std::size_t i, char32_t n) {
                                        auto c = petscii_to_char(charset, h[i]);
                                        // A byte without a character matches nothing.
                                        return c && *c == n;
                                    });
    }
    if (find.matches.empty()) find.message = no_matches();
}

void hex_find_step(HexViewState& state, bool forward) {
    HexFindState& f = state.find;
    const std::uint64_t count = f.matches.size();
    if (count == 0) return;
    // Wraps at both ends. Adding `count` before the subtraction keeps the unsigned value from
    // falling below zero: with 5 hits, going back from 0 gives 4.
    f.current = forward ? (f.current + 1) % count : (count + f.current - 1) % count;
    show_hit(state);
}

// Returns true when the target was found; the field then closes and the byte is marked. On failure
// it stays open with a message, and neither highlight nor scroll position changes.
bool hex_goto_submit(HexViewState& state, std::span<const std::uint8_t> bytes, bool is_prg) {
    std::string_view text = trim_unicode_space(state.goto_text);
    if (text.starts_with('$'))
        text.remove_prefix(1);
    else if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    const std::string bad_number(tr("Enter a hexadecimal number"));
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return hex_digit(c) >= 0; })) {
        state.goto_error = bad_number;
        return false;
    }
    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    // Leading zeros were taken off before, so 16 digits are the most that fit into 64 bits and the
    // sum below can't overflow.
    if (text.size() > 16) {
        state.goto_error = bad_number;
        return false;
    }
    std::uint64_t value = 0;
    for (char c : text) value = value * 16 + static_cast<std::uint64_t>(hex_digit(c));
    std::uint64_t target = value;
    const auto load = hex_load_address(bytes, is_prg);
    if (state.c64_mode && load) {
        // Checked before the subtraction, which would wrap for an address below the load address.
        if (value > 0xFFFF || value < *load) {
            state.goto_error = std::string(tr("Address outside the program"));
            return false;
        }
        // The load address belongs to the byte at offset 2, behind the two header bytes: with
        // $0801, a typed $0810 gives 15 + 2 = 17.
        target = value - *load + 2;
    }
    // Applies to both modes: an address may be valid on the C64 and still lie behind the bytes
    // given here. Empty data refuses any target.
    if (target >= bytes.size()) {
        state.goto_error = std::string(tr("Outside the previewed bytes"));
        return false;
    }
    state.goto_error.reset();
    state.highlight = HexRange{target, target + 1};
    state.goto_open = false;
    state.scroll_to = target;
    return true;
}

// Two digits a byte with single blanks between, such as "A9 00". A range reaching past the data is
// cut at its end.
std::string hex_copy_text(std::span<const std::uint8_t> bytes, HexRange range) {
    std::string out;
    for (std::uint64_t i = range.start; i < range.end && i < bytes.size(); ++i) {
        if (!out.empty()) out += ' ';
        out += fmt::format("{:02X}", bytes[i]);
    }
    return out;
}

std::string hex_copy_petscii(std::span<const std::uint8_t> bytes, HexRange range, PetsciiCharset charset) {
    std::string out;
    // subspan requires a start within the data, so a range that lies wholly behind it returns
    // empty text first.
    if (range.start >= bytes.size()) return out;
    const std::uint64_t end = std::min<std::uint64_t>(range.end, bytes.size());
    petscii_append_display(bytes.subspan(range.start, end - range.start), charset, out);
    return out;
}

// The reverse of the go-to calculation: offset 17 with load address $0801 shows $0810. Only the
// start of the range decides, so a selection beginning in the first two bytes reads "PRG header"
// whatever its length.
std::string hex_selection_text(HexRange range, std::optional<std::uint16_t> load_address) {
    std::string text =
        fmt::format("{} ${:08X} · {} {}", tr("Offset"), range.start, range.end - range.start, tr("bytes"));
    if (load_address) {
        if (range.start >= 2) {
            const std::uint64_t c64 = std::uint64_t{*load_address} + range.start - 2;
            // The first test keeps a huge offset from wrapping in the sum; the second leaves the
            // address out where it would pass $FFFF.
            if (range.start - 2 <= 0xFFFF && c64 <= 0xFFFF) text += fmt::format("   C64 ${:04X}", c64);
        } else {
            text += "   ";
            text += tr("PRG header");
        }
    }
    return text;
}

// Columns 10 to 12 belong to byte 0, including the blank behind it, and 55 and 56 to byte 15. From
// 59 on each column is one byte, and the gap at 57 and 58 gives none.
std::optional<unsigned> hex_column_at(int position, std::size_t row_bytes) {
    std::optional<unsigned> column;
    if (position >= kHexStart && position <= 56)
        column = static_cast<unsigned>((position - kHexStart) / 3);
    else if (position >= kCharStart && position <= kCharStart + 15)
        column = static_cast<unsigned>(position - kCharStart);
    // In a short last row the columns behind the data hold no byte.
    if (column && *column >= row_bytes) column.reset();
    return column;
}

void hex_view_show(std::span<const std::uint8_t> bytes, bool is_prg, HexViewState& state, float max_height) {
    const auto load = hex_load_address(bytes, is_prg);
    bool copy_now = false;
    // Taken before any widget is drawn, so that a text field does not copy as well. Without a
    // highlight the chord is left to the fields.
    if (state.highlight) copy_now = copy_chord_pressed();

    // Toolbar.
    if (!state.font_size) state.font_size = 13.0f;
    bool goto_requested = action_button(tr("Go to… (Ctrl+G)"), false).clicked;
    ImGui::SameLine();
    bool find_requested = action_button(tr("Find… (Ctrl+F)"), false).clicked;
    if (!goto_requested) goto_requested = ctrl_key(Key::G);
    if (!find_requested) find_requested = ctrl_key(Key::F);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    ImGui::SliderFloat(tr("Font size").data(), &*state.font_size, 10.0f, 32.0f, "%.0f");

    // Character set.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("PETSCII");
    ImGui::SameLine();
    const PetsciiCharset before = state.find.charset;
    for (const PetsciiCharset charset : {PetsciiCharset::UppercaseGraphics, PetsciiCharset::LowercaseUppercase}) {
        if (charset != PetsciiCharset::UppercaseGraphics) ImGui::SameLine();
        if (chip_button(tr(petscii_charset_label(charset)), state.find.charset == charset).clicked)
            state.find.charset = charset;
    }
    bool search_now = false;
    // The hits of a text search belong to the character set they were found
    // in, whether the find bar is open or not.
    if (state.find.charset != before && state.find.text_mode) search_now = true;

    if (find_requested) {
        state.find.open = true;
        state.goto_open = false;
        state.focus_field = true;
    }
    // Only one of the two bars is open at a time. This comes second, so go-to wins if both were
    // asked for in one frame.
    if (goto_requested) {
        state.find.open = false;
        state.goto_open = true;
        state.goto_text.clear();
        state.goto_error.reset();
        state.focus_field = true;
    }

    if (state.goto_open) {
        if (load) {
            if (chip_button(tr("File offset"), !state.c64_mode).clicked) state.c64_mode = false;
            ImGui::SameLine();
            if (chip_button(tr("C64 address"), state.c64_mode).clicked) state.c64_mode = true;
        } else {
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(tr("File offset").data());
        }
        ImGui::SameLine();
        // The flag works once: it focuses the field in the frame the bar opens and is cleared at
        // the same time. The call applies to the next widget, so it has to stand before text_edit.
        if (std::exchange(state.focus_field, false)) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(90);
        TextEditOptions goto_options;
        goto_options.hint = "$0000";
        const std::string goto_before = state.goto_text;
        text_edit("##hex-goto", state.goto_text, goto_options);
        if (state.goto_text != goto_before) state.goto_error.reset();
        // Enter makes the field let go of the focus. Both conditions are needed, since clicking
        // elsewhere also ends the editing but must not submit.
        bool submit = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
        ImGui::SameLine();
        if (action_button(trc("hex_view", "Go"), true).clicked) submit = true;
        if (submit) hex_goto_submit(state, bytes, is_prg);
        // Tested again because a successful submit has just closed the bar.
        if (state.goto_open && state.goto_error) red_text(*state.goto_error);
    }

    bool step_back = false;
    bool step_next = false;
    if (state.find.open) {
        const bool was_text = state.find.text_mode;
        if (chip_button(tr("Hex bytes"), !state.find.text_mode).clicked) state.find.text_mode = false;
        ImGui::SameLine();
        if (chip_button("PETSCII", state.find.text_mode).clicked) state.find.text_mode = true;
        // The same query means something else in the other mode, so the old hits no longer hold.
        if (was_text != state.find.text_mode) search_now = true;
        ImGui::SameLine();
        // Has to be the id that text_edit gives its field, and the key has to be taken before that
        // field is drawn.
        const ImGuiID field_id = ImGui::GetID("##hex-find-query");
        if (ImGui::GetActiveID() == field_id) {
            // Enter steps through the hits; the field keeps the focus.
            const int enter = ImGui::GetKeyIndex(ImGuiKey_Enter);
            if (ImGui::IsKeyPressed(enter, true)) {
                if (ImGui::GetIO().KeyShift)
                    step_back = true;
                else
                    step_next = true;
                // Taken from this frame: the toolkit reads a press from the
                // key's down time, which the field would see and let go.
                ImGui::GetIO().KeysDown[enter] = false;
                ImGui::GetIO().KeysDownDuration[enter] = -1.0f;
            }
        }
        if (std::exchange(state.focus_field, false)) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(160);
        const std::string query_before = state.find.query;
        text_edit("##hex-find-query", state.find.query);
        if (state.find.query != query_before) search_now = true;
        ImGui::SameLine();
        if (action_button(tr("Previous"), false).clicked) step_back = true;
        ImGui::SameLine();
        if (action_button(tr("Next"), false).clicked) step_next = true;
    }
    // Runs before the steps below, so Previous and Next move through the new hits. A search
    // without hits also removes the highlight.
    if (search_now) {
        hex_find_run(state.find, bytes);
        if (state.find.matches.empty())
            state.highlight.reset();
        else
            show_hit(state);
    }
    if (step_back) hex_find_step(state, false);
    if (step_next) hex_find_step(state, true);
    // Opening the bar again brings back the hit it stood on, although no new search ran.
    if (find_requested && !goto_requested) show_hit(state);
    if (state.find.open) {
        if (state.find.message) red_text(*state.find.message);
        if (!state.find.matches.empty()) {
            ImGui::SameLine();
            // `current` counts from 0 and is shown from 1, followed by the hit's file offset.
            ImGui::TextUnformatted(fmt::format("{} / {}   ${:08X}", state.find.current + 1, state.find.matches.size(),
                                               state.find.matches[state.find.current])
                                       .c_str());
        }
    }

    // The rows: only those in view are laid out.
    const float font_size = std::round(*state.font_size);
    FontScope font(FontFamily::DiskMono, font_size);
    const float row_h = ImGui::GetTextLineHeight();
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float char_w = ImGui::CalcTextSize("0").x;
    // Rounded up: 33 bytes make 3 rows. The header line is counted on top of that wherever rows +
    // 1 is used.
    const std::size_t rows = (bytes.size() + kRowBytes - 1) / kRowBytes;
    const float rows_h = static_cast<float>(rows + 1) * (row_h + spacing);
    const ImGuiStyle& style = ImGui::GetStyle();
    // As high as the rows need, but not above `max_height`, and at least 40 points even where that
    // is smaller.
    const float height =
        std::max(40.0f, std::min(max_height, rows_h + 2 * style.WindowPadding.y + style.ScrollbarSize));
    ImGui::BeginChild("hex-rows", ImVec2(0, height), true, ImGuiWindowFlags_HorizontalScrollbar);
    if (state.scroll_to) {
        ImGui::SetScrollY(static_cast<float>(*state.scroll_to / kRowBytes + 1) * (row_h + spacing));
        state.scroll_to.reset();
    }
    const bool dark = theme_dark();
    const ImU32 offset_colour = to_imu32(preset_accent_colour());
    const ImU32 hex_colour = to_imu32(dark ? rgb(0xE2E6EE) : rgb(0x212737));
    const ImU32 char_colour = to_imu32(rgb(0x34BA78));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool hovered = ImGui::IsWindowHovered();
    std::optional<std::uint64_t> byte_under_pointer;

    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows + 1), row_h + spacing);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (r == 0) {
                ImGui::TextUnformatted(hex_header_text().c_str());
                continue;
            }
            const std::uint64_t first = static_cast<std::uint64_t>(r - 1) * kRowBytes;
            const std::size_t count = std::min<std::size_t>(kRowBytes, bytes.size() - first);
            const auto row = bytes.subspan(first, count);
            const std::string text = hex_row_text(first, row, state.find.charset);
            // The characters are cut off and converted on their own, since they may take several
            // bytes each.
            const std::string chars = to_toolkit(std::string_view(text).substr(kCharStart), ControlChars::Kept);
            // Both ranges leave out their end. A highlight from 14 to 18 gives columns 14 to 16 in
            // the first row and 0 to 2 in the second.
            if (state.highlight && state.highlight->start < first + count && state.highlight->end > first) {
                const unsigned s = static_cast<unsigned>(std::max(state.highlight->start, first) - first);
                const unsigned e = static_cast<unsigned>(std::min(state.highlight->end, first + count) - first);
                const ImU32 orange = to_imu32(rgb(0xFF9646));
                // The last byte's trailing blank stays unfilled: bytes 14 to 16 cover columns 52
                // to 57.
                dl->AddRectFilled(ImVec2(at.x + char_w * static_cast<float>(kHexStart + 3 * s), at.y),
                                  ImVec2(at.x + char_w * static_cast<float>(kHexStart + 3 * e - 1), at.y + row_h),
                                  orange);
                dl->AddRectFilled(ImVec2(at.x + char_w * static_cast<float>(kCharStart + s), at.y),
                                  ImVec2(at.x + char_w * static_cast<float>(kCharStart + e), at.y + row_h), orange);
            }
            dl->AddText(at, offset_colour, text.data(), text.data() + kHexStart);
            dl->AddText(ImVec2(at.x + char_w * kHexStart, at.y), hex_colour, text.data() + kHexStart,
                        text.data() + kCharStart);
            dl->AddText(ImVec2(at.x + char_w * kCharStart, at.y), char_colour, chars.c_str());
            if (state.highlight && state.highlight->start < first + count && state.highlight->end > first) {
                // Highlighted bytes in black on the orange.
                const unsigned s = static_cast<unsigned>(std::max(state.highlight->start, first) - first);
                // Same limits as the rectangles above; the black text must lie exactly over the
                // text already drawn.
                const unsigned e = static_cast<unsigned>(std::min(state.highlight->end, first + count) - first);
                const ImU32 black = IM_COL32(0, 0, 0, 255);
                dl->AddText(ImVec2(at.x + char_w * static_cast<float>(kHexStart + 3 * s), at.y), black,
                            text.data() + kHexStart + 3 * s, text.data() + kHexStart + 3 * e - 1);
                // Built anew from the bytes, because a column can't be turned into a position in
                // the UTF-8 text.
                std::string hl;
                petscii_append_display(row.subspan(s, e - s), state.find.charset, hl);
                hl = to_toolkit(hl, ControlChars::Kept);
                dl->AddText(ImVec2(at.x + char_w * static_cast<float>(kCharStart + s), at.y), black, hl.c_str());
            }
            // Gives the drawn row its size in the layout: 75 characters wide for the sideways
            // scrolling, and as high as the clipper expects.
            ImGui::Dummy(ImVec2(char_w * static_cast<float>(kCharStart + kRowBytes), row_h));
            // Half the spacing above and below counts to the row, so a drag does not lose its byte
            // between two rows.
            if (hovered && mouse.y >= at.y - spacing / 2 && mouse.y < at.y + row_h + spacing / 2) {
                const int position = static_cast<int>(std::floor((mouse.x - at.x) / char_w));
                if (auto column = hex_column_at(position, count)) byte_under_pointer = first + *column;
            }
        }
    }
    clipper.End();
    // A drag starts only on a byte; a click in a gap or outside the rows leaves the selection
    // alone.
    if (byte_under_pointer && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) state.drag_anchor = byte_under_pointer;
    if (state.drag_anchor && ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        if (byte_under_pointer) {
            // Works in both directions, and the + 1 takes in the last byte: from 20 back to 17
            // gives 17 to 21, four bytes.
            const HexRange range{std::min(*state.drag_anchor, *byte_under_pointer),
                                 std::max(*state.drag_anchor, *byte_under_pointer) + 1};
            // The rows of this frame were already drawn with the old highlight, so another frame
            // is needed to show the new one.
            if (state.highlight != range) request_frame();
            state.highlight = range;
        }
        // While the pointer rests at an edge the view keeps scrolling, so the
        // next frame must come without any input.
        const float top = ImGui::GetWindowPos().y;
        const float bottom = top + ImGui::GetWindowHeight();
        // Within 8 points of an edge, or beyond it, the view moves one row each frame.
        if (mouse.y < top + 8) {
            ImGui::SetScrollY(ImGui::GetScrollY() - (row_h + spacing));
            request_frame();
        }
        if (mouse.y > bottom - 8) {
            ImGui::SetScrollY(ImGui::GetScrollY() + (row_h + spacing));
            request_frame();
        }
    }
    ImGui::EndChild();
    // Releasing the button ends the drag but keeps the highlight for copying.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) state.drag_anchor.reset();

    if (state.highlight) {
        ImGui::TextUnformatted(hex_selection_text(*state.highlight, load).c_str());
        ImGui::SameLine();
        // The chord taken at the top acts here, so it copies the highlight as it stands after this
        // frame's input.
        if (action_button(tr("Copy hex"), false).clicked || copy_now)
            ImGui::SetClipboardText(hex_copy_text(bytes, *state.highlight).c_str());
        ImGui::SameLine();
        if (action_button(tr("Copy PETSCII"), false).clicked)
            ImGui::SetClipboardText(hex_copy_petscii(bytes, *state.highlight, state.find.charset).c_str());
    }
}

}  // namespace varnwick
