#pragma once
// How paths meet archives: where a path enters an archive or disk-image
// file, which containers can be edited, how a member name stored in an
// archive becomes a safe relative path, and how a D64 image inside a ZIP is
// found. Which names are containers is the container-kind table's answer.
// Paths inside a container ("inner" paths, member paths) join their
// components with "\", whatever separators the archive stored.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/container_kind.hpp"
#include "domain/result.hpp"
#include "infra/file_backends.hpp"

namespace varnwick {

// Where a path enters a D64 image: the image itself, a ZIP member path
// joined to its archive's path, or an FTP URL.
struct DiskImagePath {
    std::string image;
    std::string inner;  // empty for the image's root
    bool operator==(const DiskImagePath&) const = default;
};

// A name read by the system archive library (7z, RAR, tar.gz).
bool archive_has_system_format_ext(std::string_view path);

// The deepest existing file on the way that is an archive or disk image;
// nothing for remote URLs and paths outside every container.
std::optional<ArchivePath> archive_split_path(std::string_view path);
// The path lies inside a container with a non-empty inner path.
bool archive_path_has_member(std::string_view path);
// The archive a path can be edited in (ZIP, 7z, tar.gz) and its format;
// nothing for RAR, D64 and paths into a D64 inside a ZIP.
std::optional<std::pair<ArchivePath, ArchiveFormat>> archive_editable_target(std::string_view path);

// A relative path ("\"-joined) for a stored member name, or nothing when
// the name is unsafe: it starts with a separator, or a component ("\" and "/"
// both separate) is not a valid file name ("..", "C:", control characters,
// device names, …). Empty and "." components are dropped.
std::optional<std::string> archive_normalize_member_name(std::string_view name);

// The D64 image a path inside a container leads into: the container itself
// when it is one, else a ".d64" member of a ZIP on the way (its image path is
// the archive's path with the member's components appended by "/"); nothing
// when there is none. Only ZIP archives are looked into.
Result<std::optional<DiskImagePath>> archive_locate_member(const std::string& container, const std::string& inner);

// The path names something inside a D64 image, local or inside an archive.
bool archive_path_in_d64_member(std::string_view path);

// `inner` is `base` or lies below it (component-wise on "\"-joined paths);
// the rest after `base` when it does ("" for equal).
std::optional<std::string_view> archive_path_rest(std::string_view inner, std::string_view base);

// A "\"-joined inner path with "/" between its components, for the file
// system below a destination folder.
std::string archive_path_as_relative(std::string_view inner);

}  // namespace varnwick
