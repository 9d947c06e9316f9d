#pragma once
// Shared by the file operation tests: a job outcome as the text it shows.
#include <string>

#include "core/queue.hpp"
#include "support/message_words.hpp"

inline std::string text_of(const varnwick::JobOutcome& o) { return o.ok() ? o.value() : varnwick::test::english(o.error()); }
inline std::string russian_text_of(const varnwick::JobOutcome& o) {
    return o.ok() ? o.value() : varnwick::test::russian(o.error());
}
