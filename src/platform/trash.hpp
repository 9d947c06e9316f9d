#pragma once
// The desktop Trash (freedesktop.org layout): the home trash for items on the
// home trash's file system, "$topdir/.Trash/$uid" or "$topdir/.Trash-$uid" on
// other volumes. An item that no trash can take is refused, never deleted.
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick::platform {

// Where a trashed item went.
struct TrashedItem {
    std::string files_path;  // the item inside "files"
    std::string info_path;   // its ".trashinfo"
};

// Moves the item at an absolute path into the trash of its volume. The
// ".trashinfo" is written first and removed again when the move fails.
Result<TrashedItem> trash_move(const std::string& absolute_path);

// Puts back the most recently trashed item whose recorded path is exactly
// `absolute_path`; refuses when something is there already.
Status trash_restore(const std::string& absolute_path);

// The "Path" value: bytes outside the unreserved set and "/" as %XX.
std::string trash_encode_path(std::string_view path);
std::string trash_decode_path(std::string_view encoded);

// The home trash folder: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::string home_trash_dir();

}  // namespace varnwick::platform
