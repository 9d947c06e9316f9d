#pragma once
// The appearance controls of the settings: font row, theme chooser with its
// preset list, and the language list.

#include <cstdint>
#include <string>

#include "app/widgets/layout.hpp"

namespace varnwick {

// "{mode} · {preset}" for a mode and a preset.
std::string theme_row_text(bool dark, ThemePreset preset);

// What a click on a preset row of the theme list does: switch to the row's
// mode with its preset; the other mode keeps its preset.
void choose_theme_row(ThemeSettings& values, bool dark_group, ThemePreset preset);
// Whether a row of the theme list shows as selected.
bool theme_row_selected(const ThemeSettings& values, bool dark_group, ThemePreset preset);

void font_list(std::string& font);
void font_row(std::string& font);
Response theme_preset_row(bool dark_group, ThemePreset preset, bool selected);
void theme_list(ThemeSettings& values);
void theme_chooser(ThemeSettings& values);

}  // namespace varnwick
