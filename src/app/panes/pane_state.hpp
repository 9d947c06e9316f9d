#pragma once
// One pane's tabs and what drawing a pane hands back each frame.
#include "app/panes/column_layout.hpp"
#include "app/panes/pane_drops.hpp"
#include "app/panes/pane_tabs.hpp"
#include "core/panel.hpp"
#include "domain/command.hpp"
#include "domain/remote.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnwick {

struct PaneOutput {
    std::vector<Command> commands;        // in the order the controls were drawn
    bool pressed = false;                 // a pointer button went down inside the pane
    ImRect region;                        // the pane's whole region (set after the list)
    std::optional<Location> drop_target;  // the folder that receives files dropped on the pane
    bool columns_changed = false;         // widths changed and must be stored
    std::vector<RowDropTarget> row_targets;
    std::optional<std::vector<std::string>> drag_paths;  // rows started a file drag
    ImRect list_rect;                                    // the visible table body
    bool path_field_active = false;                      // the path field has the keyboard focus
};

// Menus that other parts of the interface own; each draws inside an open
// popup and answers only through the records it is given. Any may be empty.
struct TabMenuRecord {
    std::vector<Panel>& tabs;
    std::size_t index;
    unsigned side;
    std::vector<Command>& commands;
    Location location;
    std::optional<std::size_t>& make_current;
    std::optional<std::size_t>& duplicate;
    std::size_t tab_count;
    std::optional<std::size_t>& close;
};

struct PaneMenus {
    std::function<void(TabMenuRecord&)> tab_menu;
    // The C64 Ultimate pane menu in its box; gives an action when one was chosen.
    std::function<std::optional<PaneMenuAction>(const ImRect&, const RemoteServer&)> ultimate_pane_menu;
    std::function<void(Panel&, PaneOutput&)> background_menu;
    std::function<void(const FileEntry&, Panel&, bool share_list, PaneOutput&)> file_menu;
    std::function<void(PaneOutput&, bool& columns_changed, unsigned side, std::span<float, 7> widths)>
        column_header_menu;
};

// What `pane_show` needs besides the region and the tabs.
struct PaneInputs {
    unsigned side = 0;
    bool is_active = true;
    std::span<float, 7> widths;  // written by the resize grips
    ColumnLayout columns;
    std::span<const RemoteServer> ultimate_servers;
    const PaneMenus* menus = nullptr;
};

// 64-bit key that tells the two panes apart in ids.
inline std::uint64_t pane_key(unsigned side) { return 0x70616e65ull ^ (static_cast<std::uint64_t>(side) << 32); }

}  // namespace varnwick
