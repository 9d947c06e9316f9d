#pragma once
// Renaming many local items as one step: every pair gets its new name, or
// every rename done so far is turned back. Chains and swaps among the names
// go through temporary names in two passes. No rename ever replaces a file.
#include <string>
#include <utility>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

using RenamePair = std::pair<std::string, std::string>;  // (old path, new path)

// Ok(the pairs that now carry their new names) or Err(text).
Result<std::vector<RenamePair>> fsops_rename_batch(const std::vector<RenamePair>& pairs);

}  // namespace varnwick
