#pragma once
// The properties of local items, in a window of the program's own: name,
// type, location, size (a folder's total from the folder-size worker), the
// times, owner and group, the permission bits with boxes to change them, a
// link's target and the room on the file system. Several items show their
// count and total size.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/folder_sizes.hpp"
#include "domain/result.hpp"
#include "platform/shell_item_facts.hpp"

namespace varnwick {

struct App;
struct AppDesktop;

struct PropertiesItem {
    std::string path;
    platform::ItemFacts facts;
    std::string mime_type;
};

struct PropertiesView {
    std::vector<PropertiesItem> items;
    FolderSizes sizes;  // the folders' totals while they are counted
    std::map<std::string, FolderSize> totals;
    std::string error;  // of the last change of the mode
    bool open = true;
    bool focus_request = true;
    bool focused = false;  // had the keyboard in the last frame
};

// Reads the items and shows the view (a view already open is replaced).
// "nothing selected" for no paths; "{path}: {error}" when one cannot be read,
// and then nothing opens.
Status properties_view_open(App& app, const std::vector<std::string>& paths);

struct PropertyRow {
    std::string label;
    std::string value;
};
std::vector<PropertyRow> properties_rows(const PropertiesView& view);

// Changes the permission bits of the one item and reads it again.
Status properties_set_mode(PropertiesView& view, std::uint32_t bits);

// "Could not open properties: {}".
std::string properties_error_text(const std::string& detail);

void properties_view_frame(AppDesktop& app);
// The view is open and has the keyboard: the panes' shortcuts wait.
bool properties_view_focused(const AppDesktop& app);

}  // namespace varnwick
