#pragma once
// The hex view: rows of 16 bytes with their offset and PETSCII characters, a
// go-to bar (file offset or, for a PRG file, C64 address), a find bar (hex
// bytes or PETSCII text, Knuth-Morris-Pratt, overlapping hits), mouse
// selection and copying as hex or PETSCII.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain/petscii.hpp"

namespace varnwick {

struct HexRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;  // exclusive
    friend bool operator==(const HexRange&, const HexRange&) = default;
};

struct HexFindState {
    std::string query;
    std::vector<std::uint64_t> matches;
    std::uint64_t match_length = 0;
    std::uint64_t current = 0;
    std::optional<std::string> message;
    PetsciiCharset charset = PetsciiCharset::UppercaseGraphics;
    bool open = false;
    bool text_mode = false;
};

struct HexViewState {
    std::optional<std::uint64_t> drag_anchor;
    std::optional<HexRange> highlight;
    std::string goto_text;
    HexFindState find;
    std::optional<float> font_size;
    std::optional<std::string> goto_error;
    bool goto_open = false;
    bool c64_mode = false;
    // Where the rows should scroll on the next frame (a byte offset).
    std::optional<std::uint64_t> scroll_to;
    bool focus_field = false;
};

// The load address of a PRG file: bytes 0 and 1, little-endian.
std::optional<std::uint16_t> hex_load_address(std::span<const std::uint8_t> bytes, bool is_prg);

// "OOOOOOOO  HH HH … HH  PETSCII" for the row starting at `offset`.
std::string hex_row_text(std::uint64_t offset, std::span<const std::uint8_t> row, PetsciiCharset charset);
// The header row above the data rows.
std::string hex_header_text();

// Runs the search of the find bar over the bytes; see the find bar's rules.
void hex_find_run(HexFindState& find, std::span<const std::uint8_t> bytes);

// Steps to the previous or next hit (wrapping) and highlights it.
void hex_find_step(HexViewState& state, bool forward);

// The go-to bar's submit: highlights and scrolls to the target or sets
// goto_error. Returns true on a jump.
bool hex_goto_submit(HexViewState& state, std::span<const std::uint8_t> bytes, bool is_prg);

// "A9 00 8D" for the highlighted bytes.
std::string hex_copy_text(std::span<const std::uint8_t> bytes, HexRange range);
std::string hex_copy_petscii(std::span<const std::uint8_t> bytes, HexRange range, PetsciiCharset charset);

// "Offset $00000010 · 16 bytes[   C64 $0811 | PRG header]".
std::string hex_selection_text(HexRange range, std::optional<std::uint16_t> load_address);

// Which byte column (0–15) a character position of a row selects.
std::optional<unsigned> hex_column_at(int position, std::size_t row_bytes);

// One frame of the view.
void hex_view_show(std::span<const std::uint8_t> bytes, bool is_prg, HexViewState& state, float max_height);

}  // namespace varnwick
