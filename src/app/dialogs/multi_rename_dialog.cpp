/*
 * Collects the entries to rename from a panel, lets the user edit masks beside a live preview, and
 * carries out the batch. Opening stores a dialog state in the app; after that each frame refreshes
 * the preview, draws the dialog, and then acts on what was pressed. Drawing edits the settings and
 * marks in that state directly, while Reset, Cancel and Rename are only noted as requests. Edits
 * made while drawing therefore reach the preview and the counts in the next frame. Wishes for
 * focus and caret outlive a frame in the widget memory, under a key shared by the mask field and
 * the element chips.
 */
#include "app/dialogs/multi_rename_dialog.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <unordered_set>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/commands/file_commands.hpp"
#include "app/dialog_frame.hpp"
#include "app/dialogs/dialog_slot.hpp"
#include "app/dialogs/rename_recovery_text.hpp"
#include "app/icons/icon_painter.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "app/text_bridge.hpp"
#include "app/toolkit_text.hpp"
#include "app/widget_memory.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/input_box.hpp"
#include "domain/path_text.hpp"
#include "domain/rename_case.hpp"
#include "domain/unicode_text.hpp"
#include "infra/fsops/rename_batch.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

constexpr Rgba kErrorRed = rgb(0xF05A5A);
constexpr Rgba kFolderAmber = rgb(0xF7B63A);
// Used for the row itself and for the list clipper, which works out positions from it; the two
// must agree or rows would be drawn in the wrong place while scrolling.
constexpr float kRowHeight = 30;
// How many frames a focus request is repeated at most; it ends sooner once the field is active.
constexpr int kFocusFrames = 8;
// The preview's share of a frame; drawing the dialog takes the rest.
constexpr std::chrono::milliseconds kPreviewWorkPerFrame{8};

Rgba strong_colour() { return colors::primary_text(); }
Rgba muted_colour() { return colors::muted_text(); }
Rgba faint_colour() { return colors::disabled(); }

std::string_view mask_help() {
    return tr(
        "Mask elements:\n"
        "[N] name · [E] extension · [P] folder · [G] parent folder\n"
        "[N2-5] characters 2…5 · [N2,3] 3 characters from the 2nd · [N3-] from the 3rd to the end · [N-4-] "
        "last 4\n"
        "[C] counter · [C10+5:3] start at 10, step 5, 3 digits\n"
        "[Y] [M] [D] [h] [m] [s] date and time modified, e.g. [Y-M-D]\n"
        "[S] size in bytes\n"
        "[U] UPPERCASE · [L] lowercase · [F] Every Word · [n] as is\n"
        "[[] and []] — the brackets themselves");
}

// The name as it is shown: stray bytes as U+FFFD.
std::string shown(std::string_view raw) { return to_valid_utf8(raw); }

// Times before zero are dropped like absent ones, because the result is unsigned and a cast would
// turn a small negative time into a huge positive one.
std::optional<std::uint64_t> item_time(const FileEntry& e) {
    if (!e.modified || *e.modified < 0) return std::nullopt;
    return static_cast<std::uint64_t>(*e.modified);
}

// The entries to rename: the marked ones in display order (the whole
// listing, also those the name filter hides), else the one under the cursor.
std::vector<RenameItem> items_of(const Panel& tab) {
    std::vector<RenameItem> items;
    auto add = [&](const FileEntry& e) {
        // Both paths below go through this test, so the result can be empty even with the cursor
        // on an entry, for instance on the parent folder. The caller has to handle that.
        if (e.is_parent || e.not_selectable) return;
        items.push_back(RenameItem{e.os_name, e.size, item_time(e), e.is_dir});
    };
    // Marks take precedence: once there are some, the entry under the cursor is not considered,
    // even if it is not marked.
    if (!tab.selection.empty()) {
        auto visit = [&](std::size_t i) {
            if (tab.selection.contains(i)) add(tab.entries[i]);
        };
        // The positions are entry indexes in display order. With positions 2, 0, 1 and entries 0
        // and 2 marked, the result is entry 2, then entry 0. Without positions the entries are
        // taken in their stored order.
        if (tab.order.positions) {
            for (const std::uint32_t i : *tab.order.positions) visit(i);
        } else {
            for (std::size_t i = 0; i < tab.entries.size(); ++i) visit(i);
        }
        return items;
    }
    if (const FileEntry* e = tab.cursor_entry()) add(*e);
    return items;
}

// Draws only, on a square of 15 by 15 around the centre; clicks are the caller's business. The set
// state fills the box and returns early, while empty and mixed share the outlined box and mixed
// adds a dash.
void draw_check_box(ImDrawList* dl, ImVec2 centre, int state /* 0 empty, 1 set, 2 mixed */) {
    const ImVec2 a(centre.x - 7.5f, centre.y - 7.5f), b(centre.x + 7.5f, centre.y + 7.5f);
    const Rgba accent_colour = accent();
    if (state == 1) {
        dl->AddRectFilled(a, b, to_imu32(accent_colour), radius(4));
        // The tick's colour is chosen against the accent, which fills the box behind it.
        const Rgba mark = button_text_color(accent_colour, rgb(0xFFFFFF));
        dl->AddLine(ImVec2(a.x + 3.5f, centre.y), ImVec2(centre.x - 1, b.y - 4), to_imu32(mark), 1.8f);
        dl->AddLine(ImVec2(centre.x - 1, b.y - 4), ImVec2(b.x - 3.5f, a.y + 4), to_imu32(mark), 1.8f);
        return;
    }
    dl->AddRectFilled(a, b, to_imu32(colors::field_fill()), radius(4));
    dl->AddRect(a, b, to_imu32(colors::outline()), radius(4), 0, 1.2f);
    if (state == 2) dl->AddLine(ImVec2(a.x + 4, centre.y), ImVec2(b.x - 4, centre.y), to_imu32(accent_colour), 1.8f);
}

// Draws a column of `width` at the cursor. Not a child window: a new child
// skips its items in its first frame, and the focus asked for there with them.
void column(float width, const std::function<void()>& draw) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float saved_content = window->ContentRegionRect.Max.x, saved_work = window->WorkRect.Max.x;
    const float right = ImGui::GetCursorScreenPos().x + width;
    // Widgets that size themselves by the space left read these two edges, so moving them makes
    // such widgets stop at the column's right side instead of the window's.
    window->ContentRegionRect.Max.x = right;
    window->WorkRect.Max.x = right;
    // The group turns the column into a single item, which lets the caller put the next column
    // beside it with SameLine.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    draw();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // The edges belong to the whole window: left as they are, whatever follows would be laid out
    // in the narrow column.
    window->ContentRegionRect.Max.x = saved_content;
    window->WorkRect.Max.x = saved_work;
}

void caption(std::string_view text) { label(text, FontFamily::Proportional, 13, muted_colour()); }

// The caret of a field, in characters, when the field has kept its state.
std::optional<int> field_caret(ImGuiID id) {
    // ImGui keeps the editing state of one text field at a time and returns null for another id.
    // The caret is thus unknown once a different field has been edited, or before this one was
    // first used.
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (!state) return std::nullopt;
    return state->Stb.cursor;
}

void set_field_caret(ImGuiID id, int caret) {
    ImGuiInputTextState* state = ImGui::GetInputTextState(id);
    if (!state) return;
    // The wanted position may lie beyond the text the field holds, so it is limited to that
    // length. The cursor and both selection ends move together; a selection left behind would be
    // replaced by the next typed character.
    caret = std::clamp(caret, 0, state->CurLenW);
    state->Stb.cursor = state->Stb.select_start = state->Stb.select_end = caret;
}

// What the name-mask field is still to receive: the keyboard focus (asked
// before the field is drawn), then a caret position once it is active.
struct FocusMemory {
    int focus_frames = 0;  // frames left to keep asking for the focus
    // Stays set until the field is active, because only then can the caret be placed for good.
    bool caret_to_end = false;
    // Position after an inserted element, counted in characters, not bytes.
    std::optional<int> caret;
};

// Draws one clickable mask element and inserts its token on a click. The width is 9 before the
// token, 5 between token and title and 13 after the title; the wrapping code in rename_dialog_show
// computes the same sum, so a change here has to be made there too.
void element_chip(const RenameElement& element, std::string_view name_field_id, std::string& name_mask) {
    const ImVec2 token_size = text_size(FontFamily::Semibold, 12, element.token);
    const ImVec2 title_size = text_size(FontFamily::Proportional, 12.5f, element.title);
    const float width = token_size.x + 5 + title_size.x + 22;
    // The token serves as the widget id, so two chips in the table must not share a token.
    Response r = sense_rect(ImGui::GetID(std::string(element.token).c_str()), ImVec2(width, 26), true);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float light = 0.09f, dark = 0.22f;
    if (r.hovered) {
        dl->AddRectFilled(r.min, r.max, to_imu32(preset_surface_color(colors::field_fill(), light, dark)), radius(13));
        dl->AddRect(r.min, r.max, to_imu32(accent()), radius(13));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    } else {
        dl->AddRectFilled(r.min, r.max, to_imu32(colors::field_fill()), radius(13));
        dl->AddRect(r.min, r.max, to_imu32(colors::outline()), radius(13));
    }
    const float cy = (r.min.y + r.max.y) * 0.5f;
    draw_text(dl, ImVec2(r.min.x + 9, cy - token_size.y * 0.5f), FontFamily::Semibold, 12, accent(), element.token);
    draw_text(dl, ImVec2(r.min.x + 9 + token_size.x + 5, cy - title_size.y * 0.5f), FontFamily::Proportional, 12.5f,
              muted_colour(), element.title);
    hover_text(r, element.description);
    // The chips are drawn after the mask field, so the inserted token appears in the field from
    // the next frame on.
    if (r.clicked) rename_insert_token(name_field_id, name_mask, element.token);
}

// Draws one item with its old and new name and toggles its mark on a click. The preview must hold
// rows, not an error message, or std::get throws, and the index must lie within both the items and
// the rows. The two x values are offsets from the row's left edge.
void draw_row(const RenameDialog& d, std::size_t i, float width, float before_x, float after_x, std::vector<bool>& marks) {
    const RenameItem& item = d.items[i];
    const auto& rows = std::get<std::vector<RenameRow>>(d.preview);
    // An index past the end of the marks is shown as marked; the click at the end checks the range
    // again and then changes nothing.
    const bool marked = i >= marks.size() || marks[i];
    // The rows share the label "row", so the index is what makes their ids differ.
    ImGui::PushID(static_cast<int>(i));
    Response r = sense_rect(ImGui::GetID("row"), ImVec2(width, kRowHeight), true);
    ImGui::PopID();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (r.hovered) dl->AddRectFilled(r.min, r.max, to_imu32(colors::hover_fill()));
    dl->AddLine(ImVec2(r.min.x, r.max.y - 0.5f), ImVec2(r.max.x, r.max.y - 0.5f), to_imu32(colors::separator()));
    const float cy = (r.min.y + r.max.y) * 0.5f;
    draw_check_box(dl, ImVec2(r.min.x + 16, cy), marked ? 1 : 0);
    const float bx = r.min.x + before_x, ax = r.min.x + after_x;
    const ImVec2 ic(bx + 7, cy);
    icon_paint(dl, ImVec2(ic.x - 7, ic.y - 7), ImVec2(ic.x + 7, ic.y + 7),
               item.is_folder ? IconKind::Folder : IconKind::Document,
               item.is_folder ? kFolderAmber : rgb(0x8A94A6));
    const std::string name = shown(rename_current_name(item.path));
    const float text_h = text_size(FontFamily::Proportional, 13.5f, "Ag").y;
    // The old name is cut 30 before the second column, which leaves room for the arrow: it spans
    // 21 to 9 before that column, just inside the second clip area that starts at 22.
    dl->PushClipRect(ImVec2(bx + 22, r.min.y), ImVec2(ax - 30, r.max.y), true);
    draw_text(dl, ImVec2(bx + 22, cy - text_h * 0.5f), FontFamily::Proportional, 13.5f,
              marked ? strong_colour() : faint_colour(), name);
    dl->PopClipRect();
    dl->PushClipRect(ImVec2(ax - 22, r.min.y), ImVec2(r.max.x - 8, r.max.y), true);
    const RenameRow& row = rows[i];
    // The mark is tested first, so an unticked row says so whatever the preview holds for it. A
    // ticked row whose name stays the same is faint and has no arrow.
    if (!marked) {
        draw_text(dl, ImVec2(ax, cy - text_h * 0.5f), FontFamily::Proportional, 13.5f, faint_colour(),
                  tr("not renamed"));
    } else if (!row.changed) {
        draw_text(dl, ImVec2(ax, cy - text_h * 0.5f), FontFamily::Proportional, 13.5f, faint_colour(),
                  shown(row.new_name));
    } else {
        const Rgba colour = row.problem ? kErrorRed : accent();
        icon_paint(dl, ImVec2(ax - 15 - 6, cy - 6), ImVec2(ax - 15 + 6, cy + 6), IconKind::ArrowRight, colour);
        const std::string new_name = shown(row.new_name);
        const float w = text_size(FontFamily::Semibold, 13.5f, new_name).x;
        float name_end = r.max.x - 8;
        if (row.problem) {
            // The reason follows the name, and stays in the row when the name
            // is too long for it: the name gives way.
            const std::string suffix = fmt::format("— {}", tr(name_problem_text(*row.problem)));
            const ImVec2 ss = text_size(FontFamily::Proportional, 12.5f, suffix);
            // With the column at 400, the row ending at 700 and a reason 150 wide, a name 100 wide
            // puts the reason at 510. A name 250 wide would put it at 660, so it is held at 542
            // and the name is cut at 532. A reason wider than the column starts at 400 and hides
            // the name.
            const float suffix_x = std::max(ax, std::min(ax + w + 10, r.max.x - 8 - ss.x));
            draw_text(dl, ImVec2(suffix_x, cy - ss.y * 0.5f), FontFamily::Proportional, 12.5f, kErrorRed, suffix);
            name_end = suffix_x - 10;
        }
        dl->PushClipRect(ImVec2(ax - 22, r.min.y), ImVec2(std::max(ax, name_end), r.max.y), true);
        draw_text(dl, ImVec2(ax, cy - text_h * 0.5f), FontFamily::Semibold, 13.5f, colour, new_name);
        dl->PopClipRect();
    }
    dl->PopClipRect();
    if (row.changed && row.problem) hover_text(r, tr(name_problem_text(*row.problem)));
    // The marks are the dialog's own, so the click changes its state at once; this row's box was
    // already drawn and follows in the next frame.
    if (r.clicked && i < marks.size()) marks[i] = !marks[i];
}

// The batch, its undo step and what the panes show afterwards.
DialogEnding apply_rename(App& app, RenameDialog& d) {
    // Runs the batch, then updates history, panes, toast and undo step in that order. On failure
    // it returns before all of these: the dialog stays open with the reason, the panel keeps its
    // marks, and the former undo step remains.
    const auto pairs = rename_dialog_changes(d);
    RenameRecovery leftovers;
    auto done = fsops_rename_batch(pairs, &leftovers);
    if (!done) {
        show_rename_recovery(app, leftovers);
        d.rename_error = word(done.error().message);
        d.last_input.reset();
        return DialogEnding::Keep;
    }
    // Only a mask that led to a finished batch enters the history, which is the list offered as
    // recent masks in the name field.
    push_recent_text(app.settings.rename_mask_history, d.settings.name_mask);
    save_settings_or_toast(app);
    std::vector<std::string> folders;
    for (const auto& [from, to] : *done) {
        // One folder is added per renamed item, so the same folder can occur many times in the
        // list.
        if (auto parent = path_parent(to)) folders.emplace_back(*parent);
    }
    Panel& tab = active_tab_mut(app);
    // Read before the marks are cleared, as it decides below whether the renamed items are marked
    // again. The marks refer to entries by index, and a new listing may put other entries at those
    // indexes.
    const bool had_marks = !tab.selection.empty();
    tab.selection.clear();
    refresh_tabs_showing(app, folders);
    if (had_marks) {
        // The renamed items stay marked under their new names: the tab's
        // listing is taken in here (the rename already held this frame).
        panel_take_listing(tab, std::chrono::milliseconds(2000));
        // If the listing is still pending after the wait, the entries are not yet the new ones,
        // and the marks stay cleared rather than landing on wrong entries.
        if (!tab.listing) {
            std::unordered_set<std::string> targets;
            for (const auto& pair : *done) targets.insert(pair.second);
            std::vector<std::uint8_t> marks(tab.entries.size());
            // Entries are matched by the new path the batch reported. The marks are one byte per
            // entry, in the order of the entries.
            for (std::size_t i = 0; i < tab.entries.size(); ++i) marks[i] = targets.count(tab.entries[i].os_name) ? 1 : 0;
            tab.selection = Selection::from_marks(tab.entries.store(), std::move(marks));
        }
    }
    if (done->size() == 1) {
        // A single renamed item also gets the cursor, since its new name may have moved it
        // elsewhere in the listing.
        if (auto name = path_file_name(done->front().second)) panel_focus_name(tab, shown(*name));
    }
    // What an earlier batch left here and this one settled is told first.
    const std::string settled = rename_recovery_text(leftovers).value_or(std::string());
    show_toast_with_action(
        app.toast, (settled.empty() ? "" : settled + "\n") + trf("Renamed: {}", format_item_count(done->size())), false,
        ToastAction{std::string(tr("Undo")), Command(CommandId::Undo)});
    // Holds the pairs the batch reported as done, not those it was asked for, and replaces the
    // former undo step. The toast's button only issues the general Undo command, so it depends on
    // this being set.
    app.undo = UndoRenamed{*done};
    return DialogEnding::Close;
}

}  // namespace

// Built anew at each call, so the titles and descriptions come from the language in use at that
// moment. The first text of each entry goes into the mask as it stands.
std::vector<RenameElement> rename_element_table() {
    return {
        {"[N]", tr("Name"), tr("Name without extension")},
        {"[N1-3]", tr("Part of name"),
         tr("Characters 2 to 5: [N2-5]; 3 characters from the 2nd: [N2,3]; from the 3rd to the end: [N3-]; last 4: "
            "[N-4-]")},
        {"[E]", tr("Extension"), tr("Extension without the dot; ranges — same as for the name")},
        {"[C]", tr("Counter"),
         tr("Start, step and number of digits — in the fields below, or right in the mask: [C10+5:3]")},
        {"[P]", tr("Folder"), tr("Name of the folder containing the file; [G] — one level higher")},
        {"[Y-M-D]", tr("Date"),
         tr("Date modified: Y — year, M — month, D — day, in any order and with any separators")},
        {"[h-m-s]", tr("Time"), tr("Time modified: h — hours, m — minutes, s — seconds")},
        {"[U]", tr("UPPERCASE →"), tr("Then — uppercase; [L] — lowercase, [F] — Every Word, [n] — no change")},
        {"[S]", tr("Size"), tr("File size in bytes")},
    };
}

// Inserts at the caret, or at the end when the caret is unknown, then asks for focus and a caret
// just behind the token. In the mask "é[N]" with the caret after the first letter, one character
// is two bytes, so "[C]" goes in at byte 2 and the caret wish becomes 1 + 3 = 4.
void rename_insert_token(std::string_view name_field_id, std::string& name_mask, std::string_view token) {
    const ImGuiID id = input_box_field_id(name_field_id);
    // The field counts what the text bridge makes of the text: one unit per
    // character, and per stray byte.
    const auto chars = static_cast<int>(rename_char_count(name_mask));
    const int at = std::clamp(field_caret(id).value_or(chars), 0, chars);
    std::size_t byte = 0;
    for (int n = 0; n < at && byte < name_mask.size(); ++n) byte += rename_char_length(name_mask, byte);
    name_mask.insert(byte, token);
    // Key and type must match those in rename_dialog_show, which takes up these wishes in the next
    // frame.
    FocusMemory& memory = widget_memory().get_or<FocusMemory>(memory_id("mr-focus", id), FocusMemory{});
    memory.caret = at + static_cast<int>(rename_char_count(token));
    memory.focus_frames = kFocusFrames;
}

void rename_dialog_show(RenameDialog& d, float width, float list_height, std::string_view name_field_id,
                        const std::vector<std::string>& recent_masks, const RenameCounts& counts, bool can_rename,
                        RenameRequests& requests) {
    // Taken before drawing, so a row clicked in this frame does not yet change the heading's box
    // or the summary.
    const std::size_t marked_count = rename_marked_count(d);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
    dialog_header(IconKind::Pencil, accent(), tr("Multi-rename"),
                  fmt::format("{} · {}", rename_item_count_text(d.items.size()), shown(d.folder)));

    // Masks.
    const ImGuiID name_id = input_box_field_id(name_field_id);
    FocusMemory& focus = widget_memory().get_or<FocusMemory>(memory_id("mr-focus", name_id), FocusMemory{});
    // The caret is set in each frame until the field is active, and the wish is dropped only then.
    // Gaining focus through a request selects the whole text in ImGui, so the position has to be
    // set once more after that; otherwise the next key would overwrite the mask.
    if (focus.caret) {
        set_field_caret(name_id, *focus.caret);
        if (ImGui::GetActiveID() == name_id) focus.caret.reset();
    }
    if (focus.caret_to_end) {
        set_field_caret(name_id, static_cast<int>(rename_char_count(d.settings.name_mask)));
        if (ImGui::GetActiveID() == name_id) focus.caret_to_end = false;
    }
    const float ext_width = 190;
    const float name_width = width - ext_width - 12;
    // A one-time request from the dialog state: it is moved into the memory and cleared, so that
    // later frames do not pull the focus back from another field.
    if (d.focus_mask) {
        focus.focus_frames = kFocusFrames;
        focus.caret_to_end = true;
        d.focus_mask = false;
    }
    column(name_width, [&] {
        caption(tr("Name mask"));
        // The focus goes to a tab stop counted from here: in the box the
        // "Recent" button (when there is a list) and the help icon come
        // before the edit. A request made while the dialog has no size yet is
        // lost, so it is made again until the field holds the keyboard.
        if (ImGui::GetActiveID() == name_id) focus.focus_frames = 0;
        if (focus.focus_frames > 0) {
            --focus.focus_frames;
            // Without recent masks the help icon is stop 0 and the edit stop 1; with them the edit
            // is stop 2. Another focusable button placed before the edit means raising both
            // numbers.
            ImGui::SetKeyboardFocusHere(recent_masks.empty() ? 1 : 2);
        }
        input_box(name_field_id, d.settings.name_mask, "[N]", IconKind::Pencil, FontFamily::Proportional, 14,
                  recent_masks, [&](RightToLeftRow& row) {
                      row.add([&] {
                          small_icon_button(IconKind::Help, muted_colour(), mask_help());
                      });
                  });
    });
    ImGui::SameLine(0, 12);
    column(ext_width, [&] {
        caption(tr("Extension"));
        input_box("mr-ext", d.settings.extension_mask, tr("no extension"), IconKind::Document, FontFamily::Proportional,
                  14, {});
    });

    // Element chips, wrapping.
    {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
        const float left = ImGui::GetCursorScreenPos().x;
        float x = 0;
        bool first = true;
        for (const RenameElement& element : rename_element_table()) {
            const float w = text_size(FontFamily::Semibold, 12, element.token).x + 5 +
                            text_size(FontFamily::Proportional, 12.5f, element.title).x + 22;
            // x is the width used in the current line. At a width of 300, chips of 120 and 110
            // reach 236 with the gap; a third of 90 would reach 332, so it starts a new line and x
            // becomes 90.
            if (!first && x + 6 + w <= width) {
                ImGui::SameLine(0, 6);
                x += 6 + w;
            } else {
                // The first chip needs no move, even when it is wider than the line.
                if (!first) ImGui::SetCursorScreenPos(ImVec2(left, ImGui::GetCursorScreenPos().y));
                x = w;
            }
            first = false;
            element_chip(element, name_field_id, d.settings.name_mask);
        }
        ImGui::PopStyleVar();
    }
    space_y(2);

    // Find and replace.
    const float half = (width - 12) / 2;
    // Two halves and the gap of 12 fill the width: 800 gives 394 each. The hint texts are picked
    // before the regex chip of this frame is handled, so they switch one frame after the click.
    column(half, [&] {
        caption(tr("Find"));
        input_box("mr-find", d.settings.find,
                  d.settings.use_regex ? tr("regular expression") : tr("text; several — separated by |"),
                  IconKind::Search, FontFamily::Proportional, 13.5f, {}, [&](RightToLeftRow& row) {
                      row.add([&] {
                          if (toggle_chip("Aa", d.settings.match_case, tr("Match letter case")).clicked)
                              d.settings.match_case = !d.settings.match_case;
                      });
                      row.add([&] {
                          if (toggle_chip(".*", d.settings.use_regex,
                                          tr("Regular expression; in the replacement $1, $2 — captured groups"))
                                  .clicked)
                              d.settings.use_regex = !d.settings.use_regex;
                      });
                  });
    });
    ImGui::SameLine(0, 12);
    column(half, [&] {
        caption(tr("Replace with"));
        input_box("mr-replace", d.settings.replace,
                  d.settings.use_regex ? tr("$1 — first group") : tr("replacements separated by | in the same order"),
                  IconKind::ArrowRight, FontFamily::Proportional, 13.5f, {});
    });

    // Case and counter.
    {
        FontScope font(FontFamily::Proportional, 13.5f);
        ImGui::AlignTextToFramePadding();
        caption(tr("Case"));
        ImGui::SameLine(0, 8);
        ImGui::SetNextItemWidth(210);
        const std::string current = to_toolkit(tr(case_mode_label(d.settings.case_mode)));
        if (ImGui::BeginCombo("##mr-case", current.c_str())) {
            // Goes through the modes by their numeric values 0 to 4; a mode added with a higher
            // value is not offered until this bound is raised.
            for (int m = 0; m <= 4; ++m) {
                const auto mode = static_cast<CaseMode>(m);
                const std::string text = to_toolkit(tr(case_mode_label(mode)));
                if (ImGui::Selectable(text.c_str(), mode == d.settings.case_mode)) d.settings.case_mode = mode;
            }
            ImGui::EndCombo();
        }
        ImGui::SameLine(0, 18);
        caption(tr("Counter [C]: start at"));
        ImGui::SameLine(0, 8);
        ImGui::SetNextItemWidth(54);
        // The three counter fields are edited as text, so an empty or half-typed number can stand
        // while the user is typing. Nothing in this function turns them into numbers.
        text_edit("##mr-start", d.counter_start_text);
        ImGui::SameLine(0, 8);
        caption(tr("step"));
        ImGui::SameLine(0, 8);
        ImGui::SetNextItemWidth(40);
        text_edit("##mr-step", d.counter_step_text);
        ImGui::SameLine(0, 8);
        caption(tr("digits"));
        ImGui::SameLine(0, 8);
        ImGui::SetNextItemWidth(32);
        text_edit("##mr-digits", d.counter_digits_text);
        Response digits;
        // Asks about the item drawn last, so it has to follow the digits field directly.
        digits.hovered = ImGui::IsItemHovered();
        hover_text(digits, tr("Leading zeros: 3 → 001, 002…"));
    }
    space_y(4);

    // List heading.
    const float before_x = 36;
    // The second column starts at 42 percent of the space after the tick box: at a width of 940
    // that is 36 + 0.42 × 904, about 416.
    const float after_x = before_x + 0.42f * (width - 36);
    {
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(origin, ImVec2(origin.x + width, origin.y + 26), to_imu32(colors::field_fill()), radius(6));
        ImGui::SetCursorScreenPos(ImVec2(origin.x + 6, origin.y + 3));
        Response all = sense_rect(ImGui::GetID("mr-all"), ImVec2(20, 20), true);
        const int state = marked_count == d.marks.size() ? 1 : (marked_count == 0 ? 0 : 2);
        // With no items the count equals the size, 0 and 0, which would read as all marked; the
        // extra test shows an empty box instead.
        draw_check_box(dl, ImVec2(origin.x + 16, origin.y + 13), d.marks.empty() ? 0 : state);
        hover_text(all, tr("Mark all / unmark"));
        if (all.clicked) {
            // Unmarks only when all are marked. With 3 of 5 marked, a click marks all 5.
            const bool to = marked_count != d.marks.size();
            std::fill(d.marks.begin(), d.marks.end(), to);
        }
        const float th = text_size(FontFamily::Semibold, 12.5f, "Ag").y;
        draw_text(dl, ImVec2(origin.x + before_x, origin.y + 13 - th * 0.5f), FontFamily::Semibold, 12.5f,
                  muted_colour(), tr("Before"));
        draw_text(dl, ImVec2(origin.x + after_x, origin.y + 13 - th * 0.5f), FontFamily::Semibold, 12.5f,
                  muted_colour(), tr("After"));
        ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + 26));
        // The heading is painted at fixed positions, so this item of no height tells the layout
        // where it ended and how wide it was.
        ImGui::Dummy(ImVec2(width, 0));
    }

    // The list.
    if (const auto* preview_error = std::get_if<Message>(&d.preview)) {
        const std::string worded = word(*preview_error);
        const std::string* error = &worded;
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRect(origin, ImVec2(origin.x + width, origin.y + list_height), to_imu32(colors::separator()));
        const ImVec2 ts = text_size(FontFamily::Proportional, 13.5f, *error);
        draw_text(dl, ImVec2(origin.x + (width - ts.x) * 0.5f, origin.y + (list_height - ts.y) * 0.5f),
                  FontFamily::Proportional, 13.5f, kErrorRed, *error);
        // The error takes the list's greatest height, so the dialog does not shrink to a single
        // line while a mask is being typed.
        ImGui::Dummy(ImVec2(width, list_height));
    } else {
        const auto& rows = std::get<std::vector<RenameRow>>(d.preview);
        const float content = kRowHeight * static_cast<float>(rows.size());
        // Grows with the rows up to the limit: 3 rows give 90 + 2, and 100 rows with a limit of
        // 420 give 422. An empty list still keeps one row's height. The 2 makes up for the padding
        // of 1 above and below.
        const float height = std::min(list_height, std::max(content, kRowHeight)) + 2;
        ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(colors::separator()));
        // This padding shifts the rows right by 1, which is why draw_row gets both column offsets
        // less 1: they then line up with the heading.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1, 1));
        ImGui::BeginChild("mr-list", ImVec2(width, height), true);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
        const float row_width = ImGui::GetContentRegionAvail().x;
        ImGuiListClipper clipper;
        // Takes the smaller of the two sizes because draw_row indexes both. Only rows in view are
        // drawn, which keeps long lists cheap; the item spacing of zero set above keeps each row
        // at exactly the height given here.
        clipper.Begin(static_cast<int>(std::min(rows.size(), d.items.size())), kRowHeight);
        while (clipper.Step()) {
            // The next frame's preview work names these rows first.
            d.visible_first = static_cast<std::size_t>(clipper.DisplayStart);
            // The range excludes its end. If the clipper steps through several ranges, the last
            // one is what remains stored.
            d.visible_last = static_cast<std::size_t>(clipper.DisplayEnd);
            for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
                draw_row(d, static_cast<std::size_t>(i), row_width, before_x - 1, after_x - 1, d.marks);
        }
        ImGui::PopStyleVar();
        ImGui::EndChild();
        ImGui::PopStyleVar();
        ImGui::PopStyleColor();
    }
    space_y(4);
    if (d.rename_error) label(*d.rename_error, FontFamily::Proportional, 13, kErrorRed);

    // Summary and buttons.
    {
        const bool error_preview = std::holds_alternative<Message>(d.preview);
        std::string summary;
        Rgba colour = faint_colour();
        // The first case that holds sets the text: with 3 conflicts and 10 changed names the user
        // reads about the conflicts, not the changes.
        if (error_preview) {
            summary = tr("Fix the mask");
            colour = kErrorRed;
        } else if (counts.problems > 0) {
            summary = trf("Conflicts: {} — fix the mask or uncheck items", counts.problems);
            colour = kErrorRed;
        } else if (counts.changed > 0) {
            summary = trf("Will be renamed: {} of {}", counts.changed, marked_count);
            colour = muted_colour();
        } else {
            summary = tr("Names do not change");
        }
        const ImVec2 origin = ImGui::GetCursorScreenPos();
        // The middle of the 44 high strip reserved at the end; the summary and the buttons are
        // both centred on it.
        const float cy = origin.y + 22;
        const float sh = text_size(FontFamily::Proportional, 13, summary).y;
        ImGui::SetCursorScreenPos(ImVec2(origin.x, cy - sh * 0.5f));
        label(summary, FontFamily::Proportional, 13, colour);
        ImGui::SameLine(0, 8);
        const std::string_view reset_text = tr("Reset");
        Response reset = sense_rect(ImGui::GetID("mr-reset"),
                                    text_size(FontFamily::Proportional, 13, reset_text), true);
        draw_text(ImGui::GetWindowDrawList(), reset.min, FontFamily::Proportional, 13, accent(), reset_text);
        if (reset.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (reset.clicked) requests.reset = true;
        // Back to the start of the strip, as the buttons share the line with the summary and are
        // placed from the right edge.
        ImGui::SetCursorScreenPos(origin);
        RightToLeftRow row(ImGui::GetID("mr-buttons"), origin.x + width, cy, 8);
        row.add([&] {
            ImGui::BeginDisabled(!can_rename);
            Response r = dialog_row_button(tr("Rename"), accent(), rgb(0xFFFFFF));
            ImGui::EndDisabled();
            hover_text(r, tr("Enter; undo later — Ctrl+Z"));
            // The click is tested against can_rename too, so no request is made while renaming is
            // not possible, whatever the button reports. The hint is given outside the disabled
            // section.
            if (r.clicked && can_rename) requests.rename = true;
        });
        row.add([&] {
            if (dialog_row_button(tr("Cancel")).clicked) requests.cancel = true;
        });
        // The summary and the buttons moved the cursor about; from here a single item claims the
        // whole strip, so the dialog's size covers it.
        ImGui::SetCursorScreenPos(origin);
        ImGui::Dummy(ImVec2(width, 44));
    }
    ImGui::PopStyleVar();
}

// Without a panel nothing happens; with nothing to rename a toast says what to do and the current
// dialog slot is left alone. Otherwise the new state goes into the slot, and multi_rename_frame
// works on it from then on.
void open_multi_rename(App& app, const CommandScope& scope) {
    if (!scope.tab) return;
    std::vector<RenameItem> items = items_of(*scope.tab);
    if (items.empty()) {
        show_toast(app.toast, std::string(tr("Mark files and folders to rename")), false);
        return;
    }
    std::shared_ptr<RenameDialog> state = rename_dialog_new(std::move(items), word(panel_title(*scope.tab)));
    app.dialog = MultiRenameDialog{std::move(state)};
}

DialogEnding multi_rename_frame(App& app, RenameDialog& d, const DialogKeys& keys, float screen_width,
                                float screen_height) {
    // Closing comes before the preview work, so nothing more is computed or drawn for a dialog
    // that is going away.
    if (keys.close_request) return DialogEnding::Close;
    // At thousands of items the preview takes longer than a frame: it goes on
    // over the next frames, the rows in view first, and renaming waits for it.
    const bool whole = rename_dialog_refresh(d, [](const std::string& path) { return platform::name_exists(path); },
                                             std::chrono::steady_clock::now() + kPreviewWorkPerFrame);
    // The rest of the preview is worked on only when this function runs again, so another frame is
    // requested instead of waiting for the user to move the mouse.
    if (!whole) app.repaint.request();
    const RenameCounts counts = rename_dialog_counts(d);
    const bool can_rename = rename_can_rename(d, counts);
    RenameRequests requests;
    // Enter counts only if renaming is possible at this moment; a press during an unfinished
    // preview is not remembered for later.
    requests.rename = keys.enter && can_rename;
    const std::vector<std::string> recent = app.settings.rename_mask_history;
    // A screen 1280 wide gives 1200, limited to 940; one 900 wide gives 820. For the list, a
    // height of 800 leaves 330, and 1000 reaches the limit of 420.
    const float width = std::clamp(screen_width - 80, 560.0f, 940.0f);
    const float list_height = std::clamp(screen_height - 470, 140.0f, 420.0f);
    DialogFrame frame{"multi-rename", width, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        rename_dialog_show(d, width, list_height, "mr-name", recent, counts, can_rename, requests);
    });
    if (requests.reset) {
        // The masks return to their defaults; which rows the user ticked is
        // the user's choice and stays.
        std::vector<bool> marks = std::move(d.marks);
        // The marks are moved out first because this assignment replaces the whole state. Items
        // and folder pass from the old state into the new one, so the list need not be collected
        // again.
        d = std::move(*rename_dialog_new(std::move(d.items), std::move(d.folder)));
        // The marks belong to rows by index, so they are put back only when the new state has the
        // same number of them.
        if (marks.size() == d.marks.size()) d.marks = std::move(marks);
        return DialogEnding::Keep;
    }
    // Reset was handled above and Cancel comes before Rename: if Enter and a click on Cancel fall
    // into the same frame, the dialog closes and no file is renamed.
    if (requests.cancel) return DialogEnding::Close;
    if (requests.rename && can_rename) return apply_rename(app, d);
    return DialogEnding::Keep;
}

}  // namespace varnwick
