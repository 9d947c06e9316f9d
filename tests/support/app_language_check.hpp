#pragma once
// Texts the interface words in its language of the moment, checked in each
// language: the case runs with the interface language set to the one checked.
#include <functional>
#include <string>
#include <vector>

#include "support/language_check.hpp"
#include "support/language_guard.hpp"

namespace varnwick::test {

struct LanguageCase {
    std::string what;
    // The text the user is shown for this failure (run in each language).
    std::function<std::string()> run;
};

// Runs each case in Russian and in English and checks the language of its text.
inline void expect_each_in_its_language(const std::vector<LanguageCase>& cases, const std::vector<std::string>& names) {
    for (const LanguageCase& c : cases) {
        {
            LanguageGuard russian(Language::Russian);
            const std::string text = c.run();
            EXPECT_FALSE(text.empty()) << c.what;
            const std::vector<std::string> english = english_words_in(text, names);
            EXPECT_TRUE(english.empty()) << c.what << ": " << text << " (first: " << english.front() << ")";
        }
        {
            LanguageGuard english(Language::English);
            const std::string text = c.run();
            EXPECT_FALSE(text.empty()) << c.what;
            EXPECT_FALSE(has_cyrillic(text)) << c.what << ": " << text;
        }
    }
}

}  // namespace varnwick::test
