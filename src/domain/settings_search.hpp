#pragma once
// The sections of the settings window and the search over them: a section
// shows while its keywords (in the interface language) hold the query;
// a checkbox row lights up when its label or description holds it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/text_key.hpp"

namespace varnwick {

enum class Language : std::uint8_t;

enum class SettingsSection : std::uint8_t { ViewAndFiles, Appearance, Search, Favorites, Shortcuts };

inline constexpr std::array<SettingsSection, 5> all_settings_sections = {
    SettingsSection::ViewAndFiles, SettingsSection::Appearance, SettingsSection::Search, SettingsSection::Favorites,
    SettingsSection::Shortcuts};

// "View and files" / "Вид и файлы" …, worded by the interface.
TextKey settings_section_title(SettingsSection section);
// The section's keyword text, all lower case in every language.
TextKey settings_section_keywords(SettingsSection section);

// The query as the search compares it: trimmed, lower-cased.
std::string settings_query(std::string_view typed);

// The sections, in order, that show for the query (all for an empty one),
// by their keywords in the interface language. The keyboard section asks
// `shortcuts_match`, which also looks at the shortcuts' labels and chords.
std::vector<SettingsSection> settings_search_keywords(std::string_view query, Language language,
                                                      const std::function<bool(std::string_view)>& shortcuts_match);

// A non-empty query inside the lower-cased label, else inside the
// lower-cased description.
bool settings_row_matches(std::string_view label, std::string_view description, std::string_view query);

}  // namespace varnwick
