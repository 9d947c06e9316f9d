#pragma once
// Shared by the file operation tests: a job outcome as the text it shows.
#include <string>

#include "core/queue.hpp"

inline std::string text_of(const varnwick::JobOutcome& o) { return o.ok() ? o.value() : o.error().text; }
