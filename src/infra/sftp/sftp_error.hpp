#pragma once
// Failures of the SFTP client and how they reach the user as I/O errors.
// What the user reads is ours, in the interface language; a server's own
// words stay only as a detail.
#include <cstdint>
#include <string>

#include "domain/error.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct SftpError {
    enum class Kind : std::uint8_t { Status, Io, Timeout, LimitExceeded, UnexpectedPacket, Unexpected, Interrupted };
    Kind kind = Kind::Io;
    std::uint32_t code = 0;  // the status code of a Status
    std::string text;        // the server's message of a Status
    Message detail;          // what went wrong, of an Io or a LimitExceeded

    static SftpError status(std::uint32_t code, std::string message) {
        return {Kind::Status, code, std::move(message), {}};
    }
    static SftpError io(Message detail) { return {Kind::Io, 0, {}, std::move(detail)}; }
    static SftpError timeout() { return {Kind::Timeout, 0, {}, {}}; }
    static SftpError limit(Message detail) { return {Kind::LimitExceeded, 0, {}, std::move(detail)}; }
    static SftpError unexpected_packet() { return {Kind::UnexpectedPacket, 0, {}, {}}; }
    // The waiting thread was told to stop (a Cancel); the reply is dropped when it comes.
    static SftpError interrupted() { return {Kind::Interrupted, 0, {}, {}}; }

    // "No such file: message", "SFTP connection failed: …", "Limit exceeded: …", …
    Message display() const;
};

template <class T>
using SftpResult = Result<T, SftpError>;

// "Ok", "Eof", "No such file", … for the status codes 0 to 8.
std::string sftp_status_name(std::uint32_t code);

// The I/O error of an SFTP failure: a status reads as our sentence for its
// code, the server's message after it in brackets when it says more. The client's
// own handle limit is TooManyOpen; an interrupted wait is "Cancelled".
Error sftp_error_to_io(const SftpError& error);

}  // namespace varnwick
