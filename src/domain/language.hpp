#pragma once
// The process-wide interface language, and the texts of the interface in it.
// Each text is named by its English wording (a key of the catalogues
// po/en.po and po/ru.po) and looked up where it is used, so that workers
// report in the language of the moment.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/message.hpp"
#include "domain/text_catalogue.hpp"
#include "domain/text_key.hpp"

namespace varnwick {

// One byte: 1 = English, any other value = Russian.
enum class Language : std::uint8_t { Russian = 0, English = 1 };

Language current_language();
void set_language(Language lang);
inline bool is_english() { return current_language() == Language::English; }

// The text of a key in the current language: tr("Copy").
inline std::string_view tr(const TextKey& key) { return catalogue_text(current_language(), key); }
// In a given language.
inline std::string_view tr(Language lang, const TextKey& key) { return catalogue_text(lang, key); }
// A message worded in the current language.
inline std::string word(const Message& message) { return word(current_language(), message); }
// One English text that reads two ways elsewhere: trc("columns", "Accessed").
inline std::string_view trc(std::string_view context, std::string_view key) {
    return catalogue_text(current_language(), context, key);
}
inline std::string_view trc(Language lang, std::string_view context, std::string_view key) {
    return catalogue_text(lang, context, key);
}

}  // namespace varnwick
