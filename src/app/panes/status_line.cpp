#include "app/panes/status_line.hpp"

#include "app/icons/file_glyphs.hpp"
#include "app/panes/pane_colors.hpp"
#include "app/panes/pane_draw.hpp"
#include "app/panes/pane_interact.hpp"
#include "app/panes/status_texts.hpp"
#include "domain/texts.hpp"

#include <array>
#include <chrono>
#include <functional>

namespace varnwick {
namespace {

constexpr float kFont = 14.0f;

struct SelectionSumCache {
    const void* entries = nullptr;
    std::chrono::steady_clock::time_point listed;  // a new listing may reuse the storage
    std::size_t entry_count = 0;
    std::size_t selected = 0;
    std::uint64_t bytes = 0;
};

// The marks change only through the user's clicks and keys (and the commands
// they run at the end of that frame), through a rubber band, or with a new
// listing. Walking a large selection is not free, so the sum is made again
// only in and right after frames with such input.
std::uint64_t sum_selected(const Panel& tab) {
    std::uint64_t sum = 0;
    for (const auto& e : tab.entries) {
        if (tab.selection.contains(e.os_name)) sum += e.size;
    }
    return sum;
}

bool marks_may_have_changed(const Panel& tab) {
    thread_local int checked_frame = -1;
    thread_local int last_input_frame = -10;
    const int frame = ImGui::GetFrameCount();
    if (checked_frame != frame) {
        checked_frame = frame;
        const ImGuiIO& io = ImGui::GetIO();
        bool input = !io.InputQueueCharacters.empty();
        for (int b = 0; b < 5 && !input; ++b) input = io.MouseClicked[b] || io.MouseReleased[b];
        for (int k = 0; k < IM_ARRAYSIZE(io.KeysDown) && !input; ++k) {
            input = (io.KeysDown[k] && io.KeysDownDuration[k] == 0.0f) ||
                    (!io.KeysDown[k] && io.KeysDownDurationPrev[k] >= 0.0f);
        }
        if (input) last_input_frame = frame;
    }
    return tab.drag_selecting || frame - last_input_frame <= 1;
}

}  // namespace

std::size_t status_visible_count(const Panel& tab) {
    std::size_t n = tab.visible.size();
    // ".." is always the first entry of a listing when present.
    if (n > 0 && tab.entries[tab.visible.front()].is_parent) --n;
    return n;
}

std::uint64_t status_selected_bytes(const Panel& tab) {
    if (tab.selection.empty()) return 0;
    // One remembered sum per listing, so that two panes do not push each
    // other out every frame.
    thread_local std::array<SelectionSumCache, 4> caches;
    thread_local std::size_t next_slot = 0;
    const bool may_change = ImGui::GetCurrentContext() == nullptr || marks_may_have_changed(tab);
    for (SelectionSumCache& c : caches) {
        if (c.entries == tab.entries.data() && c.listed == tab.last_listing_at && c.entry_count == tab.entries.size()) {
            if (!may_change && c.selected == tab.selection.size()) return c.bytes;
            c.bytes = sum_selected(tab);
            c.selected = tab.selection.size();
            return c.bytes;
        }
    }
    const std::uint64_t sum = sum_selected(tab);
    caches[next_slot] =
        SelectionSumCache{tab.entries.data(), tab.last_listing_at, tab.entries.size(), tab.selection.size(), sum};
    next_slot = (next_slot + 1) % caches.size();
    return sum;
}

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
