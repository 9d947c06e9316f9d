/*
 * Turns errno values and getaddrinfo codes into Error and Message values. An errno takes two
 * independent paths: a switch gives the kind that callers branch on, and a table search gives the
 * words people read. Both meet in the one-argument error_from_errno, which the prefixed form
 * builds on and the server form falls back to. The Error values built here keep the number in
 * os_code; resolver codes have a numbering of their own and yield a bare Message.
 */
#include "platform/posix_error.hpp"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace varnwick::platform {

// Several numbers fold into one kind: EROFS counts as PermissionDenied and EDQUOT as StorageFull,
// so code that must tell them apart needs os_code. A number without a case, such as EBUSY or EIO,
// gives Other even where kErrnoWords has words for it.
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

namespace {

// errno_text takes the first row whose number matches, so a second row for the same number would
// have no effect.
struct ErrnoWords {
    int err;
    TextKey words;
};

// The numbers the program meets on files, disks, devices and connections.
// Sentences start with a capital letter and have no full stop: they follow a
// name and a colon, and callers may add to them.
constexpr ErrnoWords kErrnoWords[] = {
    {ENOENT, text_key("No such file or folder")},
    {EACCES, text_key("Permission denied")},
    {EPERM, text_key("The operation is not permitted")},
    {EROFS, text_key("The file system is read-only")},
    {EEXIST, text_key("An item with this name already exists")},
    {ENOTEMPTY, text_key("The folder is not empty")},
    {EISDIR, text_key("This is a folder")},
    {ENOTDIR, text_key("Not a folder")},
    {ENAMETOOLONG, text_key("The name is too long")},
    {EILSEQ, text_key("The name holds characters not allowed here")},
    {EINVAL, text_key("The name or request is not allowed here")},
    {ENOSPC, text_key("The disk is full")},
    {EDQUOT, text_key("The disk quota is used up")},
    {EFBIG, text_key("The file is too large for this place")},
    {EXDEV, text_key("The item cannot be moved to another device this way")},
    {EBUSY, text_key("The item is in use")},
    {ETXTBSY, text_key("The file is in use by a running program")},
    {EMFILE, text_key("Too many open files")},
    {ENFILE, text_key("Too many open files in the system")},
    {ELOOP, text_key("Too many symbolic links in the path (a loop)")},
    {EMLINK, text_key("Too many links to the item")},
    {EIO, text_key("Read or write error on the device")},
    {ENXIO, text_key("The device is not available")},
    {ENODEV, text_key("The device is not available")},
    {ENOMEDIUM, text_key("There is no medium in the drive")},
    {ESTALE, text_key("The item changed or went away on the server")},
    {EUCLEAN, text_key("The file system needs repair")},
    {EBADF, text_key("This file handle cannot be used for it")},
    {ESPIPE, text_key("The item cannot be read from an arbitrary position")},
    {EOVERFLOW, text_key("The value is too large")},
    {ENOEXEC, text_key("Not a program that can be run")},
    {E2BIG, text_key("Too many or too long arguments")},
    {ENOMEM, text_key("Not enough memory")},
    {EAGAIN, text_key("Busy now, try again")},
    {EINTR, text_key("Interrupted")},
    {ECANCELED, text_key("Cancelled")},
    {ENOTSUP, text_key("Not supported here")},
    {ENOSYS, text_key("Not supported by the system")},
    {ENOTTY, text_key("Not supported by this device")},
    {ENODATA, text_key("No data")},
    {ETIMEDOUT, text_key("The connection timed out")},
    {ECONNREFUSED, text_key("The connection was refused")},
    {ECONNRESET, text_key("The other side reset the connection")},
    {ECONNABORTED, text_key("The connection was aborted")},
    {EPIPE, text_key("The other side closed the connection")},
    {ENOTCONN, text_key("Not connected")},
    {EHOSTUNREACH, text_key("The host cannot be reached")},
    {EHOSTDOWN, text_key("The host is down")},
    {ENETUNREACH, text_key("The network cannot be reached")},
    {ENETDOWN, text_key("The network is down")},
    {ENETRESET, text_key("The network dropped the connection")},
    {EADDRINUSE, text_key("The address is already in use")},
    {EADDRNOTAVAIL, text_key("The address is not available here")},
    {EPROTO, text_key("The other side broke the protocol")},
};

}  // namespace

std::optional<Message> errno_text(int err) {
    // On Linux both pairs share one number and these two lines change nothing; where they differ,
    // the alias is folded onto the number the table lists.
    if (err == EWOULDBLOCK) err = EAGAIN;
    if (err == EOPNOTSUPP) err = ENOTSUP;
    for (const ErrnoWords& w : kErrnoWords) {
        if (w.err == err) return msg_of(w.words);
    }
    return std::nullopt;
}

Error error_from_errno(int err) {
    Message text;
    if (auto ours = errno_text(err)) {
        text = std::move(*ours);
    } else {
        // This is only space the call may use; fmt::format copies the text out before the buffer
        // goes out of scope, whichever pointer comes back.
        char buf[256];
        // GNU strerror_r returns the message pointer (not always buf).
        text = Message::outside(fmt::format("{} (os error {})", strerror_r(err, buf, sizeof buf), err));
    }
    Error e(error_kind_of_errno(err), std::move(text));
    e.os_code = err;
    return e;
}

// Builds the bare error first and takes over its kind and number, so that the prefix changes only
// the message: ENOSPC with the context "/mnt/a" reads "/mnt/a: The disk is full", stays
// StorageFull and keeps ENOSPC in os_code.
Error error_from_errno(int err, std::string_view context) {
    const Error bare = error_from_errno(err);
    Error e(bare.kind, msg("{}: {}", Message::outside(std::string(context)), bare.message));
    e.os_code = bare.os_code;
    return e;
}

// The code is what getaddrinfo returned, not an errno, so it must not go through errno_text.
// EAI_NODATA, a name that exists without an address, reads like an unknown name; EAI_AGAIN is a
// temporary failure and gets words of its own.
Message resolver_error_text(int eai) {
    if (eai == EAI_NONAME || eai == EAI_NODATA) return msg("The host name is not known");
    if (eai == EAI_AGAIN) return msg("The host name cannot be looked up now");
    return msg("The host name could not be looked up: {}", Message::outside(::gai_strerror(eai)));
}

// The three numbers share only the message: EPIPE stays BrokenPipe, ECONNRESET stays
// ConnectionReset, and ECONNABORTED, which has no case in the switch, is Other. Any other number,
// such as ETIMEDOUT, gives its usual error.
Error server_error_from_errno(int err) {
    if (err != EPIPE && err != ECONNRESET && err != ECONNABORTED) return error_from_errno(err);
    Error e(error_kind_of_errno(err), msg("The server closed the connection"));
    e.os_code = err;
    return e;
}

}  // namespace varnwick::platform
