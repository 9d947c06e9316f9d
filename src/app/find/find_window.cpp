/*
 * Draws the Find files dialog with Dear ImGui, rebuilding it every frame from FindState.
 * find_results_window stacks the header, the form, the column heads, the results list, the preview
 * and the bottom bar, and gives the list and preview the height that is left after the form. The
 * widgets edit FindState in place, while anything the caller must carry out is reported through
 * one FindAction reference, where a later write in the same frame replaces an earlier one. Rows
 * come from state.order, which is only read here, so it has to be brought up to date before the
 * list is drawn. Focus, scroll and preview-scroll requests are one-shot flags that the drawing
 * code clears when it takes them.
 */
#include "app/find/find_window.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <span>

#include "app/fonts.hpp"
#include "app/icons/file_glyphs.hpp"
#include "app/icons/file_icon_cache.hpp"
#include "app/icons/icon_kind.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/menus/popup_menus.hpp"
#include "app/panes/text_elide.hpp"
#include "app/size_texts.hpp"
#include "app/text_bridge.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/input_box.hpp"
#include "app/widgets/layout.hpp"
#include "app/widgets/segmented.hpp"
#include "domain/search_results.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// One value serves the row's Selectable, the clipper's step and the scroll arithmetic in
// results_list. Giving any of them a different height would make scrolling to the selected row
// land in the wrong place.
constexpr float kRowHeight = 32;
constexpr float kLineHeight = 20;

Rgba muted() { return pair(rgb(0x969EAE), rgb(0x7E8696)); }
Rgba head_text() { return pair(rgb(0x586174), rgb(0xB2B9C6)); }
Rgba strong() { return pair(rgb(0x212737), rgb(0xE2E6EE)); }
// The tints are worked out on each call from the current preset and the dark flag. Keeping a
// result in a static would leave the old colours on screen after a theme change.
Rgba block_line() { return preset_tint(pair(rgb(0xE8ECF3), rgb(0x343841)), theme_preset(), theme_dark()); }
Rgba head_fill() { return preset_tint(pair(rgb(0xF3F7FC), rgb(0x1E2127)), theme_preset(), theme_dark()); }
Rgba gutter_fill() { return preset_tint(pair(rgb(0xF7F8FA), rgb(0x1D1F25)), theme_preset(), theme_dark()); }

// Absolute screen x positions, computed once per frame and shared by column_heads and
// results_list, which is what keeps heads and cells aligned. A max at or below its min is allowed
// and means the cell is not drawn.
struct Columns {
    float name_min, name_max, folder_min, folder_max, type_min, type_max, size_min, size_max, modified_min,
        modified_max;
};

// Type, size and date have fixed widths measured from the right edge; folder takes 40% of the rest
// and name what remains. For left 0 and right 1000, folder_max is 620, the folder is 0.4 * 572 =
// 228.8 wide and the name runs from 48 to 377.2. At right 480 the folder's floor of 60 applies,
// name_max becomes 26, left of name_min, and clipped_text then draws no name.
Columns columns_for(float left, float right) {
    Columns c{};
    c.modified_min = right - 136;
    c.modified_max = right - 24;
    c.size_min = right - 222;
    c.size_max = right - 150;
    c.type_min = right - 366;
    c.type_max = right - 236;
    c.folder_max = right - 380;
    c.folder_min = c.folder_max - std::max(0.4f * (c.folder_max - (left + 48)), 60.0f);
    // The 48 pixels before the name hold the row's icon, which is drawn from name_min - 24 to
    // name_min - 8.
    c.name_min = left + 48;
    c.name_max = c.folder_min - 14;
    return c;
}

// Our text (names keep their raw bytes): draw_text and text_size take it
// through the text bridge themselves.
void clipped_text(ImDrawList* dl, float x_min, float x_max, float y, float size, Rgba colour, std::string_view text,
                  FontFamily family = FontFamily::Proportional, bool right = false) {
    if (x_max <= x_min) return;
    float x = x_min;
    // Right-aligned text wider than its cell falls back to x_min, so its beginning stays visible
    // and the clip rectangle cuts the end.
    if (right) x = std::max(x_min, x_max - text_size(family, size, text).x);
    // The final true intersects this rectangle with the current one, so a row half scrolled out of
    // the list cannot paint over its surroundings. The extra 2 pixels above and 6 below keep tall
    // letters and descenders from being cut.
    dl->PushClipRect(ImVec2(x_min, y - 2), ImVec2(x_max, y + size + 6), true);
    draw_text(dl, ImVec2(x, y), family, size, colour, text);
    dl->PopClipRect();
}

// Shortened from the start, so the innermost folders and the name stay in view.
std::string elided_start(std::string_view text, float size, float width) {
    // Callers pass the difference of two column edges, which can be negative in a narrow window,
    // so it is raised to zero before the text is shortened.
    return elide_start(text, std::max(0.0f, width), font_measure(font_for(FontFamily::Proportional, size), size));
}

// An empty depth means no limit, while 0 means the folder itself without subfolders. The other
// cases mirror the choices of the depth combo in form, so a new choice there needs a case here or
// it shows a blank caption.
std::string_view depth_label(const std::optional<std::uint64_t>& depth) {
    if (!depth) return tr("In all subfolders");
    switch (*depth) {
        case 0:
            return tr("Only in this folder");
        case 1:
            return tr("1 level deep");
        case 2:
            return tr("2 levels deep");
        case 3:
            return tr("3 levels deep");
        case 5:
            return tr("5 levels deep");
        case 10:
            return tr("10 levels deep");
        default: return "";
    }
}

// A chip click takes the keyboard from the field; the field gets it back, so
// that Enter searches again with the new option instead of going to a result.
void chip(bool& flag, std::string_view text, std::string_view hover, RightToLeftRow& row, FindField field,
          FindField& refocus) {
    row.add([&flag, text, hover, field, &refocus] {
        if (toggle_chip(text, flag, hover).clicked) {
            flag = !flag;
            // form has already taken and cleared this frame's request before it draws the chips,
            // so the value written here is acted on in the next frame.
            refocus = field;
        }
    });
}

// A drop-down as wide as its longest choice needs (never narrower than
// `least`): "greater than", "MB" and their Russian texts are shown whole.
bool fitted_combo(const char* id, std::span<const std::string> choices, std::size_t current, float least,
                  std::size_t& chosen) {
    float widest = 0;
    for (const std::string& c : choices) widest = std::max(widest, ImGui::CalcTextSize(c.c_str()).x);
    const ImGuiStyle& style = ImGui::GetStyle();
    // The width is the longest text plus the padding on both sides plus one frame height for the
    // square arrow button. Rounding up keeps a fractional text width from cutting the last letter.
    ImGui::SetNextItemWidth(std::max(least, std::ceil(widest + 2 * style.FramePadding.x + ImGui::GetFrameHeight())));
    bool changed = false;
    // A current index past the end shows the last choice instead of reading outside the span. The
    // span itself must not be empty, since size() - 1 would then wrap round.
    if (ImGui::BeginCombo(id, choices[std::min(current, choices.size() - 1)].c_str())) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (ImGui::Selectable(choices[i].c_str(), i == current)) {
                // chosen is written only on a click, and also when the current entry is clicked
                // again. Callers share one variable between several combos, so they must look at
                // the return value before using it.
                chosen = i;
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    return changed;
}

// The size and date filters: a framed group as tall as its two rows, drawn
// behind them once they are laid out, so nothing inside is cut or scrolled.
void filter_group(FindState& state) {
    space_y(10);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 frame_min = ImGui::GetCursorScreenPos();
    const float frame_width = ImGui::GetContentRegionAvail().x;
    // The widgets go to channel 1 and the frame to channel 0, which the merge puts first. The
    // frame can therefore be painted after its height is known and still lie beneath. Split,
    // channel changes and merge must stay paired on this same draw list.
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(frame_min.x + 14, frame_min.y + 12));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    constexpr float kFirstCell = 120;

    ImGui::Checkbox(to_toolkit(tr("Size")).c_str(), &state.size_filter);
    ImGui::SameLine(kFirstCell, 8);
    ImGui::BeginDisabled(!state.size_filter);
    const std::array<std::string, 3> cmps = {to_toolkit(tr("less than")), to_toolkit(tr("equal to")),
                                             to_toolkit(tr("greater than"))};
    std::size_t chosen = 0;
    if (fitted_combo("##find-size-cmp", cmps, state.size_cmp, 96, chosen)) state.size_cmp = static_cast<std::uint8_t>(chosen);
    ImGui::SameLine(0, 8);
    ImGui::SetNextItemWidth(70);
    TextEditOptions size_options;
    size_options.hint = "100";
    text_edit("##find-size", state.size_text, size_options);
    ImGui::SameLine(0, 8);
    const std::array<std::string, 4> units = {to_toolkit(tr("B")), to_toolkit(tr("KB")), to_toolkit(tr("MB")),
                                              to_toolkit(tr("GB"))};
    if (fitted_combo("##find-size-unit", units, state.size_unit, 60, chosen)) state.size_unit = chosen;
    ImGui::EndDisabled();
    // An enabled size filter whose text is blank or only spaces gets 100 back in the same frame,
    // so it does not stay without a number. With the filter off the text is left as it is.
    if (state.size_filter && trim_unicode_space(state.size_text).empty()) state.size_text = "100";
    if (state.size_filter) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        label(tr("folders are not shown"), FontFamily::Proportional, 12, muted());
    }

    ImGui::AlignTextToFramePadding();
    label(tr("Date modified"), FontFamily::Proportional, 13, strong());
    ImGui::SameLine(kFirstCell, 8);
    const std::array<std::string_view, 3> modes = {tr("Any"), tr("Not older than"), tr("Range")};
    if (auto clicked = segmented_choice_row(modes, state.date_mode)) state.date_mode = static_cast<std::uint8_t>(*clicked);
    // date_mode is the index into modes: 0 shows no fields, 1 the age, 2 the two dates. Switching
    // only hides fields; their texts stay in FindState and return when the mode is chosen again.
    if (state.date_mode == 1) {
        ImGui::SameLine(0, 6);
        ImGui::SetNextItemWidth(50);
        text_edit("##find-age", state.age_text);
        ImGui::SameLine(0, 8);
        const std::array<std::string, 6> ages = {to_toolkit(tr("minutes")), to_toolkit(tr("hours")),
                                                 to_toolkit(tr("days")),    to_toolkit(tr("weeks")),
                                                 to_toolkit(tr("months")),  to_toolkit(tr("years"))};
        if (fitted_combo("##find-age-unit", ages, state.age_unit, 90, chosen)) state.age_unit = chosen;
    } else if (state.date_mode == 2) {
        TextEditOptions date_options;
        // The options keep only a pointer to the hint, so the converted string needs a name and
        // must live until both date fields are drawn.
        const std::string hint = to_toolkit(tr("DD.MM.YYYY"));
        date_options.hint = hint.c_str();
        ImGui::SameLine(0, 6);
        ImGui::AlignTextToFramePadding();
        label(tr("from"), FontFamily::Proportional, 13, strong());
        ImGui::SameLine(0, 6);
        ImGui::SetNextItemWidth(100);
        text_edit("##find-date-from", state.date_from, date_options);
        ImGui::SameLine(0, 6);
        ImGui::AlignTextToFramePadding();
        label(tr("to"), FontFamily::Proportional, 13, strong());
        ImGui::SameLine(0, 6);
        ImGui::SetNextItemWidth(100);
        text_edit("##find-date-to", state.date_to, date_options);
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        label(tr("either date can be omitted"), FontFamily::Proportional, 12, muted());
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // GetItemRectMax refers to the group that EndGroup has just closed, so no other item may come
    // between the two calls. The 12 pixels added match the offset of the group's top from the
    // frame.
    const ImVec2 frame_max(frame_min.x + frame_width, ImGui::GetItemRectMax().y + 12);
    dl->ChannelsSetCurrent(0);
    const float rounding = std::clamp(std::round(6 * theme_rounding()), 0.0f, 255.0f);
    dl->AddRectFilled(frame_min, frame_max, to_imu32(gutter_fill()), rounding);
    dl->AddRect(frame_min, frame_max, to_imu32(block_line()), rounding, 0, 1.0f);
    dl->ChannelsMerge();
    // Moving the cursor alone does not enlarge the window's content. The zero-height item placed
    // at the frame's bottom does, and it makes the next widget start below the frame instead of
    // below the group.
    ImGui::SetCursorScreenPos(ImVec2(frame_min.x, frame_max.y));
    ImGui::Dummy(ImVec2(frame_width, 0));
}

void form(FindState& state, const FindWindowInputs& inputs, FindAction& action, bool running) {
    // All conditions are locked while a search runs, so the form keeps showing what that search
    // was started with. The header and the bottom bar lie outside this block, so Close, Filters
    // and Stop still respond.
    ImGui::BeginDisabled(running);
    // Both focus requests are read and reset in one step. Were they left set, the field would grab
    // the keyboard again every frame and the user could never move to another one.
    const bool take_focus = std::exchange(state.focus_form, false);
    const FindField refocus = std::exchange(state.refocus, FindField::None);
    const Response mask = input_box(
        "find-mask", state.mask,
        state.name_regex ? tr("Name (regex): ^IMG_\\d{4}\\.jpe?g$")
                         : tr("Name: *.txt;*.doc | temp*   — empty: all files"),
        IconKind::Search, state.name_regex ? FontFamily::Monospace : FontFamily::Proportional, 14, inputs.recent_masks,
        [&](RightToLeftRow& row) {
            chip(state.name_regex, ".*", tr("Regular expression instead of masks"), row, FindField::Mask,
                 state.refocus);
            chip(state.name_case, "Aa", tr("Match case in name"), row, FindField::Mask, state.refocus);
        },
        take_focus || refocus == FindField::Mask);
    if (mask.hovered) {
        tooltip_text(state.name_regex
                         ? tr("The regular expression is matched against the file name (without path).")
                         : tr("Masks separated by “;” or space; without * and ? part of the name is searched. After "
                              "“|” — exclusions: files (*.bak) and folders (node_modules\\)."));
    }
    space_y(10);
    const Response text = input_box(
        "find-text", state.text, tr("Text inside the file — optional"), IconKind::Document,
        state.text_regex ? FontFamily::Monospace : FontFamily::Proportional, 14, inputs.recent_texts,
        [&](RightToLeftRow& row) {
            const FindField f = FindField::Contents;
            chip(state.other_encodings, "1251",
                 tr("Also search in UTF-16 LE and Windows-1251 encodings (not for regular expressions)"), row, f,
                 state.refocus);
            chip(state.not_contain, "≠", tr("Find files that do NOT contain this text"), row, f, state.refocus);
            chip(state.text_regex, ".*", tr("Regular expression; ^ and $ — start and end of line"), row, f,
                 state.refocus);
            chip(state.words_only, "W", tr("Whole words: “cat” won’t match “category”"), row, f, state.refocus);
            chip(state.text_case, "Aa", tr("Match case"), row, f, state.refocus);
        },
        refocus == FindField::Contents);
    // Derived afresh each frame from the field, so it should not be set elsewhere. Nothing is
    // trimmed: a single space already counts as text to look for.
    state.text_on = !state.text.empty();
    space_y(10);

    const float roots_width = std::max(0.4f * ImGui::GetContentRegionAvail().x, 220.0f);
    // The input box is given no width of its own, so this child window bounds it to 40% of the
    // line, at least 220 pixels, and lets the depth combo follow on the same line.
    ImGui::BeginChild("find-roots-cell", ImVec2(roots_width, 34), false, ImGuiWindowFlags_NoScrollbar);
    const Response roots = input_box("find-roots", state.roots, tr("Folder; several — separated by “;”"),
                                     IconKind::Folder, FontFamily::Proportional, 13.5f, {});
    ImGui::EndChild();
    ImGui::SameLine(0, 10);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##find-depth", to_toolkit(depth_label(state.max_depth)).c_str())) {
        const std::array<std::optional<std::uint64_t>, 7> choices = {std::nullopt, 0, 1, 2, 3, 5, 10};
        for (const auto& c : choices) {
            // Comparing the optionals directly makes the unlimited choice the highlighted one when
            // max_depth is empty, and keeps it distinct from a depth of 0.
            if (ImGui::Selectable(to_toolkit(depth_label(c)).c_str(), c == state.max_depth)) state.max_depth = c;
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine(0, 10);
    const std::array<std::string_view, 3> scopes = {tr("All"), tr("Files"), tr("Folders")};
    if (auto clicked = segmented_choice_row(scopes, state.scope)) state.scope = static_cast<std::uint8_t>(*clicked);
    ImGui::SameLine(0, 10);
    ImGui::Checkbox(to_toolkit(tr("Hidden")).c_str(), &state.include_hidden);
    if (ImGui::IsItemHovered()) tooltip_text(tr("Search among hidden and system files"));
    ImGui::SameLine(0, 10);
    ImGui::Checkbox(to_toolkit(tr("In ZIP")).c_str(), &state.search_zip);
    if (ImGui::IsItemHovered()) {
        tooltip_text(tr("Search among file names in ZIP archives (text inside archives is not searched)"));
    }

    // Closing the group only hides it. The size and date conditions keep their values in state,
    // and the count on the header's chip still shows them.
    if (state.filters_open) filter_group(state);
    ImGui::EndDisabled();
    // Enter in a text field ends its editing, so it arrives together with lost_focus. Requiring
    // both keeps a click elsewhere from starting a search, and keeps Enter pressed outside these
    // boxes from doing so. The size, age and date fields take no part in this test.
    if (inputs.enter && (mask.lost_focus || text.lost_focus || roots.lost_focus)) action = FindAction::Search;
    if (state.error) {
        space_y(6);
        label(*state.error, FontFamily::Proportional, 13, rgb(0xF05A5A));
    }
}

void header(FindState& state, FindAction& action) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float right = top.x + ImGui::GetContentRegionAvail().x;
    label(tr("Find files"), FontFamily::Semibold, 14.5f, strong());
    label(find_status_text(state), FontFamily::Proportional, 12.5f, muted());
    // The buttons are placed at absolute positions beside the two labels, which moves the cursor.
    // It is saved here and restored after the row so that the form starts below the status line.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    RightToLeftRow row(ImGui::GetID("find-header"), right, top.y + 16, 6);
    row.add([&] {
        if (icon_toggle_button(IconKind::Close, true, tr("Close (Esc)")).clicked) {
            action = FindAction::Close;
        }
    });
    row.add([&] {
        // Counts the conditions in force, whether or not the group is open: a size filter together
        // with a date range gives 2.
        const int n = (state.size_filter ? 1 : 0) + (state.date_mode != 0 ? 1 : 0);
        const std::string text = n > 0 ? trf("Filters · {}", n) : std::string(tr("Filters"));
        if (toggle_chip(text, state.filters_open, tr("Size and date modified")).clicked) {
            state.filters_open = !state.filters_open;
        }
    });
    ImGui::SetCursorScreenPos(after);
    space_y(10);
}

void column_heads(FindState& state, const Columns& c, float y) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    struct Head {
        std::string_view text;
        float min, max;
        bool right;
    };
    // The position in this array is the column number that find_header_click receives and that
    // sort_key is compared with, so reordering the heads changes what each one sorts by. The name
    // head starts 24 pixels early to cover the icons too.
    const std::array<Head, 5> heads = {{{tr("Name"), c.name_min - 24, c.name_max, false},
                                        {tr("Folder"), c.folder_min, c.folder_max, false},
                                        {tr("Type"), c.type_min, c.type_max, false},
                                        {tr("Size"), c.size_min, c.size_max, true},
                                        {tr("Modified"), c.modified_min, c.modified_max, false}}};
    for (std::uint8_t i = 0; i < heads.size(); ++i) {
        const Head& h = heads[i];
        // A column squeezed to nothing is left out, since InvisibleButton asserts on a zero size.
        if (h.max <= h.min) continue;
        ImGui::SetCursorScreenPos(ImVec2(h.min, y));
        // The five buttons share one label, so the index is what gives each its own ID.
        ImGui::PushID(i);
        const bool clicked = ImGui::InvisibleButton("find-head", ImVec2(h.max - h.min, 28));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        const float w = text_size(FontFamily::Proportional, 11.5f, h.text).x;
        const float x = h.right ? h.max - w : h.min;
        draw_text(dl, ImVec2(x, y + 7), FontFamily::Proportional, 11.5f, hovered ? accent() : head_text(), h.text);
        if (state.sort_dir != 2 && state.sort_key == i) {
            // The triangle is 6 pixels wide. After left-aligned text it follows with a gap of 6;
            // right-aligned text ends at the column's edge, so there it goes in front, again with
            // a gap of 6.
            const float tx = h.right ? x - 12 : x + w + 6;
            const float cy = y + 14;
            const ImU32 col = to_imu32(head_text());
            if (state.sort_dir == 1) {
                dl->AddTriangleFilled(ImVec2(tx, cy + 3), ImVec2(tx + 6, cy + 3), ImVec2(tx + 3, cy - 3), col);
            } else {
                dl->AddTriangleFilled(ImVec2(tx, cy - 3), ImVec2(tx + 6, cy - 3), ImVec2(tx + 3, cy + 3), col);
            }
        }
        if (hovered) {
            // Clicks go from ascending to descending to found order, so on the column that is
            // sorted descending the next click removes the sorting, and the tooltip says so.
            tooltip_text(state.sort_dir == 0 && state.sort_key == i ? tr("Reset sorting") : trc("find_window", "Sort"));
        }
        if (clicked) find_header_click(state, i);
    }
}

// A folder's glyph; a file's desktop icon when file icons are on and it is
// not inside an archive (whose members have no icon of their own), else the
// built-in glyph of its category.
void hit_icon(ImDrawList* dl, ImVec2 min, ImVec2 max, const SearchHit& hit, const std::string& name) {
    if (hit.is_dir) return folder_icon_paint(dl, min, max);
    // A bare entry with just what the icon lookup and the glyph need. os_name takes the hit's
    // path, while extension and category come from the displayed name.
    FileEntry entry;
    entry.name = name;
    entry.os_name = hit.path;
    entry.extension = extension_of_name(name);
    entry.category = category_of_name(name);
    // The member test comes first, so file_icon_draw is not even asked about archive members. When
    // it returns false, the built-in glyph below is drawn instead.
    if (!hit.member && file_icon_draw(dl, min, max, entry)) return;
    file_icon_paint(dl, min, max, entry.category, entry.extension);
}

// row_menu casts the menu's number straight to FindAction. Renumbering one side alone would make
// an entry perform a different action, so that has to fail at compile time.
static_assert(find_row_action::go_to == static_cast<std::uint8_t>(FindAction::GoTo) &&
                  find_row_action::view == static_cast<std::uint8_t>(FindAction::View) &&
                  find_row_action::edit == static_cast<std::uint8_t>(FindAction::Edit) &&
                  find_row_action::open == static_cast<std::uint8_t>(FindAction::Open) &&
                  find_row_action::copy_path == static_cast<std::uint8_t>(FindAction::CopyPath),
              "the found item's menu answers with the window's own action codes");

// The menu of the row at `row`: a chosen entry selects that row and answers
// its action.
void row_menu(const SearchHit& hit, std::uint64_t row, std::uint64_t& selected, FindAction& action) {
    // The popup attaches to the last submitted item, so this must run right after the row's
    // Selectable, before another item is added.
    if (!ImGui::BeginPopupContextItem("find-row-menu")) return;
    std::optional<std::size_t> chosen_row;
    std::uint8_t chosen = static_cast<std::uint8_t>(FindAction::None);
    find_result_context_menu(hit.is_dir, hit.member.has_value(), chosen_row, row, chosen);
    ImGui::EndPopup();
    // Without a choice neither the selection nor the action is touched, so an open menu does not
    // overwrite what another widget reported in this frame.
    if (!chosen_row) return;
    selected = *chosen_row;
    action = static_cast<FindAction>(chosen);
}

void results_list(FindState& state, const Columns& c, float height, FindAction& action) {
    const auto n = state.run ? state.run->hits.size() : 0;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    auto centred = [&](std::string_view text) {
        const ImVec2 size = text_size(FontFamily::Proportional, 13.5f, text);
        draw_text(ImGui::GetWindowDrawList(),
                  ImVec2(origin.x + (width - size.x) / 2, origin.y + (height - size.y) / 2), FontFamily::Proportional,
                  13.5f, muted(), text);
        // The message is only painted, so this item takes up the list's full height and keeps the
        // preview and the buttons from moving up.
        ImGui::Dummy(ImVec2(width, height));
    };
    if (!state.run) return centred(tr("Set the conditions and press Enter"));
    if (n == 0) {
        return centred(state.run->running ? tr("Searching…") : tr("Nothing found"));
    }
    // Negative values leave both axes as they are, so the user's own scrolling stands unless a
    // selection has to be brought into view below.
    ImGui::SetNextWindowScroll(ImVec2(-1, -1));
    if (state.scroll_to_selected) {
        // Moves the list by the least that shows the whole row, using the scroll and height stored
        // in the last frame because the child does not exist yet. With scroll 0, height 300 and
        // row 12, the row spans 384 to 416, so the new scroll is 416 - 300 = 116. A row above the
        // view becomes the top one, and a row already in view changes nothing.
        const float y = static_cast<float>(state.selected) * kRowHeight;
        float s = state.list_scroll;
        if (s > y) {
            s = y;
        } else if (s + state.list_height < y + kRowHeight) {
            s = y + kRowHeight - state.list_height;
        }
        state.list_scroll = std::max(0.0f, s);
        ImGui::SetNextWindowScroll(ImVec2(0, state.list_scroll));
        state.scroll_to_selected = false;
    }
    ImGui::BeginChild("find-results", ImVec2(0, height), false);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGuiListClipper clipper;
    // Only rows in view are built, so a long list costs little. The clipper computes positions
    // from the fixed height, which is why no row may be taller than the others.
    clipper.Begin(static_cast<int>(state.order.size()), kRowHeight);
    while (clipper.Step()) {
        for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
            // r is the place on screen and index the place in found order. state.selected holds r,
            // so it must go through order to reach a hit.
            const auto index = state.order[static_cast<std::size_t>(r)];
            // An entry that points past the current hits is skipped instead of being read out of
            // bounds.
            if (index >= n) continue;
            const SearchHit& hit = state.run->hits[index];
            ImGui::PushID(r);
            const ImVec2 row_min = ImGui::GetCursorScreenPos();
            const bool selected = static_cast<std::uint64_t>(r) == state.selected;
            if (ImGui::Selectable("##find-row", selected, ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, kRowHeight))) {
                state.selected = static_cast<std::uint64_t>(r);
                if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) action = FindAction::GoTo;
            }
            // A right click selects the row before its menu opens, so the preview shows the result
            // the menu is about.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) state.selected = static_cast<std::uint64_t>(r);
            row_menu(hit, static_cast<std::uint64_t>(r), state.selected, action);
            const float ty = row_min.y + (kRowHeight - 13) / 2 - 1;
            const std::string name = search_hit_name(hit);
            const Rgba text_colour = strong();
            const float icon_y = row_min.y + kRowHeight / 2;
            hit_icon(dl, ImVec2(c.name_min - 24, icon_y - 8), ImVec2(c.name_min - 8, icon_y + 8), hit, name);
            clipped_text(dl, c.name_min, c.name_max, ty, 13.5f, text_colour, name);
            // This is the full width of the name even when it was clipped. After a long name the
            // badge and the snippet therefore start beyond name_max, and clipped_text drops them
            // instead of painting them over the folder.
            float after_name = c.name_min + text_size(FontFamily::Proportional, 13.5f, name).x;
            if (hit.member) {
                const std::string_view badge = tr("in archive");
                clipped_text(dl, after_name + 8, c.name_max, ty + 1, 12, rgb(0xFF9646), badge);
                after_name += 8 + text_size(FontFamily::Proportional, 12, badge).x;
            }
            if (hit.snippet && !hit.snippet->empty()) {
                clipped_text(dl, after_name + 14, c.name_max, ty + 1, 12.5f, pair(rgb(0x586174), rgb(0xB2B9C6)),
                             *hit.snippet, FontFamily::Monospace);
            }
            clipped_text(dl, c.folder_min, c.folder_max, ty, 12.5f, muted(),
                         elided_start(search_hit_folder(hit), 12.5f, c.folder_max - c.folder_min));
            clipped_text(dl, c.type_min, c.type_max, ty, 12.5f, muted(),
                         text_elide_end(font_for(FontFamily::Proportional, 12.5f), 12.5f, search_hit_type_text(hit, current_language()),
                                        c.type_max - c.type_min, "…"));
            if (!hit.is_dir) clipped_text(dl, c.size_min, c.size_max, ty, 12.5f, muted(), format_size(hit.size),
                                          FontFamily::Proportional, true);
            clipped_text(dl, c.modified_min, c.modified_max, ty, 12.5f, muted(),
                         hit.modified ? format_time(hit.modified) : std::string("—"));
            // The rectangle test covers the whole row but looks only at the position. The window
            // test adds that no popup or other window lies over the list, so an open row menu does
            // not get the path tooltip on top.
            if (ImGui::IsMouseHoveringRect(row_min, ImVec2(row_min.x + width, row_min.y + kRowHeight)) &&
                ImGui::IsWindowHovered()) {
                tooltip_text(find_hit_path_text(hit));
            }
            ImGui::PopID();
        }
    }
    // Kept for the next frame's scroll calculation. Both values describe the current window, so
    // they must be read before EndChild.
    state.list_scroll = std::clamp(ImGui::GetScrollY(), 0.0f, ImGui::GetScrollMaxY());
    state.list_height = ImGui::GetWindowHeight();
    ImGui::EndChild();
}

void preview_pane(FindState& state, const std::optional<SearchHit>& hit, float height) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    dl->AddRectFilled(top, ImVec2(top.x + width, top.y + 32), to_imu32(gutter_fill()));
    float info_left = top.x + width - 24;
    if (hit) {
        const std::string info = hit->is_dir ? format_time(hit->modified)
                                             : fmt::format("{} · {}", format_size(hit->size), format_time(hit->modified));
        const float w = text_size(FontFamily::Proportional, 12.5f, info).x;
        // The size and date are placed first and the path gets what is left. In a strip 800 wide
        // that starts at 0, an info text of 150 begins at 626 and the path runs from 24 to 586.
        info_left -= w;
        draw_text(dl, ImVec2(info_left, top.y + 9), FontFamily::Proportional, 12.5f, muted(), info);
        clipped_text(dl, top.x + 24, info_left - 40, top.y + 9, 12.5f, head_text(),
                     elided_start(find_hit_path_text(*hit), 12.5f, info_left - 40 - (top.x + 24)));
    }
    ImGui::Dummy(ImVec2(width, 32));
    const float body = std::max(0.0f, height - 32);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    auto centred = [&](std::string_view text) {
        const ImVec2 size = text_size(FontFamily::Proportional, 13, text);
        draw_text(dl, ImVec2(origin.x + (width - size.x) / 2, origin.y + (body - size.y) / 2),
                  FontFamily::Proportional, 13, muted(), text);
        ImGui::Dummy(ImVec2(width, body));
    };
    if (!hit) return centred(tr("Select a result to see its contents"));
    if (state.preview.lines.empty()) {
        if (state.preview.message) return centred(word(*state.preview.message));
        // With neither lines nor a message the body stays blank but keeps its height, so the
        // bottom bar does not jump.
        ImGui::Dummy(ImVec2(width, body));
        return;
    }
    // Path and member become part of the child window's ID, so each result has its own scroll
    // position. The path alone would not tell two members of the same archive apart.
    ImGui::PushID(hit->path.c_str());
    ImGui::PushID(hit->member ? hit->member->c_str() : "");
    // Cleared even when there is no matching line, so the jump is made at most once and the user
    // can scroll freely afterwards. It has to come before BeginChild, because it applies to the
    // next window.
    if (state.preview.scroll_pending) {
        state.preview.scroll_pending = false;
        if (state.preview.match_line) {
            ImGui::SetNextWindowScroll(
                ImVec2(0, std::max(0.0f, static_cast<float>(*state.preview.match_line) * kLineHeight - body / 3)));
        }
    }
    // Without spacing the lines follow at exactly kLineHeight, as the clipper and the scroll
    // offset above assume.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::BeginChild("find-preview", ImVec2(0, body), false);
    ImDrawList* pdl = ImGui::GetWindowDrawList();
    const std::string mark = find_mark_text(state);
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(state.preview.lines.size()), kLineHeight);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const ImVec2 p = ImGui::GetCursorScreenPos();
            const float right = p.x + ImGui::GetContentRegionAvail().x;
            // Reserves the line and moves the cursor on; everything else in the line is painted at
            // the saved position p and does not affect the layout.
            ImGui::Dummy(ImVec2(right - p.x, kLineHeight));
            pdl->AddRectFilled(p, ImVec2(p.x + 56, p.y + kLineHeight), to_imu32(gutter_fill()));
            // match_line counts from 0, while the number shown is i + 1. An empty match_line
            // equals no line, so nothing is highlighted then.
            if (state.preview.match_line == static_cast<std::uint64_t>(i)) {
                pdl->AddRectFilled(ImVec2(p.x + 56, p.y), ImVec2(right, p.y + kLineHeight),
                                   to_imu32(preset_surface_color(pair(rgb(0xEAF2FF), rgb(0x1E3254)), 0.09f, 0.22f)));
            }
            const std::string number = std::to_string(i + 1);
            const float nw = text_size(FontFamily::Monospace, 12, number).x;
            draw_text(pdl, ImVec2(p.x + 46 - nw, p.y + 4), FontFamily::Monospace, 12, muted(), number);
            float x = p.x + 66;
            pdl->PushClipRect(ImVec2(p.x + 60, p.y), ImVec2(right, p.y + kLineHeight), true);
            // The runs cover the line from left to right without gaps, so adding up their widths
            // gives each one's place. A marked run's background is painted before its text, or it
            // would hide the letters.
            for (const auto& [run, marked] : preview_line_layout(state.preview.lines[static_cast<std::size_t>(i)], mark,
                                                                 state.text_case)) {
                const float w = text_size(FontFamily::Monospace, 13, run).x;
                if (marked) {
                    pdl->AddRectFilled(ImVec2(x, p.y + 2), ImVec2(x + w, p.y + kLineHeight - 2),
                                       to_imu32(pair(rgb(0xFFE88C), rgb(0x5E501C))));
                }
                draw_text(pdl, ImVec2(x, p.y + 3), FontFamily::Monospace, 13, strong(), run);
                x += w;
            }
            pdl->PopClipRect();
        }
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopID();
    ImGui::PopID();
}

void bottom_bar(FindState& state, FindAction& action, bool running) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    draw_text(ImGui::GetWindowDrawList(), ImVec2(top.x, top.y + 22), FontFamily::Proportional, 12, muted(),
              tr("Enter — go to · F3 — view · F4 — editor · Esc — close"));
    RightToLeftRow row(ImGui::GetID("find-buttons"), top.x + width, top.y + 30, 10);
    const std::uint64_t n = state.run ? state.run->hits.size() : 0;
    // Offered only once a run exists and has ended; before the first search and during one the
    // button is absent.
    if (!running && state.run) {
        row.add([&] {
            if (action_button(tr("New search"), false).clicked) action = FindAction::NewSearch;
        });
    }
    row.add([&] {
        ImGui::BeginDisabled(n == 0);
        const Response r = action_button(tr("Files to pane"), false);
        ImGui::EndDisabled();
        if (r.hovered) tooltip_text(tr("Show all results in the current pane"));
        if (r.clicked && n > 0) action = FindAction::ShowInPane;
    });
    row.add([&] {
        // Stop and Find take the same place in the row, so a second search cannot be started from
        // here while one is running.
        if (running) {
            if (action_button(tr("Stop"), false).clicked) action = FindAction::Stop;
        } else {
            ButtonLook look;
            look.text = tr("Find");
            look.fill = preset_accent_colour();
            look.text_color = rgb(0xFFFFFF);
            look.min_width = 76;
            look.radius = 5 * theme_rounding();
            if (app_button(look).clicked) action = FindAction::Search;
        }
    });
    ImGui::SetCursorScreenPos(top);
    // Takes 60 pixels whatever the buttons needed; find_results_window subtracts the same amount
    // when it divides the height, so the two must change together.
    ImGui::Dummy(ImVec2(width, 60));
}

}  // namespace

// Searches lowered copies but cuts the original, so the runs keep the line's own letters. "Cat a
// cat" with the mark "cat" and no case matching gives "Cat" marked, " a " plain and "cat" marked.
// The views point into line, which must outlive the result.
std::vector<std::pair<std::string_view, bool>> preview_line_layout(std::string_view line, std::string_view mark,
                                                                    bool match_case) {
    std::vector<std::pair<std::string_view, bool>> out;
    const std::string lowered_line = match_case ? std::string(line) : full_lower(line);
    const std::string lowered_mark = match_case ? std::string(mark) : full_lower(mark);
    // Offsets found in the lowered copy are applied to the original, which cannot work once
    // lowering has changed the byte length, as it can for some letters. The line is then returned
    // whole and unmarked. An empty mark is caught here too, since it would match everywhere
    // without moving on.
    if (mark.empty() || lowered_mark.empty() || lowered_line.size() != line.size()) {
        out.emplace_back(line, false);
        return out;
    }
    auto boundary = [&](std::size_t at) {
        // In UTF-8 a byte of the form 10xxxxxx continues a character, so a cut is allowed only
        // before other bytes or at the end of the line.
        return at >= line.size() || (static_cast<unsigned char>(line[at]) & 0xC0) != 0x80;
    };
    std::size_t p = 0;
    while (p < line.size()) {
        const std::size_t at = lowered_line.find(lowered_mark, p);
        if (at == std::string::npos) break;
        const std::size_t end = at + lowered_mark.size();
        // A match that would split a character ends the marking; the rest of the line is added as
        // one plain run below.
        if (!boundary(at) || !boundary(end)) break;
        if (at > p) out.emplace_back(line.substr(p, at - p), false);
        out.emplace_back(line.substr(at, end - at), true);
        // The search goes on after the match, so marks never overlap: "aa" in "aaa" marks the
        // first two letters and leaves the last one plain.
        p = end;
    }
    if (p < line.size()) out.emplace_back(line.substr(p), false);
    return out;
}

std::string find_status_text(const FindState& state) {
    if (!state.run) return std::string(tr("by name, content and properties · Alt+F7"));
    const SearchRun& run = *state.run;
    if (run.running) {
        return trf("found {} · files scanned: {}, folders: {}", run.hits.size(), run.files_checked,
                   run.folders_scanned);
    }
    const double seconds = std::chrono::duration<double>(run.elapsed).count();
    const std::string_view word = run.stopped ? tr("stopped, found") : tr("found");
    std::string text = trf("{} {} in {:.1f} s · files scanned: {}, folders: {}", word, run.hits.size(), seconds,
                           run.files_checked, run.folders_scanned);
    // Added only when something could not be read, so an ordinary result keeps its short text.
    if (run.unreadable > 0) text += trf(" · inaccessible: {}", run.unreadable);
    return text;
}

void find_results_window(FindState& state, const FindWindowInputs& inputs, FindAction& action) {
    // Read once, so the form and the bottom bar agree within a frame on whether a search is
    // running.
    const bool running = state.run && state.run->running;
    const float start_y = ImGui::GetCursorScreenPos().y;
    header(state, action);
    form(state, inputs, action, running);
    space_y(10);
    // Measured after drawing, because the form's height changes with the filter group and the
    // error line.
    const float used = ImGui::GetCursorScreenPos().y - start_y;
    // One 60 is the bottom bar and the other stays free. With max_height 900 and 200 used, 580
    // remain: the results get floor(394.4) = 394 and the preview the other 186. The minimum of 300
    // keeps both usable in a low window, even if the content then exceeds max_height.
    const float b = std::max(inputs.max_height - used - 60 - 60, 300.0f);
    const float results_height = std::floor(0.68f * b);
    const float preview_height = b - results_height;

    const ImVec2 block = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddLine(block, ImVec2(block.x + width, block.y), to_imu32(block_line()));
    dl->AddRectFilled(ImVec2(block.x, block.y + 1), ImVec2(block.x + width, block.y + 29), to_imu32(head_fill()));
    const Columns c = columns_for(block.x, block.x + width);
    column_heads(state, c, block.y + 1);
    ImGui::SetCursorScreenPos(ImVec2(block.x, block.y + 29));
    // The 29 pixels taken off are the separator line and the 28 pixels of column heads already
    // drawn from this share.
    results_list(state, c, std::max(0.0f, results_height - 29), action);
    // The selected hit is looked up after the list has handled its clicks, so the path line
    // follows a new selection in the same frame.
    preview_pane(state, find_selected_hit(state), preview_height);
    bottom_bar(state, action, running);
}

}  // namespace varnwick
