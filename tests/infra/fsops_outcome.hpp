#pragma once
// Shared by the file operation tests: a job outcome as the text it shows.
#include <string>

#include "core/queue.hpp"
#include "support/message_words.hpp"

inline const varnwick::Message& message_of(const varnwick::JobOutcome& o) {
    return o.ok() ? o.value() : o.error().message;
}
inline std::string text_of(const varnwick::JobOutcome& o) { return varnwick::test::english(message_of(o)); }
inline std::string russian_text_of(const varnwick::JobOutcome& o) { return varnwick::test::russian(message_of(o)); }
