#pragma once
// Whether files may be dropped on a folder, and whether a drop copies, moves
// or adds to an archive. Names compare exactly, component by component.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnwick {

// What the drop rules need to know of a location inside an archive or image.
struct DropContainer {
    bool editable = false;  // a folder of a ZIP, 7z or tar.gz the program can write
    bool member = false;    // the location lies inside the container (not the file itself)
};
using DropContainerOf = std::function<std::optional<DropContainer>(const std::string&)>;

enum class DropOperation : std::uint8_t { Copy, Move, AddToArchive, Refused };

// The drop is allowed: not empty, not all already in the target, not into a
// dragged folder or below it, and into an archive only local, unpacked items.
bool drop_sources_check(const std::vector<std::string>& paths, const std::string& target,
                        const DropContainerOf& container_of);

// What a drop does with the modifier keys held.
DropOperation drop_operation(const std::vector<std::string>& paths, const std::string& target, bool shift, bool ctrl,
                             const DropContainerOf& container_of);

// "«name»" for one item, "{n} items" otherwise.
std::string drag_count_text(const std::vector<std::string>& paths);
// The last component as text, or the whole path for a root.
std::string path_display_name(const std::string& path);

}  // namespace varnwick
