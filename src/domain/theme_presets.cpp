#include "domain/theme_presets.hpp"

namespace varnwick {
namespace {

constexpr std::array<ThemePresetNames, theme_preset_count> kPresets = {{
    {"classic", text_key("Classic", "Классика")},
    {"graphite", text_key("Graphite", "Графит")},
    {"ocean", text_key("Ocean", "Океан")},
    {"forest", text_key("Forest", "Лес")},
    {"sunset", text_key("Sunset", "Закат")},
    {"lavender", text_key("Lavender", "Лаванда")},
    {"rose", text_key("Rose", "Роза")},
    {"studio", text_key("Studio", "Студия")},
    {"charcoal", text_key("Charcoal", "Уголь")},
    {"midnight", text_key("Midnight", "Полночь")},
    {"dusk", text_key("Dusk", "Сумерки")},
    {"glow", text_key("Glow", "Сияние")},
    {"nordic", text_key("Nordic", "Север")},
    {"solar", text_key("Solar", "Солнечная")},
    {"ember", text_key("Ember", "Угли")},
    {"contrast", text_key("Contrast", "Контраст")},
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
