#pragma once
// How paths meet archives: the extension rule containers are recognised by,
// and how a member name stored in an archive becomes a safe relative path.
#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

// The ASCII-lowered text after the last "." of the path's final name (split
// at "/"), provided that dot is not the name's first character; "" otherwise.
std::string archive_name_extension(std::string_view path);

// A relative path ("/"-separated) for a stored member name, or nothing when
// the name is unsafe: it starts with a separator, or a component ("\" and "/"
// both separate) is not a valid file name ("..", "C:", control characters,
// device names, …). Empty and "." components are dropped.
std::optional<std::string> archive_normalize_member_name(std::string_view name);

}  // namespace varnwick
