#pragma once
// What the sidebar keeps in the application object between frames and what
// it hands to the popup menus.
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace varnwick {

// A favourite being dragged to another place in the list.
struct SidebarDrag {
    bool active = false;
    std::size_t index = 0;
};

// A right click on a favourite: the favourite menu's subject.
struct SidebarFavoriteClick {
    std::size_t index = 0;
    std::size_t count = 0;  // favourites in the list
    std::string folder;
};
// A right click on a drive: the drive menu's subject.
struct SidebarDriveClick {
    std::string label;
    std::string root;
    bool ejectable = false;
};
using SidebarClick = std::variant<SidebarFavoriteClick, SidebarDriveClick>;

}  // namespace varnwick
