#pragma once
// Renaming many local items as one step: every pair gets its new name, or
// every rename done so far is turned back. Chains and swaps among the names
// go through temporary names in two passes. No rename ever replaces a file.
#include <string>
#include <utility>
#include <vector>

#include "domain/result.hpp"
#include "infra/fsops/rename_journal.hpp"

namespace varnwick {

using RenamePair = std::pair<std::string, std::string>;  // (old path, new path)

// Ok(the pairs that now carry their new names) or Err(text). Every item keeps
// its folder. A journal beside the items names them while the batch runs
// (see rename_journal.hpp) and the record of running batches names their
// folders (rename_registry.hpp), so a batch that dies at any point is turned
// back by the next start of the program, opening of the folder or batch
// there. What dead batches left in the folders of this batch is settled
// before it starts; `leftovers`, when given, learns what that was.
Result<std::vector<RenamePair>> fsops_rename_batch(const std::vector<RenamePair>& pairs,
                                                   RenameRecovery* leftovers = nullptr);

namespace fsops_detail {
// Called between the two passes, when every item of a chain or swap has its
// temporary name; set by tests that end the process there.
extern void (*between_rename_passes)();
}  // namespace fsops_detail

}  // namespace varnwick
