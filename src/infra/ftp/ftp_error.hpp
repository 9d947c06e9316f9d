#pragma once
// Failures of the FTP client, told apart the way the session needs them: a
// broken connection (reconnect and try again) against a server's refusal
// (final), and their conversion into the I/O errors callers see.
#include <string>

#include "domain/error.hpp"
#include "domain/result.hpp"
#include "infra/ftp/ftp_reply.hpp"

namespace varnwick {

enum class FtpFailure : unsigned char {
    Connection,  // the control or data connection failed (I/O error, time-out, closed)
    Unparsable,  // the server sent something that is not a reply
    Refused,     // a reply with a code the command does not accept
    Other,
};

struct FtpError {
    FtpFailure failure = FtpFailure::Other;
    int code = 0;  // the reply code of a refusal
    Error error;   // Connection: the I/O error; Refused: the reply text; else a description
    // A time-out struck while a reply was arriving, not while all was silent:
    // the server answers, too slowly.
    bool reply_begun = false;
    // Refused: the reply's text as the server sent it.
    std::string reply_text = {};

    // Reconnecting may help: the connection failed, spoke nonsense or the
    // server is closing it (421).
    bool breaks_connection() const {
        return failure == FtpFailure::Connection || failure == FtpFailure::Unparsable ||
               (failure == FtpFailure::Refused && code == 421);
    }
};

template <class T>
using FtpResult = Result<T, FtpError>;

// Success without a value.
struct Done {};

FtpError ftp_connection_error(Error io);
FtpError ftp_refusal(const FtpReply& reply);
FtpError ftp_unparsable();

// What a reply code means, for refusals without a text of their own.
Message ftp_reply_code_description(int code);

// A connection failure passes unchanged; a refusal becomes its trimmed reply
// text (NotFound for 550, PermissionDenied for 530 and 553, Other else).
Error ftp_error_to_io(const FtpError& error);

}  // namespace varnwick
