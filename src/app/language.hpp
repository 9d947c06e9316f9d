#pragma once
// The interface language of the moment, and the interface's texts in it.
// Only the interface reads it: the layers below return messages (or take a
// language from their caller), and the interface words them here, so that a
// switch of language shows on the next frame.
#include <string>
#include <string_view>

#include "domain/language.hpp"

namespace varnwick {

Language current_language();
void set_language(Language lang);
inline bool is_english() { return current_language() == Language::English; }

// The text of a key in the current language: tr("Copy").
inline std::string_view tr(const TextKey& key) { return catalogue_text(current_language(), key); }
// A message worded in the current language.
inline std::string word(const Message& message) { return word(current_language(), message); }
// One English text that reads two ways elsewhere: trc("columns", "Accessed").
inline std::string_view trc(std::string_view context, std::string_view key) {
    return catalogue_text(current_language(), context, key);
}

}  // namespace varnwick
