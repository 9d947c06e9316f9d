#pragma once
// errno values as Error values: the kind a caller branches on and a message of
// ours that says what happened, worded by the interface.
#include <optional>
#include <string>
#include <string_view>

#include "domain/error.hpp"

namespace varnwick::platform {

ErrorKind error_kind_of_errno(int err);

// Our own words for `err` ("The disk is full"), or nothing for a number the
// program has no words for.
std::optional<Message> errno_text(int err);

// The error for `err`: our words when we have them, else the system's
// message with the number, e.g. "Link has been severed (os error 67)".
Error error_from_errno(int err);

// Same, with a context prefix: "{context}: {message}".
Error error_from_errno(int err, std::string_view context);

// A read or write on a connection to a server: a reset or closed connection
// reads as the server having gone away.
Error server_error_from_errno(int err);

// Our words for a getaddrinfo failure (not EAI_SYSTEM): an unknown host name
// reads as such; other failures keep the resolver's words after ours.
Message resolver_error_text(int eai);

// Paths reach the kernel as C strings, which end at the first NUL byte: a
// path holding one would name another file (its truncated prefix, often a
// folder above). Every call that hands a path to the kernel refuses those
// with EINVAL instead.
inline bool has_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

}  // namespace varnwick::platform
