#pragma once
// What the panes hand to the drag-and-drop handling of the same frame: where
// files may be dropped, and a drag of files that started in a pane.
#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/remote.hpp"

namespace varnwick {

// A folder or editable archive under a row, which files may be dropped onto.
struct RowDropTarget {
    ImRect rect;       // the item's cell, clipped to the list
    std::string path;  // the entry's os_name
    // A file row of an archive: a place of its own, whether or not it was
    // ever opened (the listing saw the file).
    bool container_file = false;
};

// One pane's drop targets.
struct PaneDropReport {
    std::optional<Location> folder;  // the pane's own folder, when it takes drops
    ImRect list_rect;
    std::vector<RowDropTarget> rows;
};

// Files dragged out of a pane.
struct DragOutRequest {
    std::vector<std::string> paths;
    unsigned side = 0;
    bool move = false;
};

}  // namespace varnwick
