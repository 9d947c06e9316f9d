/*
 * Turns a failed SFTP request into text and into the program's general I/O error. sftp_error_to_io
 * picks an error kind, then takes its wording from one of two places: a status the server answered
 * with goes through status_message, and other failures except an interrupted wait use display().
 * The functions keep no state and only read the error they are given.
 */
#include "infra/sftp/sftp_error.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>


#include "infra/sftp/sftp_packet.hpp"

namespace varnwick {

std::string sftp_status_name(std::uint32_t code) {
    // The position in the table is the status code itself, so the order must not change. A code of
    // 9 has no entry and reads "Status 9".
    static constexpr std::array<const char*, 9> kNames = {
        "Ok",          "Eof",           "No such file",    "Permission denied",    "Failure",
        "Bad message", "No connection", "Connection lost", "Operation unsupported"};
    if (code < kNames.size()) return kNames[code];
    return fmt::format("Status {}", code);
}

namespace {

// Our sentence for a status the server answered with.
Message status_sentence(std::uint32_t code) {
    switch (code) {
        case sftp_status::Eof:
            return msg("The file on the server ended early");
        case sftp_status::NoSuchFile:
            return msg("No such file or folder on the server");
        case sftp_status::PermissionDenied:
            return msg("The server denied permission");
        case sftp_status::Failure:
            return msg("The server could not do it");
        case sftp_status::BadMessage:
            return msg("The server did not understand the request");
        case sftp_status::NoConnection:
        case sftp_status::ConnectionLost:
            return msg("The connection to the server was lost");
        case sftp_status::OpUnsupported:
            return msg("The server does not support this");
        default:
            // Codes without a case of their own end here with their number: 9 gives "The server
            // refused (status 9)".
            return msg("The server refused (status {})", code);
    }
}

// The server's own words add something only when they are more than the
// status's standard name (OpenSSH sends "No such file", "Failure", …).
bool server_words_add(std::uint32_t code, std::string_view words) {
    if (words.empty()) return false;
    auto same = [](std::string_view a, std::string_view b) {
        // The sizes are compared first because std::equal reads as many characters from b as a
        // has.
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   // std::tolower is undefined for negative values, which a plain char may hold
                   // for non-ASCII bytes, hence the casts.
                   return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
               });
    };
    if (same(words, sftp_status_name(code))) return false;
    // End of file has a second common wording besides the "Eof" of the table, so both count as
    // adding nothing.
    return !(code == sftp_status::Eof && same(words, "End of file"));
}

// Our sentence for the status, the server's words after it in brackets when
// they say more.
Message status_message(std::uint32_t code, const std::string& words) {
    Message text = status_sentence(code);
    // For Failure, the words "failure" add nothing, while "disk full" gives "The server could not
    // do it (disk full)".
    if (server_words_add(code, words)) text += Message::outside(fmt::format(" ({})", words));
    return text;
}

}  // namespace

Message SftpError::display() const {
    switch (kind) {
        case Kind::Status:
            return Message::outside(fmt::format("{}: {}", sftp_status_name(code), text));
        case Kind::Io:
            return msg("SFTP connection failed: {}", detail);
        case Kind::Timeout:
            return msg("The server did not answer in time");
        case Kind::LimitExceeded:
            return msg("Limit exceeded: {}", detail);
        case Kind::UnexpectedPacket:
            return msg("The server sent an unexpected reply");
        case Kind::Unexpected:
            return detail;
        case Kind::Interrupted:
            return msg("Cancelled");
    }
    // Reached only if kind holds a value outside the enum, since each enumerator returns above.
    return detail;
}

Error sftp_error_to_io(const SftpError& error) {
    if (error.kind == SftpError::Kind::Interrupted) return cancelled_error();
    // Io, UnexpectedPacket and Unexpected keep this kind.
    ErrorKind kind = ErrorKind::Other;
    if (error.kind == SftpError::Kind::Timeout) kind = ErrorKind::TimedOut;
    if (error.kind == SftpError::Kind::LimitExceeded) kind = ErrorKind::TooManyOpen;
    if (error.kind == SftpError::Kind::Status) {
        switch (error.code) {
            case sftp_status::Eof:
                kind = ErrorKind::UnexpectedEof;
                break;
            case sftp_status::NoSuchFile:
                kind = ErrorKind::NotFound;
                break;
            case sftp_status::PermissionDenied:
                kind = ErrorKind::PermissionDenied;
                break;
            case sftp_status::OpUnsupported:
                kind = ErrorKind::Unsupported;
                break;
            // Failure stays Other here; open_error in the file stream code changes it to
            // TooManyOpen for a refused OPEN.
            default:
                break;
        }
        return Error(kind, status_message(error.code, error.text));
    }
    return Error(kind, error.display());
}

}  // namespace varnwick
