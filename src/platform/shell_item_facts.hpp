#pragma once
// What the properties view shows of a local item that `stat` does not say
// alone: the link's target, the owner's and group's names, and the room on
// the item's file system; and changing the item's permission bits.
#include <cstdint>
#include <optional>
#include <string>

#include "domain/result.hpp"
#include "platform/local_fs.hpp"

namespace varnwick::platform {

struct ItemFacts {
    FileMetadata meta;  // the item itself, a link not followed
    std::optional<std::string> link_target;
    std::string owner;  // the user name, else the number
    std::string group;
    std::optional<std::uint64_t> volume_total;
    std::optional<std::uint64_t> volume_free;  // what an ordinary user may still use
};

Result<ItemFacts> item_facts(const std::string& path);

// Sets the permission bits (07777) of a file or folder. A link has none of
// its own here: it is refused rather than changing its target.
Status set_permission_bits(const std::string& path, std::uint32_t bits);

// "rwxr-x---" with s, S, t and T where the special bits are set.
std::string permission_text(std::uint32_t mode);

}  // namespace varnwick::platform
