#pragma once
// One local path to the Trash, and back from it.
#include <string>

#include "domain/result.hpp"

namespace varnwick {

// Moves the item (a relative path is taken from the current folder) to the
// Trash of its volume; where there is none the item stays and this fails.
Status fsops_recycle(const std::string& path);
// Puts back the newest trashed item that lived at `path`.
Status fsops_restore_from_recycle_bin(const std::string& path);

}  // namespace varnwick
