#pragma once
// Permanent deletion of a file, a link (never what it points to) or a folder
// with everything below it. The walk works relative to open folders, so a
// name swapped for a link while it runs cannot lead it elsewhere, and it does
// not empty a file system that is mounted inside the tree.
#include <string>

#include "core/queue.hpp"
#include "domain/result.hpp"

namespace varnwick {

// Each removed item adds 1 to done, names itself as the current item and
// makes a throttled report; the cancel flag is read before every item.
Status fsops_delete_tree(const std::string& path, JobProgress& progress);

}  // namespace varnwick
