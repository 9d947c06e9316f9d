#include "app/panes/breadcrumb_layout.hpp"

namespace varnwick {

std::size_t breadcrumb_first_shown(std::span<const float> label_widths, float available) {
    const std::size_t n = label_widths.size();
    if (n == 0) return 0;
    // Widths from m to the end, growing m downward; the smallest m that fits.
    float tail = 0.0f;
    std::size_t best = n - 1;
    for (std::size_t m = n; m-- > 0;) {
        tail += label_widths[m] + kCrumbPadding;
        const float need = tail + (m > 0 ? kCrumbEllipsis : 0.0f);
        if (need <= available) best = m;
    }
    return best;
}

}  // namespace varnwick
