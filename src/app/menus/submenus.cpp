/*
 * Draws short lists of rows for archive formats, sort keys and C64 Ultimate devices. Each row is
 * drawn and tested for a click in the same call, so a choice is written out in the very frame of
 * the click and the popup is closed there. Both sort menus share sort_rows and differ in what they
 * do with the key it gives. None of these functions opens a popup, so the caller must already be
 * inside one.
 */
#include "app/menus/submenus.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "app/language.hpp"
#include "app/widgets/menu.hpp"
#include "core/panel.hpp"

namespace varnwick {
namespace {

// The order must follow the numeric values of SortKey: sort_rows casts the row index to a key, and
// sort_row_label uses the key as an index here. A swapped row would sort by something other than
// its label says.
constexpr std::array<TextKey, kSortKeyCount> kSortRows{{
    text_key("By name"),
    text_key("By date modified"),
    text_key("By size"),
    text_key("By type"),
    text_key("By date created"),
    text_key("By date accessed"),
    text_key("By extension"),
    text_key("By attributes"),
}};

// The eight rows; gives the key activated in this frame, if any.
std::optional<SortKey> sort_rows(SortKey current, bool ascending) {
    MenuStyle style(210.0f);
    std::optional<SortKey> chosen;
    for (int i = 0; i < kSortKeyCount; ++i) {
        const auto key = static_cast<SortKey>(i);
        const std::string label = sort_row_label(key, current, ascending);
        ImGui::PushID(i);
        if (menu_item(key == current ? IconKind::Check : IconKind::None, label, "", true, MenuItemKind::Normal)
                .clicked) {
            chosen = key;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopID();
    }
    return chosen;
}

}  // namespace

std::string sort_row_label(SortKey key, SortKey current, bool ascending) {
    // The modulo keeps the index inside the table whatever the key's value: 8 would show the text
    // of row 0 instead of reading past the end.
    std::string label(tr(kSortRows[static_cast<std::size_t>(key) % kSortRows.size()]));
    if (key == current) label += ascending ? "  ↑" : "  ↓";
    return label;
}

void sort_key_choose(SortKey chosen, SortKey& key, bool& ascending) {
    if (chosen == key) {
        ascending = !ascending;
    } else {
        key = chosen;
        ascending = true;
    }
}

void archive_format_submenu(std::vector<Command>& commands) {
    MenuStyle style(170.0f);
    // Exactly 170 wide, whatever the rows would ask for.
    ImGui::GetCurrentWindow()->DC.CursorMaxPos.x = ImGui::GetCurrentWindow()->DC.CursorStartPos.x + 170.0f;
    constexpr std::array<std::pair<std::string_view, ArchiveFormat>, 3> kFormats{{
        {"ZIP", ArchiveFormat::Zip},
        {"7z", ArchiveFormat::SevenZip},
        {"tar.gz", ArchiveFormat::TarGz},
    }};
    for (const auto& [label, format] : kFormats) {
        if (menu_item(IconKind::Archive, label, "", true, MenuItemKind::Normal).clicked) {
            commands.push_back(Command::zip(format));
            ImGui::CloseCurrentPopup();
        }
    }
}

void sort_submenu(Panel& panel) {
    if (auto chosen = sort_rows(panel.sort_key, panel.sort_ascending)) {
        // Updates the panel's key and direction in place. The resort has to come after it, since
        // it is what brings the list into line with the new values.
        sort_key_choose(*chosen, panel.sort_key, panel.sort_ascending);
        panel_resort(panel);
    }
}

// Hands back the bare key, also when the current one is picked again, and leaves the direction to
// the receiver. Without a choice the request keeps its old value.
void sort_request_submenu(SortKey current, bool ascending, std::optional<SortKey>& request) {
    if (auto chosen = sort_rows(current, ascending)) request = *chosen;
}

std::string ultimate_device_label(const UltimateDevice& device) {
    // A device named "Desk" at host "c64", port 80, reads "Desk (c64:80)"; with no name, or the
    // name "c64", it reads "c64:80".
    if (device.name.empty() || device.name == device.address)
        return fmt::format("{}:{}", device.address, device.http_port);
    return fmt::format("{} ({}:{})", device.name, device.address, device.http_port);
}

void ultimate_device_submenu(std::span<const UltimateDevice> devices, IconKind icon, CommandId make,
                             const Location& file, Command& slot) {
    for (std::size_t i = 0; i < devices.size(); ++i) {
        // The index separates the rows' IDs even when two devices show the same label.
        ImGui::PushID(static_cast<int>(i));
        const std::string label = ultimate_device_label(devices[i]);
        if (menu_item(icon, label, "", true, MenuItemKind::Device).clicked) {
            Command command = Command::ultimate_file(make, devices[i].key, file);
            // If no command could be built for the file, the slot keeps its content and the menu
            // stays open.
            if (!command.is_none()) {
                slot = std::move(command);
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::PopID();
    }
}

}  // namespace varnwick
