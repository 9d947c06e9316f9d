#pragma once
// The files of a D64 image as members of a read-only folder: unique names
// that are safe as file names, and the entries a panel lists.
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.hpp"
#include "domain/file_entry.hpp"
#include "domain/result.hpp"
#include "infra/d64/format.hpp"

namespace varnwick {

struct D64Member {
    std::string file_name;  // unique within its image, ASCII case ignored
    D64DirEntry entry;
};

// One member per directory entry, in directory order. Fails with Interrupted
// when `cancel` is set before an entry is named.
Result<std::vector<D64Member>> d64_members(const std::vector<D64DirEntry>& entries, const CancelFlag* cancel = nullptr);

// The member listed under `name` (compared as a path, letter case counts), or
// NotFound "Archive member not found".
Result<const D64Member*> d64_find_member(const std::vector<D64Member>& members, std::string_view name);

// Metadata of a member: read-only, its byte size (0 when unknown), no times.
EntryInfo d64_member_entry_info(const D64Member& member);

// The panel item of a member inside the folder `folder_path` (the image's
// location), typed "C64 PRG" or "C64 PRG · unavailable" when it cannot be read.
FileEntry d64_member_entry(const D64Member& member, std::string_view folder_path);

}  // namespace varnwick
