#pragma once
// Geometry of a pane's tab strip and the tab changes asked for in one frame.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

namespace varnwick {

struct TabStripGeometry {
    float width = 0.0f;   // of one tab
    float stride = 0.0f;  // width plus the 4-px gap
    bool overflow = false;
    float visible_left = 0.0f;
    float visible_right = 0.0f;
    float visible_width() const { return visible_right - visible_left; }
    float max_scroll(std::size_t tabs) const {
        return std::max(0.0f, stride * static_cast<float>(tabs) - visible_width());
    }
    float tab_left(std::size_t j, float scroll) const { return visible_left + static_cast<float>(j) * stride - scroll; }
};

TabStripGeometry tab_strip_geometry(float x0, float x1, std::size_t tabs);

// The strip's scroll after revealing the current tab (when it changed since it
// was last revealed) and clamping; `revealed` becomes `current`.
float tab_strip_reveal(const TabStripGeometry& g, std::size_t tabs, std::size_t current,
                       std::optional<std::size_t>& revealed, float scroll);

// The scroll after a wheel turn over an overflowing strip: the horizontal
// delta when it is the larger one, else the vertical one.
float tab_strip_wheel(float scroll, float wheel_x, float wheel_y);

// Centre x of the new-tab button.
float new_tab_button_x(const TabStripGeometry& g, float x1, std::size_t tabs, float scroll);

// The requests of one frame; a later request of a kind replaces an earlier one.
struct TabRequests {
    std::optional<std::size_t> make_current;
    std::optional<std::size_t> duplicate;
    std::optional<std::size_t> close;
};

// What applying the requests did.
struct TabChanges {
    bool closed = false;  // a tab was removed (the caller releases its server)
};

// Applies the requests to a tab list: make current, duplicate (copy inserted
// after the tab and made current), close (refused at one tab). `dup` makes the
// copy of a tab; `take_closed` receives the removed tab.
template <typename Tab, typename Dup, typename TakeClosed>
TabChanges apply_tab_requests(std::vector<Tab>& tabs, std::size_t& current, const TabRequests& req, Dup&& dup,
                              TakeClosed&& take_closed) {
    TabChanges changes;
    if (req.make_current && *req.make_current < tabs.size()) current = *req.make_current;
    if (req.duplicate && *req.duplicate < tabs.size()) {
        const std::size_t j = *req.duplicate;
        Tab copy = dup(tabs[j]);
        tabs.insert(tabs.begin() + static_cast<std::ptrdiff_t>(j + 1), std::move(copy));
        current = j + 1;
    }
    if (req.close && tabs.size() > 1 && *req.close < tabs.size()) {
        const std::size_t j = *req.close;
        Tab removed = std::move(tabs[j]);
        tabs.erase(tabs.begin() + static_cast<std::ptrdiff_t>(j));
        if ((j < current || current >= tabs.size()) && current > 0) --current;
        changes.closed = true;
        take_closed(std::move(removed));
    }
    if (current >= tabs.size()) current = tabs.empty() ? 0 : tabs.size() - 1;
    return changes;
}

}  // namespace varnwick
