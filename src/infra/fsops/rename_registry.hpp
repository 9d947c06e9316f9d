#pragma once
// The record of running batch renames, kept with the settings: one file per
// batch ("{batch}.batch" in the folder "renames" of the settings folder)
// naming the folders where the batch keeps its journals, written before the
// first journal and removed after the last. Each is locked by its batch, so
// the next start of the program (of any instance) finds the folders where a
// batch that died left items under other names, without looking anywhere else.
#include <string>
#include <string_view>
#include <vector>

#include "infra/fsops/locked_record.hpp"
#include "infra/fsops/rename_journal.hpp"

namespace varnwick {

// Records a batch that is about to start. Without a settings folder, or when
// the record cannot be written, nothing is recorded: the journals beside the
// items still let the next opening of the folder or batch there settle them.
LockedRecord rename_registry_add(std::string_view batch, const std::vector<std::string>& folders);

// Start-up: the folders of every recorded batch that no process runs any
// more are settled (rename_journal_recover), and a record goes once no
// journal of its batch is left in them.
RenameRecovery rename_recover_recorded_batches();

}  // namespace varnwick
