#pragma once
// The files that hold other files: archives and Commodore disk images, told
// apart by name alone. Every question of the form "is this an archive or a
// disk image" is answered from the one table below; whether such a name is
// really a file is the file services' business (they read the disk).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace varnwick {

// The formats archives can be written in.
enum class ArchiveFormat : std::uint8_t { Zip = 0, SevenZip = 1, TarGz = 2 };

enum class ContainerKind : std::uint8_t { Zip, SevenZip, Rar, TarGz, D64, D71, D81 };

// How a file name is matched against a kind's endings.
enum class ContainerNameRule : std::uint8_t {
    // The text after the last dot, where that dot is not the name's first
    // character, equals the ending (ASCII case ignored): "a.zip", not ".zip".
    Extension,
    // The valid UTF-8 name ends with ".ending" (ASCII case ignored), so a
    // name that is only ".7z" counts too.
    Ending,
};

struct ContainerKindInfo {
    ContainerKind kind;
    std::string_view label;                   // "ZIP", "tar.gz", "D64"…
    std::array<std::string_view, 2> endings;  // lower case, without the dot; unused slots empty
    ContainerNameRule rule;
    bool disk_image;                      // a Commodore disk image rather than an archive
    bool browsable;                       // the panes open it as a folder; paths split at it
    bool editable;                        // its members can be added, renamed and removed
    bool drop_target;                     // a file row of it takes dropped files
    bool system_library;                  // read through the system archive library
    std::optional<ArchiveFormat> format;  // the format it is written in, for editable kinds
};

// Every kind, in the order of ContainerKind.
std::span<const ContainerKindInfo> container_kinds();
const ContainerKindInfo& container_kind_info(ContainerKind kind);

// The kind a file name (the last component of a path) names, if any. A path
// whose last component is ".." or that has none names nothing.
std::optional<ContainerKind> container_kind_of_name(std::string_view name);
std::optional<ContainerKind> container_kind_of_path(std::string_view path);

// The facts of the kind the path's last component names; nothing when it
// names none.
const ContainerKindInfo* container_info_of_path(std::string_view path);

// Shorthands for the questions callers ask most.
bool names_browsable_container(std::string_view path);
bool names_archive(std::string_view path);  // any archive kind, browsable or not
bool names_disk_image(std::string_view path, ContainerKind kind = ContainerKind::D64);

// The byte lengths of the prefixes of `path` whose last component names a
// browsable container, deepest first; empty for a path that runs through no
// such name (then it cannot lie inside a container, with no need to look at
// the disk). Components are those of `parse_path`; remote URLs are the
// caller's to leave out.
std::vector<std::size_t> container_candidates(std::string_view path);

}  // namespace varnwick
