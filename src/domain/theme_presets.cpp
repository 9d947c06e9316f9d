/*
 * Keeps one fixed table of preset names and searches it both ways, by index and by stored key; the
 * row number is the preset index.
 */
#include "domain/theme_presets.hpp"

namespace varnwick {
namespace {

// Row order matters: moving a row gives an existing index another preset, and row 0 is what
// theme_preset_names falls back to.
constexpr std::array<ThemePresetNames, theme_preset_count> kPresets = {{
    {"classic", text_key("Classic")},
    {"graphite", text_key("Graphite")},
    {"ocean", text_key("Ocean")},
    {"forest", text_key("Forest")},
    {"sunset", text_key("Sunset")},
    {"lavender", text_key("Lavender")},
    {"rose", text_key("Rose")},
    {"studio", text_key("Studio")},
    {"charcoal", text_key("Charcoal")},
    {"midnight", text_key("Midnight")},
    {"dusk", text_key("Dusk")},
    {"glow", text_key("Glow")},
    {"nordic", text_key("Nordic")},
    {"solar", text_key("Solar")},
    {"ember", text_key("Ember")},
    {"contrast", text_keyc("theme_presets", "Contrast")},
}};

}  // namespace

const ThemePresetNames& theme_preset_names(std::uint8_t preset) {
    return kPresets[preset < kPresets.size() ? preset : 0];
}

std::optional<std::string_view> theme_preset_name(std::uint8_t preset) {
    // Unlike theme_preset_names, this reports an index of 16 or more as absent instead of falling
    // back to row 0.
    if (preset >= kPresets.size()) return std::nullopt;
    return kPresets[preset].key;
}

std::optional<std::uint8_t> theme_preset_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kPresets.size(); ++i) {
        if (kPresets[i].key == name) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

}  // namespace varnwick
