#pragma once
// How an attempt to connect to a server failed. Two outcomes are kept apart
// because the connect dialog handles them itself (a server key to confirm, a
// server key that changed), wrong credentials because they have a fixed
// text, and every other failure carries its complete message.
#include <cstdint>
#include <string>
#include <variant>

#include "domain/message.hpp"

namespace varnwick {

struct UnknownHostKey {
    std::string fingerprint;
};
struct HostKeyChanged {
    std::string fingerprint;
    std::uint64_t line = 0;  // the known_hosts line that records another key
};
struct AuthFailed {};
struct OtherConnectError {
    Message text;  // complete, worded by the interface
    // The server turned the connection away for those it has already
    // (FTP's "421 There are too many connections…" instead of a greeting).
    bool too_many = false;
};

using RemoteConnectError = std::variant<UnknownHostKey, HostKeyChanged, AuthFailed, OtherConnectError>;

// The text the user sees, for the interface to word.
Message connect_error_text(const RemoteConnectError& error);

}  // namespace varnwick
