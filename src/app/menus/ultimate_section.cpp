/*
 * Decides what the C64 Ultimate section of a context menu offers and draws it.
 * ultimate_section_facts gathers the facts from the panel, the entry and the devices,
 * ultimate_section_rows turns them into rows, and ultimate_file_menu draws those and returns the
 * chosen command. The facts leave disk_set empty, so a caller that wants the disk set row fills it
 * in before the rows are built.
 */
#include "app/menus/ultimate_section.hpp"

#include <algorithm>

#include "app/connect/location_texts.hpp"
#include "app/language.hpp"
#include "app/menus/menu_frame.hpp"
#include "app/panes/pane_helpers.hpp"
#include "app/widgets/menu.hpp"
#include "core/panel.hpp"
#include "domain/place.hpp"

namespace varnwick {
namespace {

using I = IconKind;
using C = CommandId;

bool send_kind(UltimateMediaKind kind) {
    return kind == UltimateMediaKind::Cartridge || kind == UltimateMediaKind::Sid;
}

}  // namespace

// For a remote file the protocol alone settles the matter, so the archive test below is reached by
// other locations only. A missing callback or a path without a parent counts as not being inside
// an archive.
bool ultimate_item_sendable(const Location& path, const std::function<bool(const Location&)>& inside_archive) {
    const ClassifiedPlace place = classify_place(path);
    if (place.kind == LocationKind::FtpDiskImage) return false;
    if (ultimate_media_kind(path) == UltimateMediaKind::Unsupported) return false;
    if (place.kind == LocationKind::Remote) return place.remote && place.remote->server.protocol == RemoteProtocol::Ftp;
    // The folder holding the file is what lies inside an archive or image.
    const auto parent = location_parent(path);
    return !(inside_archive && parent && inside_archive(*parent));
}

UltimateSectionFacts ultimate_section_facts(const Panel& panel, const FileEntry* entry,
                                            std::span<const UltimateDevice> devices, const FolderChecks& checks) {
    UltimateSectionFacts f;
    // Set before the early returns, so a folder, the parent row or an unsuitable file still leaves
    // the blank D64 row available.
    f.folder_qualifies = panel_is_local_or_ultimate_folder(panel, checks);
    if (entry == nullptr || entry->is_dir || entry->is_parent) return f;
    if (!ultimate_item_sendable(entry->os_name, checks.inside_archive)) return f;
    // A file on a server qualifies only on a connected device.
    if (const auto server = location_server(panel.location)) {
        // With no devices at all this also holds, so a file on a server then yields no item. A
        // local file is not tested here and keeps its dialog row.
        if (std::none_of(devices.begin(), devices.end(), [&](const UltimateDevice& d) { return d.server == *server; }))
            return f;
    }
    f.item = entry->os_name;
    f.kind = ultimate_media_kind(entry->os_name);
    const auto own = parse_remote_location(entry->os_name);
    // A local file can go to each device; a file on a server only to the devices with that same
    // server.
    for (const UltimateDevice& d : devices)
        if (!own || own->server == d.server) f.candidates.push_back(d);
    return f;
}

std::vector<MenuRow> ultimate_section_rows(const UltimateSectionFacts& f) {
    if (!f.item && !f.folder_qualifies) return {};
    std::vector<MenuRow> rows{separator_row()};
    // Other kinds of media, or an empty device list, skip the direct row and are left with the
    // dialog row below.
    if (f.item && send_kind(f.kind) && !f.candidates.empty()) {
        const bool cartridge = f.kind == UltimateMediaKind::Cartridge;
        const I icon = cartridge ? I::Game : I::Music;
        const std::string_view label = cartridge ? tr("Run Cart") : tr("Play SID");
        const C make = cartridge ? C::UltimateRunCartridge : C::UltimatePlaySid;
        if (f.candidates.size() == 1) {
            rows.push_back(command_row(icon, label, "", Command::ultimate_file(make, f.candidates[0].key, *f.item)));
        } else {
            MenuRow row = plain_row(MenuRowKind::DeviceSubmenu, icon, label, "›");
            // Holds just the command's ID. ultimate_file_menu reads it back, and the submenu
            // builds the full command once a device is picked.
            row.command = make;
            rows.push_back(std::move(row));
        }
    }
    if (f.item && f.disk_set)
        rows.push_back(command_row(I::Drive, tr("Create disk set…"), "", Command::create_disk_set(*f.disk_set)));
    if (f.item) rows.push_back(command_row(I::Drive, "C64 Ultimate…", "", Command::ultimate_dialog(*f.item)));
    if (f.folder_qualifies) rows.push_back(command_row(I::Drive, tr("Create blank D64…"), "", C::CreateBlankD64));
    rows.push_back(separator_row());
    return rows;
}

std::optional<Command> ultimate_file_menu(const UltimateSectionFacts& facts) {
    std::vector<Command> chosen;
    Command slot;
    menu_rows_show(ultimate_section_rows(facts), chosen, [&](const MenuRow& row) {
        // Draws the submenu for device rows only; the item check guards the dereference below.
        if (row.kind != MenuRowKind::DeviceSubmenu || !facts.item) return;
        if (begin_submenu_row("ultimate-devices", row.icon, row.label)) {
            ultimate_device_submenu(facts.candidates, row.icon, row.command.id(), *facts.item, slot);
            end_submenu_row();
        }
    });
    // A device picked in the submenu arrives in `slot`, an ordinary row's command in `chosen`;
    // without either there was no choice in this frame.
    if (!slot.is_none()) return slot;
    if (!chosen.empty()) return chosen.front();
    return std::nullopt;
}

}  // namespace varnwick
