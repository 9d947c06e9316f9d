/*
 * Applies the general media path rules to the real file system by answering their question whether
 * an entry is missing, a link or plain.
 */
#include "infra/duplicates/local_media_path.hpp"

#include "domain/media_path.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {

Status check_local_media_path(std::string_view path) {
    const PathStateProbe probe = [](const std::string& p) -> Result<PathEntryState> {
        auto meta = platform::stat_path(p, platform::Follow::No);
        if (!meta) {
            // Missing is an answer for the rules to judge; other stat failures are passed on.
            if (meta.error().kind == ErrorKind::NotFound) return PathEntryState::Missing;
            return meta.error();
        }
        return meta->is_link() ? PathEntryState::Link : PathEntryState::Plain;
    };
    return check_media_path(path, probe);
}

Error scan_canceled_error() { return Error(ErrorKind::Interrupted, msg("Scan canceled")); }

}  // namespace varnwick
