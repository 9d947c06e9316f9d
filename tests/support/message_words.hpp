#pragma once
// Messages in tests: worded in a language given explicitly (the process
// language is left alone), compared in English, printed in English by gtest,
// and checked to read in one language alone.
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "domain/error.hpp"
#include "domain/language.hpp"
#include "domain/message.hpp"
#include "support/language_check.hpp"

namespace varnwick {

inline std::ostream& operator<<(std::ostream& out, const Message& m) { return out << word(Language::English, m); }

namespace test {

inline std::string english(const Message& m) { return word(Language::English, m); }
inline std::string russian(const Message& m) { return word(Language::Russian, m); }
// Words that were never a message (a reader's reason) pass as they are.
inline const std::string& english(const std::string& words) { return words; }
inline std::string english(const Error& e) { return english(e.message); }
inline std::string russian(const Error& e) { return russian(e.message); }
inline std::optional<std::string> english(const std::optional<Message>& m) {
    if (!m) return std::nullopt;
    return english(*m);
}
inline std::optional<std::string> russian(const std::optional<Message>& m) {
    if (!m) return std::nullopt;
    return russian(*m);
}

// Each case's message in Russian holds no English word (names aside), in
// English no Cyrillic letter.
inline void expect_each_in_its_language(const std::vector<MessageCase>& cases, const std::vector<std::string>& names) {
    for (const MessageCase& c : cases) {
        const Message m = c.run();
        const std::string ru = russian(m);
        EXPECT_FALSE(ru.empty()) << c.what;
        const std::vector<std::string> english_words = english_words_in(ru, names);
        EXPECT_TRUE(english_words.empty()) << c.what << ": " << ru << " (first: " << english_words.front() << ")";
        const std::string en = english(m);
        EXPECT_FALSE(en.empty()) << c.what;
        EXPECT_FALSE(has_cyrillic(en)) << c.what << ": " << en;
    }
}

}  // namespace test
}  // namespace varnwick
