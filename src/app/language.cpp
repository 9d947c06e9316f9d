/*
 * Keeps the current language in one atomic byte shared by all threads; the relaxed order makes no
 * other data visible with it.
 */
#include "app/language.hpp"

#include <atomic>
#include <cstdint>

namespace varnwick {
namespace {
std::atomic<std::uint8_t> g_language{static_cast<std::uint8_t>(Language::English)};
}

Language current_language() {
    return g_language.load(std::memory_order_relaxed) == 1 ? Language::English : Language::Russian;
}

void set_language(Language lang) { g_language.store(static_cast<std::uint8_t>(lang), std::memory_order_relaxed); }

}  // namespace varnwick
