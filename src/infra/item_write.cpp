#include "infra/item_write.hpp"

#include "domain/language.hpp"
#include "domain/remote.hpp"
#include "domain/texts.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/remote/remote_handle.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

Status upload(const RemoteHandle& target, std::string_view bytes) {
    auto writer = remote_open_writer(target);
    if (!writer) return std::move(writer).take_error();
    if (Status s = (*writer)->write_all(bytes); !s) return s;
    return finish_writer(std::move(writer).value());
}

// The temporary name beside `path` ("/d/.name.varnwick-save").
std::string temporary_beside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".varnwick-save";
}

Status write_remote(const std::string& location, std::string_view bytes) {
    auto target = remote_open(location);
    if (!target) return std::move(target).take_error();
    // The SFTP writer goes through a temporary name of its own; a device
    // takes the file in one piece when the upload finishes.
    if (target->kind != RemoteKind::Ftp) return upload(*target, bytes);
    // An FTP upload writes into the named file as the data arrives.
    RemoteHandle temporary = *target;
    temporary.path = temporary_beside(target->path);
    if (Status s = upload(temporary, bytes); !s) {
        (void)remote_remove_file(temporary);
        return s;
    }
    if (Status s = remote_rename(temporary, *target); !s) {
        (void)remote_remove_file(temporary);
        return s;
    }
    return {};
}

}  // namespace

Error container_save_unavailable() {
    return Error(ErrorKind::Unsupported, std::string(tr("Saving into archives and disk images is not available yet",
                                                        "Сохранение в архивы и образы дисков пока недоступно")));
}

Status item_write_bytes(const std::string& location, std::string_view bytes) {
    if (is_ftp_disk_image_location(location)) return container_save_unavailable();
    if (parse_remote_url(location)) return write_remote(location, bytes);
    // Shares (\\server\share) have no writer here yet.
    if (location.empty() || location[0] != '/') return Error(ErrorKind::Unsupported, operation_unavailable_text());
    if (!preview_reads_in_place(location)) return container_save_unavailable();
    platform::SafeWriteOptions options;
    options.replace_allowed = true;
    options.create_folder = false;
    options.flush = true;
    return platform::safe_write_bytes(location, options, bytes);
}

}  // namespace varnwick
