#pragma once
// The sixteen colour presets by index: the name the settings file stores and
// the name shown, worded in the interface language.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/text_key.hpp"

namespace varnwick {

inline constexpr std::size_t theme_preset_count = 16;

struct ThemePresetNames {
    std::string_view key;  // "classic", "graphite", …
    TextKey name;
};

// The names of a preset; an index past the list gives the classic row.
const ThemePresetNames& theme_preset_names(std::uint8_t preset);

// "classic", "graphite", … "contrast" by index; nothing past the list.
std::optional<std::string_view> theme_preset_name(std::uint8_t preset);
// Exact, case-sensitive match of a stored name.
std::optional<std::uint8_t> theme_preset_from_name(std::string_view name);

}  // namespace varnwick
