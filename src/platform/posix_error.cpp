#include "platform/posix_error.hpp"

#include <netdb.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "domain/language.hpp"
#include "domain/language_format.hpp"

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

namespace {

struct ErrnoWords {
    int err;
    std::string_view en;
    std::string_view ru;
};

// The numbers the program meets on files, disks, devices and connections.
// Sentences start with a capital letter and have no full stop: they follow a
// name and a colon, and callers may add to them.
constexpr ErrnoWords kErrnoWords[] = {
    {ENOENT, "No such file or folder", "Нет такого файла или папки"},
    {EACCES, "Permission denied", "Нет прав доступа"},
    {EPERM, "The operation is not permitted", "Действие не разрешено"},
    {EROFS, "The file system is read-only", "Файловая система доступна только для чтения"},
    {EEXIST, "An item with this name already exists", "Элемент с таким именем уже существует"},
    {ENOTEMPTY, "The folder is not empty", "Папка не пуста"},
    {EISDIR, "This is a folder", "Это папка"},
    {ENOTDIR, "Not a folder", "Это не папка"},
    {ENAMETOOLONG, "The name is too long", "Слишком длинное имя"},
    {EILSEQ, "The name holds characters not allowed here", "Имя содержит символы, недопустимые здесь"},
    {EINVAL, "The name or request is not allowed here", "Имя или действие здесь недопустимо"},
    {ENOSPC, "The disk is full", "Диск заполнен"},
    {EDQUOT, "The disk quota is used up", "Дисковая квота исчерпана"},
    {EFBIG, "The file is too large for this place", "Файл слишком велик для этого места"},
    {EXDEV, "The item cannot be moved to another device this way",
     "Элемент нельзя так переместить на другое устройство"},
    {EBUSY, "The item is in use", "Элемент занят"},
    {ETXTBSY, "The file is in use by a running program", "Файл используется запущенной программой"},
    {EMFILE, "Too many open files", "Слишком много открытых файлов"},
    {ENFILE, "Too many open files in the system", "Слишком много открытых файлов в системе"},
    {ELOOP, "Too many symbolic links in the path (a loop)", "Слишком много символьных ссылок в пути (петля)"},
    {EMLINK, "Too many links to the item", "Слишком много ссылок на элемент"},
    {EIO, "Read or write error on the device", "Ошибка чтения или записи на устройстве"},
    {ENXIO, "The device is not available", "Устройство недоступно"},
    {ENODEV, "The device is not available", "Устройство недоступно"},
    {ENOMEDIUM, "There is no medium in the drive", "В приводе нет носителя"},
    {ESTALE, "The item changed or went away on the server", "Элемент изменился или исчез на сервере"},
    {EUCLEAN, "The file system needs repair", "Файловая система требует проверки"},
    {EBADF, "This file handle cannot be used for it", "Этот дескриптор файла нельзя для этого использовать"},
    {ESPIPE, "The item cannot be read from an arbitrary position", "Элемент нельзя читать с произвольного места"},
    {EOVERFLOW, "The value is too large", "Значение слишком велико"},
    {ENOEXEC, "Not a program that can be run", "Это не запускаемая программа"},
    {E2BIG, "Too many or too long arguments", "Слишком много или слишком длинные аргументы"},
    {ENOMEM, "Not enough memory", "Недостаточно памяти"},
    {EAGAIN, "Busy now, try again", "Сейчас занято, повторите попытку"},
    {EINTR, "Interrupted", "Прервано"},
    {ECANCELED, "Cancelled", "Отменено"},
    {ENOTSUP, "Not supported here", "Здесь не поддерживается"},
    {ENOSYS, "Not supported by the system", "Не поддерживается системой"},
    {ENOTTY, "Not supported by this device", "Не поддерживается этим устройством"},
    {ENODATA, "No data", "Нет данных"},
    {ETIMEDOUT, "The connection timed out", "Время ожидания соединения истекло"},
    {ECONNREFUSED, "The connection was refused", "В соединении отказано"},
    {ECONNRESET, "The other side reset the connection", "Другая сторона сбросила соединение"},
    {ECONNABORTED, "The connection was aborted", "Соединение прервано"},
    {EPIPE, "The other side closed the connection", "Другая сторона закрыла соединение"},
    {ENOTCONN, "Not connected", "Нет соединения"},
    {EHOSTUNREACH, "The host cannot be reached", "Узел недоступен"},
    {EHOSTDOWN, "The host is down", "Узел выключен"},
    {ENETUNREACH, "The network cannot be reached", "Сеть недоступна"},
    {ENETDOWN, "The network is down", "Сеть не работает"},
    {ENETRESET, "The network dropped the connection", "Сеть разорвала соединение"},
    {EADDRINUSE, "The address is already in use", "Адрес уже используется"},
    {EADDRNOTAVAIL, "The address is not available here", "Адрес здесь недоступен"},
    {EPROTO, "The other side broke the protocol", "Другая сторона нарушила протокол"},
};

}  // namespace

std::optional<std::string> errno_text(int err) {
    if (err == EWOULDBLOCK) err = EAGAIN;
    if (err == EOPNOTSUPP) err = ENOTSUP;
    for (const ErrnoWords& w : kErrnoWords) {
        if (w.err == err) return std::string(tr(w.en, w.ru));
    }
    return std::nullopt;
}

Error error_from_errno(int err) {
    std::string text;
    if (auto ours = errno_text(err)) {
        text = std::move(*ours);
    } else {
        char buf[256];
        // GNU strerror_r returns the message pointer (not always buf).
        text = fmt::format("{} (os error {})", strerror_r(err, buf, sizeof buf), err);
    }
    Error e(error_kind_of_errno(err), std::move(text));
    e.os_code = err;
    return e;
}

Error error_from_errno(int err, std::string_view context) {
    Error e = error_from_errno(err);
    e.text = std::string(context) + ": " + e.text;
    return e;
}

std::string resolver_error_text(int eai) {
    if (eai == EAI_NONAME || eai == EAI_NODATA)
        return std::string(tr("The host name is not known", "Имя узла неизвестно"));
    if (eai == EAI_AGAIN)
        return std::string(tr("The host name cannot be looked up now", "Сейчас не удаётся найти адрес узла"));
    return trf("The host name could not be looked up: {}", "Не удалось найти адрес узла: {}", ::gai_strerror(eai));
}

Error server_error_from_errno(int err) {
    if (err != EPIPE && err != ECONNRESET && err != ECONNABORTED) return error_from_errno(err);
    Error e = error_from_errno(err);
    e.text = tr("The server closed the connection", "Сервер закрыл соединение");
    return e;
}

}  // namespace varnwick::platform
