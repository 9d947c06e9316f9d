#pragma once
// The edits of an existing archive that start from a pane showing a folder
// inside it: create an empty file or a folder, rename one item, delete items
// and move items to another folder of the same archive. Each is one rewrite;
// the result is the text shown as the job's outcome.
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "domain/result.hpp"

namespace varnwick {

// "Created “{}” in archive"; `folder` is the full path of the folder inside
// the archive (the archive itself for its root).
Result<Message> archive_create_entry(const std::string& folder, const std::string& name, bool is_folder,
                                         const CancelFlag& cancel);
// "Renamed archive item to {}": the item and everything under it.
Result<Message> archive_rename_members(const std::string& archive, const std::string& item,
                                           const std::string& new_name, const CancelFlag& cancel);
// "Deleted {} selected archive item(s)".
Result<Message> archive_delete_members(const std::string& archive, const std::vector<std::string>& selected,
                                           const CancelFlag& cancel);
// "Moved {} selected archive item(s)"; entries keep their places in the
// archive, folders the move would leave empty get entries of their own.
Result<Message> archive_move_members(const std::string& archive, const std::vector<std::string>& selected,
                                         const std::string& destination, const CancelFlag& cancel);

}  // namespace varnwick
