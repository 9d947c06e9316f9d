#include "domain/theme_presets.hpp"

namespace varnwick {
namespace {

constexpr std::array<ThemePresetNames, theme_preset_count> kPresets = {{
    {"classic", "Classic", "Классика"},
    {"graphite", "Graphite", "Графит"},
    {"ocean", "Ocean", "Океан"},
    {"forest", "Forest", "Лес"},
    {"sunset", "Sunset", "Закат"},
    {"lavender", "Lavender", "Лаванда"},
    {"rose", "Rose", "Роза"},
    {"studio", "Studio", "Студия"},
    {"charcoal", "Charcoal", "Уголь"},
    {"midnight", "Midnight", "Полночь"},
    {"dusk", "Dusk", "Сумерки"},
    {"glow", "Glow", "Сияние"},
    {"nordic", "Nordic", "Север"},
    {"solar", "Solar", "Солнечная"},
    {"ember", "Ember", "Угли"},
    {"contrast", "Contrast", "Контраст"},
}};

}  // namespace

const ThemePresetNames& theme_preset_names(std::uint8_t preset) {
    return kPresets[preset < kPresets.size() ? preset : 0];
}

std::optional<std::string_view> theme_preset_name(std::uint8_t preset) {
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
