#pragma once
// The C64 Ultimate section of a pane's context menus: send a cartridge or a
// SID tune straight to a device, gather disk images into a set, open the C64
// Ultimate dialog for a file, or make a blank D64 in the folder.
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/menus/menu_rows.hpp"
#include "app/menus/submenus.hpp"
#include "domain/ultimate_media.hpp"

namespace varnwick {

struct Panel;
struct FileEntry;
struct FolderChecks;

// Whether a file can be handed to a device at all: no member of a disk image
// on a server, a kind the device takes, on a server only plain FTP, and not
// inside a local archive or disk image (the image file itself is fine).
bool ultimate_item_sendable(const Location& path, const std::function<bool(const Location&)>& inside_archive);

// What decides the section.
struct UltimateSectionFacts {
    std::optional<Location> item;  // the file, when it qualifies
    UltimateMediaKind kind = UltimateMediaKind::Unsupported;
    std::vector<UltimateDevice> candidates;         // devices a cartridge or tune can go to
    std::optional<std::vector<Location>> disk_set;  // the selected images of "Create disk set…"
    bool folder_qualifies = false;                  // a blank D64 can be made here
};

UltimateSectionFacts ultimate_section_facts(const Panel& panel, const FileEntry* entry,
                                            std::span<const UltimateDevice> devices, const FolderChecks& checks);

// The rows between their two separators, or none when neither the item nor
// the folder qualifies. Several candidates make "Run Cart" / "Play SID" a
// submenu row (kind DeviceSubmenu) listing them.
std::vector<MenuRow> ultimate_section_rows(const UltimateSectionFacts& facts);

// Draws the section; gives the command of the row chosen in this frame.
std::optional<Command> ultimate_file_menu(const UltimateSectionFacts& facts);

}  // namespace varnwick
