#pragma once
// What settling the journals of dead batch renames did, in the user's words.
#include <optional>
#include <string>

#include "infra/fsops/rename_journal.hpp"

namespace varnwick {

struct App;

// Nothing when nothing was done or refused.
std::optional<std::string> rename_recovery_text(const RenameRecovery& recovery);

// Shows it in the notification slot: as an error when an item still waits
// under a temporary name or a journal was refused.
void show_rename_recovery(App& app, const RenameRecovery& recovery);

}  // namespace varnwick
