#pragma once
// Small operations the panes, their menus and the application share.
#include "app/panes/pane_state.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace varnwick {

// After an item was created in the folder a tab shows: the quick filter is
// emptied when it would hide the item, the marks are cleared and the cursor
// goes to the item (now, or when the running listing arrives).
void panel_reveal_new_item(Panel& tab, const std::string& name);

// Whether a blank disk image can be created where the tab is: a local folder
// that is not inside an archive or disk image, or an FTP folder (below the
// root) of a server whose connection carries a C64 Ultimate.
struct FolderChecks {
    std::function<bool(const Location&)> inside_archive;        // absent: never
    std::function<bool(const RemoteServer&)> ftp_has_ultimate;  // absent: never
};
bool panel_is_local_or_ultimate_folder(const Panel& tab, const FolderChecks& checks);

// Keeps only the items whose command is Open or Add to favorites, and
// Properties unless the clicked row is "..", in their order.
template <typename Item, typename CommandOf>
void menu_items_reduce(std::vector<Item>& items, bool parent_entry, CommandOf command_of) {
    std::erase_if(items, [&](const Item& item) {
        const CommandId id = command_of(item).id();
        if (id == CommandId::Open || id == CommandId::AddFavorite) return false;
        return !(id == CommandId::Properties && !parent_entry);
    });
}

}  // namespace varnwick
