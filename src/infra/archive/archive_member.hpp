#pragma once
// One member as any archive listing gives it, whatever the format.
#include <cstdint>
#include <string>

#include "domain/file_entry.hpp"

namespace varnwick {

// How many link members a listing names (the rest are only counted).
inline constexpr std::size_t kNamedLinks = 20;

struct ArchiveMember {
    // As stored (decoded to UTF-8); may hold "/" or "\" and a trailing
    // separator. Never used as a path before it is normalised.
    std::string name;
    std::uint64_t size = 0;  // uncompressed
    OptFileTime modified;
    bool is_dir = false;
    // Where the member's data is found: the ZIP directory's entry index, or
    // the number of the accepted header in the system library's sequence.
    std::uint64_t source_index = 0;

    // The same member as a listing made earlier describes it.
    bool same_as(const ArchiveMember& other) const {
        return is_dir == other.is_dir && size == other.size && name == other.name && modified == other.modified;
    }
};

}  // namespace varnwick
