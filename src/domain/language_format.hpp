#pragma once
// Texts with arguments in the interface language. Both patterns are checked
// against the arguments when the program is compiled, so a placeholder typo
// in either language does not build instead of throwing while it runs.
#include <string>
#include <utility>

#include <fmt/format.h>

#include "domain/language.hpp"

namespace varnwick {

template <class... Args>
std::string trf(fmt::format_string<Args...> en, fmt::format_string<Args...> ru, Args&&... args) {
    return fmt::format(is_english() ? en : ru, std::forward<Args>(args)...);
}

}  // namespace varnwick
