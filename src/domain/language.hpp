#pragma once
// The process-wide interface language. Every text is an English/Russian pair,
// chosen where it is used, so that workers report in the language of the moment.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnwick {

// One byte: 1 = English, any other value = Russian.
enum class Language : std::uint8_t { Russian = 0, English = 1 };

Language current_language();
void set_language(Language lang);
inline bool is_english() { return current_language() == Language::English; }

// The half of a text pair for the current language.
inline std::string_view tr(std::string_view en, std::string_view ru) { return is_english() ? en : ru; }
inline std::string_view tr(Language lang, std::string_view en, std::string_view ru) {
    return lang == Language::English ? en : ru;
}

// Russian plural form for a count: 1 файл, 2 файла, 5 файлов (11–14 take "many").
std::string_view plural_ru(std::uint64_t n, std::string_view one, std::string_view few, std::string_view many);
// English form: "one" for exactly 1, else "other".
std::string_view plural_en(std::uint64_t n, std::string_view one, std::string_view other);

// The plural of the current language; the English pair is (one, other).
std::string_view plural(std::uint64_t n, std::string_view en_one, std::string_view en_other, std::string_view ru_one,
                        std::string_view ru_few, std::string_view ru_many);

}  // namespace varnwick
