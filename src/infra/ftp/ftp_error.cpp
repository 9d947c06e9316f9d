#include "infra/ftp/ftp_error.hpp"

#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

FtpError ftp_connection_error(Error io) { return FtpError{FtpFailure::Connection, 0, std::move(io)}; }

FtpError ftp_refusal(const FtpReply& reply) {
    return FtpError{FtpFailure::Refused, reply.code, Error(ErrorKind::Other, reply.text)};
}

FtpError ftp_unparsable() {
    return FtpError{FtpFailure::Unparsable, 0,
                    Error(ErrorKind::InvalidData,
                          std::string(tr("The server sent an invalid reply", "Сервер прислал неверный ответ")))};
}

std::string ftp_reply_code_description(int code) {
    switch (code) {
        case 421:
            return std::string(tr("The server closed the session (421)", "Сервер закрыл сеанс (421)"));
        case 425:
        case 426:
            return trf("The transfer was aborted ({})", "Передача прервана ({})", code);
        case 450:
        case 550:
            return trf("File unavailable ({})", "Файл недоступен ({})", code);
        case 452:
        case 552:
            return trf("Not enough storage space ({})", "Недостаточно места ({})", code);
        case 530:
            return std::string(tr("Not logged in (530)", "Вход не выполнен (530)"));
        case 553:
            return std::string(tr("File name not allowed (553)", "Имя файла не разрешено (553)"));
        default:
            return trf("The server refused the command ({})", "Сервер отклонил команду ({})", code);
    }
}

Error ftp_error_to_io(const FtpError& error) {
    switch (error.failure) {
        case FtpFailure::Connection:
            return error.error;
        case FtpFailure::Refused: {
            std::string text(trim_unicode_space(to_valid_utf8(error.error.text)));
            if (text.empty()) text = ftp_reply_code_description(error.code);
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
    return Error(ErrorKind::Other, error.error.text);
}

}  // namespace varnwick
