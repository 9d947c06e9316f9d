#include "app/panes/status_line.hpp"

#include "app/icons/file_glyphs.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/status_texts.hpp"
#include "domain/texts.hpp"
#include "infra/d64/disk_image_io.hpp"

namespace varnwick {
namespace {

constexpr float kFont = 14.0f;

}  // namespace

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
    t += text_left(dl, FontFamily::Proportional, kFont, t, s, pane_colors::muted(),
                   format_item_count(status_visible_count(tab)));
    if (!tab.selection.empty()) {
        divider_at(t + 12.0f);
        const std::string text = status_selected(tab.selection.size(), format_size(status_selected_bytes(tab)));
        t += 24.0f + text_left(dl, FontFamily::Proportional, kFont, t + 24.0f, s, pane_colors::selection_text(), text);
    }
    if (auto disk = disk_image_note(tab.location)) {
        divider_at(t + 12.0f);
        t += 24.0f + text_left(dl, FontFamily::Proportional, kFont, t + 24.0f, s, pane_colors::muted(),
                               status_disk_image(disk->disk_name, disk->free_blocks));
    }
    if (tab.listing.has_value()) {
        divider_at(t + 12.0f);
        t += 24.0f +
             text_left(dl, FontFamily::Proportional, kFont, t + 24.0f, s, pane_colors::faint(), status_loading());
    }

    if (tab.location.empty() || smb_server_of(tab.location)) return;
    const float left = text_right(dl, FontFamily::Proportional, kFont, x1 - 16.0f, s, pane_colors::muted(),
                                  status_total(format_size(tab.total_bytes)));
    if (!tab.volume_space) return;
    divider_at(left - 12.0f);
    const VolumeBar bar = volume_bar(tab.volume_space->total, tab.volume_space->free);
    progress_bar_paint(dl, ImVec2(left - 84.0f, s - 3.0f), ImVec2(left - 24.0f, s + 3.0f), bar.used_fraction,
                       bar.alert ? pane_colors::alert() : pane_colors::accent());
    text_right(dl, FontFamily::Proportional, kFont, left - 92.0f, s, pane_colors::muted(),
               status_free(format_size(tab.volume_space->free)));
}

}  // namespace varnwick
