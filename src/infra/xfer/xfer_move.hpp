#pragma once
// Moving, deleting and renaming on any place. A move within one server is a
// rename there; any other move copies, checks that the copy holds as many
// bytes as the source, and only then removes the source, so a failure or a
// dropped connection never loses the source. Renames never replace: where a
// server's rename would, the name is checked right before.
#include <string>
#include <vector>

#include "core/job.hpp"
#include "core/queue.hpp"
#include "infra/xfer/xfer_endpoint.hpp"

namespace varnwick {

JobOutcome xfer_move(const std::vector<std::string>& sources, const std::string& destination, bool overwrite,
                     JobProgress& progress);

JobOutcome xfer_delete(const std::vector<std::string>& paths, JobProgress& progress);
// The item and everything below it; a link is removed, never entered.
Status xfer_delete_tree(const TransferEndpoint& endpoint, JobProgress& progress);
// One file or empty folder.
Status xfer_remove_one(const TransferEndpoint& endpoint);

// Renames within one place; an existing item of the new name is never replaced.
Status xfer_rename(const std::string& from, const std::string& to);

// Moves each record's current place back to its former place (records as
// (current, former)). Says how many were moved back and which were not.
JobOutcome xfer_undo_move(const std::vector<UndoRecord>& records, JobProgress& progress);

// Items on servers and devices have no Trash: such a Recycle is refused.
Message xfer_no_trash_on_server_text();

}  // namespace varnwick
