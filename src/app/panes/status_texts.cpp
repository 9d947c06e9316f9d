/*
 * Builds the translated texts of the status line and works out the fill and colour state of its
 * volume bar. The functions keep no state; sizes arrive as finished text, while counts are
 * formatted here.
 */
#include "app/panes/status_texts.hpp"

#include "app/language.hpp"
#include "app/language_format.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace varnwick {

std::string status_selected(std::uint64_t count, std::string_view size_text) {
    return trf("Selected: {} ({})", count, size_text);
}

std::string status_total(std::string_view size_text) { return trf("Total {}", size_text); }

std::string status_disk_image(std::string_view disk_name, std::optional<std::uint16_t> free_blocks) {
    std::string text = trf("“{}”", disk_name);
    if (free_blocks) text += " · " + status_blocks_free(*free_blocks);
    return text;
}

std::string status_blocks_free(std::uint16_t free_blocks) { return trf("{} BLOCKS FREE.", free_blocks); }

std::string status_free(std::string_view size_text) { return trf("{} free", size_text); }

std::string_view status_loading() { return tr("Loading…"); }

std::string status_filter(std::string_view text, bool regex) {
    return regex ? trf("Filter .*: {}", text) : trf("Filter: {}", text);
}

VolumeBar volume_bar(std::uint64_t total, std::uint64_t free) {
    // At least 1, so that a volume reporting a total of 0 does not divide by zero.
    const double t = static_cast<double>(std::max<std::uint64_t>(total, 1));
    const double used = std::clamp(1.0 - static_cast<double>(free) / t, 0.0, 1.0);
    // Compared in integers so that exactly 90 % stays below the alert.
    const std::uint64_t t_int = std::max<std::uint64_t>(total, 1);
    // More free than total counts as nothing used; the unsigned subtraction would wrap.
    const std::uint64_t used_bytes = free >= t_int ? 0 : t_int - free;
    // Of 1000 bytes, 900 used gives 9000 > 9000 and no alert, 901 gives one. The products can
    // exceed 64 bits.
    const bool alert = static_cast<unsigned __int128>(used_bytes) * 10 > static_cast<unsigned __int128>(t_int) * 9;
    return VolumeBar{static_cast<float>(used), alert};
}

}  // namespace varnwick
