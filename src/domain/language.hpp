#pragma once
// The interface languages, and a text of the catalogues in a given one. Each
// text is named by its English wording (a key of the catalogues po/en.po and
// po/ru.po). Which language the interface speaks at the moment is the
// interface's own business (app/language.hpp): these layers word a text only
// in a language their caller names.
#include <cstdint>
#include <string_view>

#include "domain/message.hpp"
#include "domain/text_catalogue.hpp"
#include "domain/text_key.hpp"

namespace varnwick {

// One byte: 1 = English, any other value = Russian.
enum class Language : std::uint8_t { Russian = 0, English = 1 };

inline std::string_view tr(Language lang, const TextKey& key) { return catalogue_text(lang, key); }
inline std::string_view trc(Language lang, std::string_view context, std::string_view key) {
    return catalogue_text(lang, context, key);
}

}  // namespace varnwick
