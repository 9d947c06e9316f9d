/*
 * Draws a pane's status line from left to right and fits it to the width at hand. The item count
 * comes first, then optional pieces for the filter, the selection, a disk image and a running
 * listing. The full widths of those pieces decide how much of the right side still fits, and only
 * then are they drawn, so that each knows where it has to stop. The tab is only read, and nothing
 * is kept between frames.
 */
#include "app/panes/status_line.hpp"

#include "app/icons/file_glyphs.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/status_texts.hpp"
#include "app/panes/text_elide.hpp"
#include "app/size_texts.hpp"
#include "domain/place.hpp"
#include "domain/unicode_text.hpp"
#include "infra/disk_images/disk_image_io.hpp"

#include <optional>
#include <vector>

namespace varnwick {
namespace {

constexpr float kFont = 14.0f;
// Nothing narrower is worth drawing: the piece is left out instead.
constexpr float kLeastPiece = 24.0f;

// Pieces are drawn in the order they were added, so the last ones are the first to go when room
// runs out.
struct Piece {
    std::string text;
    Rgba colour;
    std::optional<std::string> shorter;  // what to show instead when the text does not fit
};

}  // namespace

// `visible` holds indices into `entries`, so a list showing only ".." counts as 0.
std::size_t status_visible_count(const Panel& tab) {
    std::size_t n = tab.visible.size();
    // ".." is always the first entry of a listing when present.
    if (n > 0 && tab.entries[tab.visible.front()].is_parent) --n;
    return n;
}

std::uint64_t status_selected_bytes(const Panel& tab) { return tab.selection.bytes(); }

void status_line_show(const ImRect& region, const Panel& tab) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float x0 = region.Min.x;
    const float x1 = region.Max.x;
    const float y1 = region.Max.y;
    const float s = y1 - 20.0f;
    const auto divider_at = [&](float x) {
        line(dl, ImVec2(x, s - 9.0f), ImVec2(x, s + 9.0f), pane_colors::divider());
    };

    line(dl, ImVec2(x0, y1 - 40.0f), ImVec2(x1, y1 - 40.0f), pane_colors::divider());
    folder_icon_paint(dl, ImVec2(x0 + 16.0f, s - 9.0f), ImVec2(x0 + 36.0f, s + 9.0f));
    float t = x0 + 44.0f;
    // The returned width moves `t`, which stays at the right end of what is already drawn.
    t += text_left(dl, FontFamily::Proportional, kFont, t, s, pane_colors::muted(),
                   format_item_count(status_visible_count(tab)));

    std::vector<Piece> pieces;
    // A narrowed list says so: its count alone would pass for the folder's.
    if (const std::string_view filter = trim_unicode_space(tab.filter_text); !filter.empty()) {
        pieces.push_back({status_filter(filter, tab.filter_regex),
                          tab.filter_error ? pane_colors::alert() : pane_colors::accent(),
                          {}});
    }
    if (!tab.selection.empty()) {
        pieces.push_back({status_selected(tab.selection.size(), format_size(status_selected_bytes(tab))),
                          pane_colors::selection_text(),
                          {}});
    }
    if (auto disk = disk_image_note(tab.location)) {
        // Without a free count there is no shorter form, and a long disk name is simply elided.
        std::optional<std::string> blocks;
        if (disk->free_blocks) blocks = status_blocks_free(*disk->free_blocks);
        pieces.push_back({status_disk_image(disk->disk_name, disk->free_blocks), pane_colors::muted(), blocks});
    }
    if (tab.listing.has_value()) pieces.push_back({std::string(status_loading()), pane_colors::faint(), {}});
    float left_end = t;
    // The 24 points hold the divider and its gaps, as in the drawing loop below; the two must
    // change together.
    for (const Piece& p : pieces) left_end += 24.0f + text_w(FontFamily::Proportional, kFont, p.text);

    // The right side shows as much as fits beside the left one: the total
    // with the volume's free space, the total alone, or nothing.
    const bool right_side = !tab.location.empty() && place_classes(tab.location).kind != LocationKind::SmbServer;
    std::string total, free;
    float total_w = 0.0f, free_w = 0.0f;
    if (right_side) {
        total = status_total(format_size(tab.total_bytes));
        total_w = text_w(FontFamily::Proportional, kFont, total);
        if (tab.volume_space) {
            free = status_free(format_size(tab.volume_space->free));
            free_w = text_w(FontFamily::Proportional, kFont, free);
        }
    }
    // With x1 = 800, a total 80 wide starts at 704 and a free text 60 wide at 552. The bar lies
    // between them, from 620 to 680. Both are shown while the left side ends by 528, the total
    // alone while it ends by 680.
    const float total_left = x1 - 16.0f - total_w;
    const float free_left = total_left - 92.0f - free_w;
    const bool show_free = right_side && tab.volume_space && left_end + 24.0f <= free_left;
    const bool show_total = right_side && (show_free || left_end + 24.0f <= total_left);
    // Where the pieces must end. Whenever something is shown at the right, `left_end` is within
    // this limit.
    const float limit = show_free ? free_left - 24.0f : (show_total ? total_left - 24.0f : x1 - 16.0f);

    const auto measure = font_measure(font_for(FontFamily::Proportional, kFont), kFont);
    for (const Piece& p : pieces) {
        const float room = limit - (t + 24.0f);
        // Stops at the first piece without room, even if a later one is shorter.
        if (room < kLeastPiece) break;
        // The shorter form is taken only when it fits whole; otherwise the full text is elided.
        const std::string& text =
            p.shorter && measure(p.text) > room && measure(*p.shorter) <= room ? *p.shorter : p.text;
        divider_at(t + 12.0f);
        t += 24.0f + text_left(dl, FontFamily::Proportional, kFont, t + 24.0f, s, p.colour,
                               elide_end(text, room, "…", measure));
    }

    if (!show_total) return;
    text_right(dl, FontFamily::Proportional, kFont, x1 - 16.0f, s, pane_colors::muted(), total);
    if (!show_free) return;
    divider_at(total_left - 12.0f);
    // `show_free` implies that `volume_space` has a value, so it can be read here.
    const VolumeBar bar = volume_bar(tab.volume_space->total, tab.volume_space->free);
    progress_bar_paint(dl, ImVec2(total_left - 84.0f, s - 3.0f), ImVec2(total_left - 24.0f, s + 3.0f),
                       bar.used_fraction, bar.alert ? pane_colors::alert() : pane_colors::accent());
    text_right(dl, FontFamily::Proportional, kFont, total_left - 92.0f, s, pane_colors::muted(), free);
}

}  // namespace varnwick
