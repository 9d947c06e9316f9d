#include "platform/posix_error.hpp"

#include <cerrno>
#include <cstring>
#include <string>

namespace varnwick::platform {

ErrorKind error_kind_of_errno(int err) {
    switch (err) {
        case ENOENT:
            return ErrorKind::NotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return ErrorKind::PermissionDenied;
        case ECONNREFUSED:
            return ErrorKind::ConnectionRefused;
        case ECONNRESET:
            return ErrorKind::ConnectionReset;
        case ENOTCONN:
            return ErrorKind::NotConnected;
        case EEXIST:
            return ErrorKind::AlreadyExists;
        case EAGAIN:
            return ErrorKind::WouldBlock;
        case EINVAL:
        case ENAMETOOLONG:
            return ErrorKind::InvalidInput;
        case ETIMEDOUT:
            return ErrorKind::TimedOut;
        case EINTR:
            return ErrorKind::Interrupted;
        case ENOTSUP:
            return ErrorKind::Unsupported;
        case ENOMEM:
            return ErrorKind::OutOfMemory;
        case EPIPE:
            return ErrorKind::BrokenPipe;
        case EFBIG:
            return ErrorKind::FileTooLarge;
        case ENOSPC:
        case EDQUOT:
            return ErrorKind::StorageFull;
        case ENOTEMPTY:
            return ErrorKind::DirectoryNotEmpty;
        case EISDIR:
            return ErrorKind::IsADirectory;
        case ENOTDIR:
            return ErrorKind::NotADirectory;
        case EXDEV:
            return ErrorKind::CrossesDevices;
        default:
            return ErrorKind::Other;
    }
}

Error error_from_errno(int err) {
    char buf[256];
    // GNU strerror_r returns the message pointer (not always buf).
    const char* msg = strerror_r(err, buf, sizeof buf);
    Error e(error_kind_of_errno(err), msg);
    e.os_code = err;
    return e;
}

Error error_from_errno(int err, std::string_view context) {
    Error e = error_from_errno(err);
    e.text = std::string(context) + ": " + e.text;
    return e;
}

}  // namespace varnwick::platform
