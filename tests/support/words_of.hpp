#pragma once
// A message worded in one language, for tests that compare what the user
// reads without changing the language of the process.
#include <optional>
#include <string>

#include "domain/language.hpp"
#include "domain/message.hpp"

namespace varnwick::test {

inline std::string english_of(const Message& m) { return word(Language::English, m); }
inline std::string russian_of(const Message& m) { return word(Language::Russian, m); }

inline std::optional<std::string> english_of(const std::optional<Message>& m) {
    if (!m) return std::nullopt;
    return english_of(*m);
}
inline std::optional<std::string> russian_of(const std::optional<Message>& m) {
    if (!m) return std::nullopt;
    return russian_of(*m);
}

}  // namespace varnwick::test
