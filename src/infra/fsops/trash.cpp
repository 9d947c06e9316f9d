/*
 * Makes the path absolute, then hands it to the platform's trash, in both directions. A relative
 * path therefore finds its item again only while the current folder is the same.
 */
#include "infra/fsops/trash.hpp"

#include "domain/message.hpp"
#include "platform/file_ops.hpp"
#include "platform/trash.hpp"

namespace varnwick {
namespace {
Result<std::string> absolute(const std::string& path) {
    auto abs = platform::absolute_path(path);
    if (!abs) {
        // Whatever kept the path from resolving, callers see NotFound with this text.
        return Error(ErrorKind::NotFound, msg("failed to determine the drive"));
    }
    return abs;
}
}  // namespace

Status fsops_recycle(const std::string& path) {
    auto abs = absolute(path);
    if (!abs) return abs.error();
    auto moved = platform::trash_move(*abs);
    if (!moved) return moved.error();
    return {};
}

Status fsops_restore_from_recycle_bin(const std::string& path) {
    auto abs = absolute(path);
    if (!abs) return abs.error();
    return platform::trash_restore(*abs);
}

}  // namespace varnwick
