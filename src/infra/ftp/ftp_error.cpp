/*
 * Builds the FTP client's failures and turns them into the I/O errors callers see. A refusal
 * carries its code and raw reply text until ftp_error_to_io makes a message from the code's
 * description and the server's cleaned words. Connection and Other failures pass through with the
 * error they were given.
 */
#include "infra/ftp/ftp_error.hpp"

#include <cctype>
#include <string_view>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

FtpError ftp_connection_error(Error io) { return FtpError{FtpFailure::Connection, 0, std::move(io)}; }

FtpError ftp_refusal(const FtpReply& reply) {
    // The false is reply_begun: a refusal is a reply that arrived whole. The raw text is kept in
    // reply_text because server_words needs its line breaks and codes.
    return FtpError{FtpFailure::Refused, reply.code, Error(ErrorKind::Other, reply.text), false, reply.text};
}

FtpError ftp_unparsable() {
    return FtpError{FtpFailure::Unparsable, 0,
                    Error(ErrorKind::InvalidData, msg("The server sent an invalid reply"))};
}

Message ftp_reply_code_description(int code) {
    switch (code) {
        case 421:
            return msg("The server closed the session (421)");
        case 425:
        case 426:
            return msg("The transfer was aborted ({})", code);
        case 450:
        case 550:
            return msg("File unavailable ({})", code);
        case 452:
        case 552:
            return msg("Not enough storage space ({})", code);
        case 530:
            return msg("Not logged in (530)");
        case 553:
            return msg("File name not allowed (553)");
        default:
            return msg("The server refused the command ({})", code);
    }
}

namespace {

// A reply's lines without their leading reply codes ("550 ", "550-"), joined
// by spaces.
std::string server_words(std::string_view reply) {
    // Takes one line per round: "550-No such\n550 file" gives "No such file". A last line without
    // a line break is taken whole.
    std::string out;
    while (!reply.empty()) {
        const auto end = reply.find('\n');
        std::string_view line = reply.substr(0, end);
        reply = end == std::string_view::npos ? std::string_view() : reply.substr(end + 1);
        // The casts are needed because isdigit is undefined for negative values, which bytes above
        // 127 can have as plain char. Lines without a code keep all their text.
        if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
            (line[3] == ' ' || line[3] == '-'))
            line.remove_prefix(4);
        const std::string part(trim_unicode_space(to_valid_utf8(line)));
        // Skipping blank lines avoids doubled spaces, and a reply of codes alone gives an empty
        // string, so no quotation is added.
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

}  // namespace

Error ftp_error_to_io(const FtpError& error) {
    switch (error.failure) {
        case FtpFailure::Connection:
            return error.error;
        case FtpFailure::Refused: {
            // Our words for the reply code; the server's own words (its
            // language, often English) follow as a quoted detail.
            Message text = ftp_reply_code_description(error.code);
            const std::string said = server_words(error.reply_text);
            if (!said.empty()) text += msg(". The server says: “{}”", said);
            ErrorKind kind = ErrorKind::Other;
            if (error.code == 550) kind = ErrorKind::NotFound;
            if (error.code == 530 || error.code == 553) kind = ErrorKind::PermissionDenied;
            return Error(kind, std::move(text));
        }
        case FtpFailure::Other:
            return error.error;
        case FtpFailure::Unparsable:
            break;
    }
    // An unparsable reply keeps its message but changes its kind from InvalidData to Other.
    return Error(ErrorKind::Other, error.error.message);
}

}  // namespace varnwick
