#pragma once
// errno values as Error values: the kind a caller branches on and the
// operating system's own message as the text.
#include <string_view>

#include "domain/error.hpp"

namespace varnwick::platform {

ErrorKind error_kind_of_errno(int err);

// The system's message for `err`, e.g. "No such file or directory".
Error error_from_errno(int err);

// Same, with a context prefix: "{context}: {message}".
Error error_from_errno(int err, std::string_view context);

// Paths reach the kernel as C strings, which end at the first NUL byte: a
// path holding one would name another file (its truncated prefix, often a
// folder above). Every call that hands a path to the kernel refuses those
// with EINVAL instead.
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace varnwick::platform
