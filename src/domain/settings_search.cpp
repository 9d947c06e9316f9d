/*
 * Decides which settings sections and rows answer a typed query. The typed text first goes through
 * settings_query, and the result is passed to settings_search_keywords for the sections and to
 * settings_row_matches for single rows. Neither of them folds the query again, so raw text with
 * capitals would miss the lower-cased texts it is compared with.
 */
#include "domain/settings_search.hpp"

#include <algorithm>

#include "domain/text_catalogue.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

TextKey settings_section_title(SettingsSection section) {
    switch (section) {
        case SettingsSection::ViewAndFiles:
            return text_key("View and files");
        case SettingsSection::Appearance:
            return text_key("Appearance");
        case SettingsSection::Search:
            return text_key("Search");
        case SettingsSection::Favorites:
            return text_key("Favorites and menu");
        case SettingsSection::Shortcuts:
            return text_key("Keyboard shortcuts");
    }
    // Reached only by a value outside the enumerators; with no default label in the switch,
    // compilers can warn when a new section lacks a title.
    return {};
}

// The words are searched as one string, so their order counts: in English "light dark" finds
// Appearance, while "dark light" does not.
TextKey settings_section_keywords(SettingsSection section) {
    switch (section) {
        case SettingsSection::ViewAndFiles:
            return text_key(
                "columns visibility order arrangement interface language english russian view and files hidden "
                "files icons associated applications window two panes dual external editor command f4 f11 f12 tray "
                "notification area icon close hide minimize multiple windows instances startup session tabs restore");
        case SettingsSection::Appearance:
            return text_key(
                "appearance look font typeface rounding corners radius theme light dark colours colors preset "
                "accent palette");
        case SettingsSection::Search:
            return text_key(
                "search filter by name regular expressions regex case sensitive letters ctrl+f alt+r duplicate "
                "media duplicate folder name duplicates archive photos videos");
        case SettingsSection::Favorites:
            return text_key("favorites and menu sidebar labels drives bookmarks order restore");
        case SettingsSection::Shortcuts:
            return text_key("keyboard shortcuts hotkeys keys bindings reassign reset");
    }
    return {};
}

// Only the ends are trimmed; spaces between words stay and must match those in the searched text.
std::string settings_query(std::string_view typed) { return full_lower(trim_unicode_space(typed)); }

std::vector<SettingsSection> settings_search_keywords(std::string_view query, Language language,
                                                      const std::function<bool(std::string_view)>& shortcuts_match) {
    std::vector<SettingsSection> out;
    for (SettingsSection s : all_settings_sections) {
        // The empty query is tested first, so `shortcuts_match` is never called with one. For
        // other queries the keyboard section depends on that callback alone, and its own keyword
        // text is not consulted here.
        const bool shown = query.empty() || (s == SettingsSection::Shortcuts
                                                 ? shortcuts_match(query)
                                                 : catalogue_text(language, settings_section_keywords(s)).find(query) !=
                                                       std::string_view::npos);
        if (shown) out.push_back(s);
    }
    return out;
}

bool settings_row_matches(std::string_view label, std::string_view description, std::string_view query) {
    // Searching for an empty string succeeds at position 0, which would light up every row;
    // sections treat an empty query the opposite way and all show.
    if (query.empty()) return false;
    return full_lower(label).find(query) != std::string::npos ||
           full_lower(description).find(query) != std::string::npos;
}

}  // namespace varnwick
