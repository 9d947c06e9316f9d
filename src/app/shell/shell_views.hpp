#pragma once
// The desktop's menus and the properties view: what stays open between
// frames. The desktop menu and the "New" menu are popups at the pointer; the
// properties view is a window of its own that nothing waits for.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell_apps.hpp"
#include "platform/shell_new_items.hpp"

namespace varnwick {

struct PropertiesView;

// The desktop menu of items of one folder, or of the folder's background
// when there are none.
struct ShellMenuState {
    std::vector<std::string> items;
    std::string folder;  // where the menu's programs start
    bool place = false;  // opened for a drive or favourite
    std::string mime_type;
    std::vector<platform::DesktopApp> apps;
    bool opened = false;  // the popup was asked for
};

struct ShellNewMenuState {
    std::string folder;
    std::vector<platform::FileTemplate> templates;
    bool opened = false;
};

struct ShellViews {
    std::optional<ShellMenuState> menu;
    std::optional<ShellNewMenuState> new_menu;
    // Shared so that a worker's result finds the view it belongs to; a new
    // opening replaces it.
    std::shared_ptr<PropertiesView> properties;
};

}  // namespace varnwick
