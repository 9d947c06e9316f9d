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

// Ok(the pairs that now carry their new names) or Err(text). While items
// wait under temporary names a journal beside them names them (see
// rename_journal.hpp); items a dead batch left so get their old names back
// before a batch starts in their folder.
Result<std::vector<RenamePair>> fsops_rename_batch(const std::vector<RenamePair>& pairs);

namespace fsops_detail {
// Called between the two passes, when every item of a chain or swap has its
// temporary name; set by tests that end the process there.
extern void (*between_rename_passes)();
}  // namespace fsops_detail

}  // namespace varnwick
