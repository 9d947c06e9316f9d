/*
 * Sorts a save by where its location lies, and either refuses it or passes the bytes on to the
 * transfer layer.
 */
#include "infra/services/item_write.hpp"

#include "domain/message.hpp"
#include "domain/place.hpp"
#include "domain/texts.hpp"
#include "infra/preview/preview_read.hpp"
#include "infra/xfer/xfer_single.hpp"

namespace varnwick {

Error container_save_unavailable() {
    return Error(ErrorKind::Unsupported, msg("Saving into archives and disk images is not available yet"));
}

Status item_write_bytes(const std::string& location, std::string_view bytes) {
    const PlaceClasses place = place_classes(location);
    // Tested before on_server(), so an image on an FTP server is refused whatever that call says
    // of it.
    if (place.kind == LocationKind::FtpDiskImage) return container_save_unavailable();
    if (place.on_server()) return xfer_write_file(location, bytes);
    if (location.empty() || location[0] != '/') return Error(ErrorKind::Unsupported, operation_unavailable_text());
    // A leading '/' alone does not prove a plain file.
    if (!preview_reads_in_place(location)) return container_save_unavailable();
    return xfer_write_file(location, bytes);
}

}  // namespace varnwick
