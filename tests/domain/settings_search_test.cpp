// Which sections of the settings window a query shows, in both languages.
#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "domain/settings_search.hpp"

namespace varnwick {
namespace {

using S = SettingsSection;

// The typed text goes through settings_query first, which is why "  Theme " with its spaces and
// capital still finds a section. Sections are compared as a list, so their order counts too.
// Keywords are those of the language shown: "tray" finds nothing in Russian, while "regex" works
// in both.
TEST(SettingsSearch, SectionsShownForAQuery) {
    struct Case {
        Language language;
        const char* typed;
        std::vector<S> shown;
    };
    const Case cases[] = {
        {Language::English, "", {S::ViewAndFiles, S::Appearance, S::Search, S::Favorites, S::Shortcuts}},
        {Language::English, "tray", {S::ViewAndFiles}},
        {Language::English, "regex", {S::Search}},
        {Language::English, "  Theme ", {S::Appearance}},
        {Language::English, "xyz", {}},
        {Language::English, "restore", {S::ViewAndFiles, S::Favorites}},
        {Language::English, "hotkeys", {S::Shortcuts}},
        {Language::Russian, "tray", {}},
        {Language::Russian, "regex", {S::Search}},
        {Language::Russian, "ТРЕЙ", {S::ViewAndFiles}},
        {Language::Russian, "тёмная", {S::Appearance}},
        {Language::Russian, "горячие", {S::Shortcuts}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::string query = settings_query(c.typed);
        // The keyboard section asks the shortcut table; here it matches its
        // keywords only.
        EXPECT_EQ(settings_search_keywords(query, c.language,
                                           [&](std::string_view q) {
                                               // Searching for an empty text succeeds at position
                                               // 0, so this answers yes to an empty query, in line
                                               // with the first case, where nothing typed shows all
                                               // five sections.
                                               return tr(c.language, settings_section_keywords(S::Shortcuts))
                                                          .find(q) != std::string_view::npos;
                                           }),
                  c.shown);
    }
}

// The label and description are matched regardless of case, but the query is expected in its
// prepared form: "f11" finds "F11" as it stands, and the upper-case Russian word is passed through
// settings_query first.
TEST(SettingsSearch, RowLightsUpByLabelOrDescription) {
    const char* label = "Show hidden files";
    const char* description = "Files and folders starting with a dot. Key F11.";
    EXPECT_TRUE(settings_row_matches(label, description, "hidden"));
    EXPECT_TRUE(settings_row_matches(label, description, "f11"));
    EXPECT_FALSE(settings_row_matches(label, description, "language"));
    EXPECT_FALSE(settings_row_matches(label, description, "")) << "an empty query lights nothing";
    EXPECT_TRUE(settings_row_matches("Показывать скрытые файлы", "", settings_query("СКРЫТЫЕ")));
}

}  // namespace
}  // namespace varnwick
