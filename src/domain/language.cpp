/*
 * Keeps the interface language in one process-wide atomic byte, English at start; relaxed order is
 * enough because the byte stands alone and orders no other data.
 */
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

Error cancelled_error() { return Error(ErrorKind::Interrupted, msg("Cancelled")); }

}  // namespace varnwick
