/*
 * Draws the quick view pane: a card with title and details, the content area and a line of
 * shortcut hints. quick_view_show first lets quick_view_update bring the state up to date, then
 * only reads it, looking content up in the cache by key. While a requested item has no entry yet,
 * the previously displayed one is drawn dimmed under a spinner, and the spinner keeps frames
 * coming. Items that are not loaded at all get an icon and a summary line instead.
 */
#include "app/quickview/quick_view_pane.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "app/fonts.hpp"
#include "app/icons/file_glyphs.hpp"
#include "app/language.hpp"
#include "app/main_window.hpp"
#include "app/panes/text_elide.hpp"
#include "app/size_texts.hpp"
#include "app/text_bridge.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "core/shortcut_table.hpp"
#include "domain/command.hpp"
#include "domain/shortcuts.hpp"

namespace varnwick {
namespace {

Rgba by_mode(Rgba light, Rgba dark) { return theme_dark() ? dark : light; }
// Picks the light or dark colour first, then lets the theme preset shift it.
Rgba tint(Rgba light, Rgba dark) { return preset_tint(by_mode(light, dark), theme_preset(), theme_dark()); }
Rgba body_colour() { return by_mode(rgb(0x212737), rgb(0xE2E6EE)); }
Rgba summary_colour() { return by_mode(rgb(0x586174), rgb(0xB2B9C6)); }
Rgba muted_colour() { return by_mode(rgb(0x969EAE), rgb(0x7E8696)); }
const Rgba kErrorRed = rgb(0xF05A5A);

// Scales the theme's rounding to pixels: 0.5 gives a radius of 4.
float corner() { return std::clamp(std::round(theme_rounding() * 8), 0.0f, 255.0f); }

// One line of our text: names in it show their controls as pictures, as in
// the rows.
void centred_text(ImDrawList* dl, ImVec2 centre, FontFamily family, float size, Rgba colour, const std::string& text) {
    // The top left corner is rounded to whole pixels, as text placed between pixels looks blurred:
    // a 33 pixel line centred on 100 would start at 83.5 and is drawn from 84.
    const ImVec2 ts = text_size(family, size, text);
    draw_text(dl, ImVec2(std::round(centre.x - ts.x / 2), std::round(centre.y - ts.y / 2)), family, size, colour, text);
}

// The icon is 64 pixels square with its middle 30 above the area's centre, and the summary is
// centred 20 below it. The order of the tests matters: an entry that is not selectable gets the
// drive tile even if it is also a directory.
void item_header(ImDrawList* dl, const ImRect& area, const FileEntry& entry) {
    const ImVec2 c = area.GetCenter();
    const ImVec2 min(c.x - 32, c.y - 30 - 32);
    const ImVec2 max(c.x + 32, c.y - 30 + 32);
    if (entry.not_selectable)
        drive_tile_paint(dl, min, max);
    else if (entry.is_dir)
        folder_icon_paint(dl, min, max);
    else
        file_icon_paint(dl, min, max, entry.category, entry.extension);
    std::string line = entry.type();
    if (!entry.is_dir) line += " · " + format_size(entry.size);
    if (entry.modified) line += " · " + format_time(entry.modified);
    centred_text(dl, ImVec2(c.x, c.y + 20), FontFamily::Proportional, 12, summary_colour(), line);
}

// The fallback stands if the callback is never run, and is also handed to the lookup. The hint is
// copied out, so nothing refers to the table after the read ends.
std::string hint_of(CommandId id, std::string_view fallback) {
    std::string hint(fallback);
    read_shortcut_table([&](const ShortcutTable& table) { hint = shortcut_hint(table, Command(id), fallback); });
    return hint;
}

}  // namespace

// Prefers the details found by loading, such as a picture's dimensions. Until they arrive, and for
// errors, whose info is empty, it falls back to the folder's type or the file's size; with no item
// it is empty.
std::string quick_view_subtitle(const QuickViewState& state) {
    if (state.current)
        if (const auto* cached = quick_view_cached(state, *state.current); cached && !cached->info.empty())
            return cached->info;
    if (state.current_entry)
        return state.current_entry->is_dir ? state.current_entry->type() : format_size(state.current_entry->size);
    return {};
}

void quick_view_show(QuickViewState& state, const ImRect& rect, const Panel& panel, WindowControl& window) {
    // Must come first: it sets the current item and evicts cache entries, so pointers looked up
    // below stay good for the rest of the frame.
    quick_view_update(state, panel, window);

    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->PushClipRect(rect.Min, rect.Max, true);
    const float L = rect.Min.x, T = rect.Min.y, R = rect.Max.x, B = rect.Max.y;
    dl->AddRectFilled(rect.Min, rect.Max, to_imu32(tint(rgb(0xFFFFFF), rgb(0x22252B))));
    const ImRect card(L + 14, T + 12, R - 14, T + 52);
    dl->AddRectFilled(card.Min, card.Max, to_imu32(tint(rgb(0xF3F7FC), rgb(0x1E2127))), corner());

    const std::string subtitle = quick_view_subtitle(state);
    const std::string title = state.current_entry ? state.current_entry->name : std::string(tr("Quick view"));
    const float card_w = card.GetWidth();
    // With a subtitle the title gets 62 % of the inner width, so the two do not meet in the usual
    // case: a 324 pixel card leaves 300, of which the title may take 186.
    const float title_w = subtitle.empty() ? card_w - 24 : (card_w - 24) * 0.62f;
    const std::string shown_title = text_elide_end(font_for(FontFamily::Semibold, 13), 13, title, title_w, "…");
    const float cy = card.GetCenter().y;
    draw_text(dl, ImVec2(card.Min.x + 12, std::round(cy - text_size(FontFamily::Semibold, 13, shown_title).y / 2)),
              FontFamily::Semibold, 13, body_colour(), shown_title);
    if (!subtitle.empty()) {
        const ImVec2 ts = text_size(FontFamily::Proportional, 11.5f, subtitle);
        draw_text(dl, ImVec2(card.Max.x - 12 - ts.x, std::round(cy - ts.y / 2)), FontFamily::Proportional, 11.5f,
                  summary_colour(), subtitle);
    }
    const std::string footer =
        fmt::format(fmt::runtime(tr("{} — close quick view · {} — open in the viewer")),
                    hint_of(CommandId::ToggleQuickView, "Ctrl+Q"), hint_of(CommandId::View, "F3"));
    const std::string shown_footer =
        text_elide_end(font_for(FontFamily::Proportional, 11.5f), 11.5f, footer, card_w, "…");
    centred_text(dl, ImVec2(card.GetCenter().x, B - 23), FontFamily::Proportional, 11.5f, muted_colour(), shown_footer);

    // Lies between the card and the footer and is 104 pixels lower than the pane. Below 20 pixels,
    // so in a pane under 124, neither content nor spinner is drawn.
    const ImRect content(L + 14, T + 62, R - 14, B - 42);
    bool spinner = false;
    if (content.GetHeight() >= 20) {
        if (!state.current_entry) {
            centred_text(dl, content.GetCenter(), FontFamily::Proportional, 12.5f, muted_colour(),
                         std::string(tr("No file under the cursor")));
        } else if (!state.current_requested) {
            item_header(dl, content, *state.current_entry);
        } else {
            const QuickViewCacheEntry* shown = quick_view_cached(state, *state.current);
            const bool fresh = shown != nullptr;
            // Falls back to the previous item, which may itself have left the cache; then only the
            // spinner appears.
            if (!shown && state.displayed) shown = quick_view_cached(state, *state.displayed);
            spinner = !fresh;
            if (shown) {
                if (const auto* error = std::get_if<QuickViewError>(&shown->content)) {
                    // Errors are drawn only for the current item. An older item's error would read
                    // as if it belonged to the new one.
                    if (fresh && state.current_entry->extension == "d64") {
                        ImGui::SetCursorScreenPos(ImVec2(content.Min.x + 10, content.Min.y + 10));
                        ImGui::BeginChild("quick-view-d64-error",
                                          ImVec2(content.GetWidth() - 20, content.GetHeight() - 20), false);
                        text_unformatted(tr("Could not read the D64 directory"));
                        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(kErrorRed));
                        text_unformatted(error->text);
                        ImGui::PopStyleColor();
                        ImGui::EndChild();
                    } else if (fresh) {
                        item_header(dl, content, *state.current_entry);
                        // Sits 64 below the centre, clear of the summary line at 20.
                        centred_text(dl, ImVec2(content.GetCenter().x, content.GetCenter().y + 64),
                                     FontFamily::Proportional, 12, kErrorRed, error->text);
                    }
                } else if (const auto* texture = std::get_if<std::shared_ptr<PictureTexture>>(&shown->content)) {
                    dl->AddRectFilled(content.Min, content.Max, to_imu32(tint(rgb(0xF5F7FB), rgb(0x1C1E24))), corner());
                    const float w = static_cast<float>((*texture)->width());
                    const float h = static_cast<float>((*texture)->height());
                    // Shrinks to fit but never enlarges: 2000 × 1000 in an area of 500 × 400 takes
                    // the smaller of 0.25 and 0.4 and is drawn at 500 × 250, while 100 × 50 keeps
                    // its size.
                    const float scale = std::min({content.GetWidth() / w, content.GetHeight() / h, 1.0f});
                    const ImVec2 c = content.GetCenter();
                    const ImVec2 half(w * scale / 2, h * scale / 2);
                    // White leaves the picture unchanged; the grey tint darkens it and makes it
                    // mostly transparent while it stands in for the item still loading.
                    dl->AddImage((*texture)->id(), ImVec2(c.x - half.x, c.y - half.y),
                                 ImVec2(c.x + half.x, c.y + half.y), ImVec2(0, 0), ImVec2(1, 1),
                                 fresh ? IM_COL32_WHITE : IM_COL32(90, 90, 90, 90));
                } else if (const auto* text = std::get_if<std::string>(&shown->content)) {
                    dl->AddRectFilled(content.Min, content.Max, to_imu32(tint(rgb(0xF5F7FB), rgb(0x1C1E24))), corner());
                    ImGui::SetCursorScreenPos(ImVec2(content.Min.x + 10, content.Min.y + 10));
                    // A transparent child background lets the rounded card drawn above show
                    // through.
                    ImGui::PushStyleColor(ImGuiCol_ChildBg, 0);
                    // The path becomes part of the child's ID, so each file has its own scroll
                    // position. It is the shown entry's path, so an older text does not jump while
                    // the new one loads.
                    ImGui::PushID(shown->key.path.c_str());
                    ImGui::BeginChild("quick-view-text", ImVec2(content.GetWidth() - 20, content.GetHeight() - 20),
                                      false, ImGuiWindowFlags_HorizontalScrollbar);
                    {
                        // The same family and size for which the glyphs were noted when the text
                        // was stored.
                        FontScope font(quick_view_text_family(shown->key), kQuickViewTextSize);
                        ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(fresh ? body_colour() : muted_colour()));
                        // Takes the text as it is, so percent signs are not read as format codes,
                        // and the explicit end spares a search for a terminator.
                        ImGui::TextUnformatted(text->data(), text->data() + text->size());
                        ImGui::PopStyleColor();
                    }
                    ImGui::EndChild();
                    ImGui::PopID();
                    ImGui::PopStyleColor();
                }
            }
        }
        if (spinner) {
            const ImVec2 c = content.GetCenter();
            // Six radians a second, a little over one second for a full turn.
            const float a = static_cast<float>(ImGui::GetTime()) * 6.0f;
            for (int k = 0; k <= 24; ++k) {
                // 25 points make 24 segments over 1.5 π, a three-quarter circle whose gap shows
                // the rotation.
                const float angle = a + static_cast<float>(k) * 1.5f * IM_PI / 24.0f;
                dl->PathLineTo(ImVec2(c.x + std::cos(angle) * 14, c.y + std::sin(angle) * 14));
            }
            dl->PathStroke(to_imu32(preset_accent_colour()), 0, 2.5f);
            // Asks for the next frame after about 16 ms; without it the arc would stand still
            // until something else caused a repaint.
            window.repaint_after(0.016);
        }
    }
    // Pairs with the push at the start, so no path in between may return early.
    dl->PopClipRect();
}

}  // namespace varnwick
