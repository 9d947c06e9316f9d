#include "infra/sftp/sftp_error.hpp"

#include <fmt/format.h>

#include <array>

#include "infra/sftp/sftp_packet.hpp"

namespace varnwick {

std::string sftp_status_name(std::uint32_t code) {
    static constexpr std::array<const char*, 9> kNames = {
        "Ok",          "Eof",           "No such file",    "Permission denied",    "Failure",
        "Bad message", "No connection", "Connection lost", "Operation unsupported"};
    if (code < kNames.size()) return kNames[code];
    return fmt::format("Status {}", code);
}

std::string SftpError::display() const {
    switch (kind) {
        case Kind::Status:
            return fmt::format("{}: {}", sftp_status_name(code), text);
        case Kind::Io:
            return fmt::format("I/O: {}", text);
        case Kind::Timeout:
            return "Timeout";
        case Kind::LimitExceeded:
            return fmt::format("Limit exceeded: {}", text);
        case Kind::UnexpectedPacket:
            return "Unexpected packet";
        case Kind::Unexpected:
            return text;
        case Kind::Interrupted:
            return "Cancelled";
    }
    return text;
}

Error sftp_error_to_io(const SftpError& error) {
    if (error.kind == SftpError::Kind::Interrupted) return cancelled_error();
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
            default:
                break;
        }
        if (!error.text.empty()) return Error(kind, error.text);
    }
    return Error(kind, error.display());
}

}  // namespace varnwick
