#pragma once
// Turning the clipboard's file list into a copy or move for the current folder.
#include <string>
#include <variant>
#include <vector>

#include "core/job.hpp"

namespace varnwick {

// The files another program (or this one) put on the clipboard.
struct ClipboardFileList {
    std::vector<std::string> paths;
    bool cut = false;  // the items were cut: paste moves them
};

// A Copy (or, cut, a Move) job into `folder`, or the error text.
using PasteResult = std::variant<JobKind, std::string>;
PasteResult paste_job(const std::string& folder, const ClipboardFileList& files);

// Some item's name already exists in the folder (an item's own folder does
// not count).
bool any_name_exists_in(const std::vector<std::string>& paths, const std::string& folder);

}  // namespace varnwick
