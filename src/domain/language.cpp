#include "domain/language.hpp"

#include "domain/error.hpp"

namespace varnwick {
namespace {
std::atomic<std::uint8_t> g_language{static_cast<std::uint8_t>(Language::English)};
}

Language current_language() {
    return g_language.load(std::memory_order_relaxed) == 1 ? Language::English : Language::Russian;
}

void set_language(Language lang) { g_language.store(static_cast<std::uint8_t>(lang), std::memory_order_relaxed); }

std::string_view plural_ru(std::uint64_t n, std::string_view one, std::string_view few, std::string_view many) {
    const std::uint64_t mod100 = n % 100;
    const std::uint64_t mod10 = n % 10;
    if (mod100 >= 11 && mod100 <= 14) return many;
    if (mod10 == 1) return one;
    if (mod10 >= 2 && mod10 <= 4) return few;
    return many;
}

std::string_view plural_en(std::uint64_t n, std::string_view one, std::string_view other) {
    return n == 1 ? one : other;
}

std::string_view plural(std::uint64_t n, std::string_view en_one, std::string_view en_other, std::string_view ru_one,
                        std::string_view ru_few, std::string_view ru_many) {
    return is_english() ? plural_en(n, en_one, en_other) : plural_ru(n, ru_one, ru_few, ru_many);
}

Error cancelled_error() { return Error(ErrorKind::Interrupted, std::string(tr("Cancelled", "Отменено"))); }

}  // namespace varnwick
