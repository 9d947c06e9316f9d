#pragma once
// Failures travel as values: a kind a caller can branch on, and a message the
// interface words in the user's language.
#include <cstdint>
#include <string>
#include <utility>

#include "domain/message.hpp"

namespace varnwick {

enum class ErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    NotConnected,
    AlreadyExists,
    WouldBlock,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    Interrupted,  // cancellation: the text is "Cancelled"
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    BrokenPipe,
    FileTooLarge,
    StorageFull,
    DirectoryNotEmpty,
    IsADirectory,
    NotADirectory,
    CrossesDevices,
    // The other side allows no more open handles, connections or sessions
    // now: the same request may work once fewer are in use.
    TooManyOpen,
    Other,
};

struct Error {
    ErrorKind kind = ErrorKind::Other;
    Message message;
    // The operating system's error number when the system reported it; 0 otherwise.
    int os_code = 0;

    Error() = default;
    Error(ErrorKind k, Message m) : kind(k), message(std::move(m)) {}
    // Words that are not ours (a library's or a server's), shown as they are.
    Error(ErrorKind k, std::string outside_words) : kind(k), message(Message::outside(std::move(outside_words))) {}

    bool is_cancelled() const { return kind == ErrorKind::Interrupted; }
};

// "Cancelled" / "Отменено" as an error of the interrupted kind.
Error cancelled_error();

}  // namespace varnwick
