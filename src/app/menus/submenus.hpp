#pragma once
// The small menus that open from a row of another menu: the archive formats
// of "Create archive", the sort keys (applied to a tab at once, or handed back
// as a request), and the C64 Ultimate devices a file can be sent to.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/icons/icon_kind.hpp"
#include "domain/command.hpp"
#include "domain/file_entry.hpp"
#include "domain/remote.hpp"

namespace varnwick {

struct Panel;

inline constexpr int kSortKeyCount = 8;

// "By name" … "By attributes"; the current key's label ends in "  ↑" or
// "  ↓" for its direction.
std::string sort_row_label(SortKey key, SortKey current, bool ascending);

// Where a sort key leaves a tab: the same key reverses the direction, another
// key starts ascending.
void sort_key_choose(SortKey chosen, SortKey& key, bool& ascending);

// "ZIP", "7z", "tar.gz": appends `Zip` with the chosen format.
void archive_format_submenu(std::vector<Command>& commands);

// The eight keys, sorting the tab again at once.
void sort_submenu(Panel& panel);

// The eight keys; the chosen one is written into `request`.
void sort_request_submenu(SortKey current, bool ascending, std::optional<SortKey>& request);

// A C64 Ultimate device as a menu offers it.
struct UltimateDevice {
    UltimateEndpointKey key;
    std::string name;
    std::string address;
    std::uint16_t http_port = 0;
    RemoteServer server;  // the device's FTP connection
};

// "{name} ({address}:{port})", or "{address}:{port}" when the name is empty
// or the address itself.
std::string ultimate_device_label(const UltimateDevice& device);

// One accent row per device; the chosen one builds `make` (UltimateRunCartridge
// or UltimatePlaySid) for the file and puts it into `slot`.
void ultimate_device_submenu(std::span<const UltimateDevice> devices, IconKind icon, CommandId make,
                             const Location& file, Command& slot);

}  // namespace varnwick
