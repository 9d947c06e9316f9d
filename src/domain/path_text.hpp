#pragma once
// Path texts split into components, in two styles: a text beginning with "/"
// is a POSIX path (only "/" separates, "\" is an ordinary character); every
// other text follows the Windows rules (drive letters, UNC and verbatim
// prefixes, "\" and "/" both separate). Names compare exactly in both.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/message.hpp"

namespace varnwick {

enum class PathPrefixKind : std::uint8_t {
    None,
    Disk,          // C:
    Unc,           // \\server\share
    VerbatimDisk,  // \\?\C:
    VerbatimUnc,   // \\?\UNC\server\share
    Verbatim,      // \\?\anything
    DeviceNs,      // \\.\device
};

struct ParsedPath {
    bool posix = false;
    PathPrefixKind prefix = PathPrefixKind::None;
    std::string_view prefix_text;  // the prefix as written
    std::string_view server;       // Unc, VerbatimUnc
    std::string_view share;        // Unc, VerbatimUnc
    bool has_root = false;         // a separator after the prefix (or a leading "/")
    std::size_t root_end = 0;      // bytes taken by prefix and root
    struct Component {
        std::string_view text;
        std::size_t end;  // byte offset just past the component
    };
    std::vector<Component> components;  // without empty and "." parts; ".." kept
};

ParsedPath parse_path(std::string_view path);

// The path without its last component; nothing when it ends at its root
// (a drive root, a share root, "/", or empty text). "name" gives "".
std::optional<std::string_view> path_parent(std::string_view path);
// The last component when it is a name (not ".."); nothing otherwise.
std::optional<std::string_view> path_file_name(std::string_view path);
// Equal component by component: a trailing separator does not count, case does.
bool paths_equal(std::string_view a, std::string_view b);
// `path` is `base` or lies below it, component by component.
bool path_starts_with(std::string_view path, std::string_view base);
// `base` with `name` appended as one more component (a separator only when needed).
std::string path_join(std::string_view base, std::string_view name);
// A path with a root that does not depend on a current folder or drive.
bool path_is_absolute(std::string_view path);

// An environment value that names a folder: nothing when it is unset, empty or
// not absolute, so a stray relative value never decides where files go.
std::optional<std::string> folder_from_env_value(const char* value);
std::optional<std::string> env_folder(const char* name);

// No file system name holds a NUL byte, and the system's calls would read a
// location text only up to one, reaching another file: such a text is refused
// wherever a location comes in (typed, handed over, restored, queued).
bool location_has_nul(std::string_view text);
// "A location cannot contain the NUL character", in the interface language.
Message nul_location_text();

}  // namespace varnwick
