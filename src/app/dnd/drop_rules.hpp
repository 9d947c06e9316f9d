#pragma once
// Whether files may be dropped on a folder, and whether a drop copies, moves
// or adds to an archive. Names compare exactly, component by component.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/place.hpp"

namespace varnwick {

// The one classification of a dragged path or a drop target (App::place_of).
using PlaceOf = std::function<ClassifiedPlace(const std::string&)>;

enum class DropOperation : std::uint8_t { Copy, Move, AddToArchive, Refused };

// The drop is allowed: not empty, not all already in the target, not into a
// dragged folder or below it, the target takes drops (the capability table),
// and into an archive only local items that lie in no archive (an archive
// file itself is such an item).
bool drop_sources_check(const std::vector<std::string>& paths, const ClassifiedPlace& target, const PlaceOf& place_of);

// What a drop does with the modifier keys held.
DropOperation drop_operation(const std::vector<std::string>& paths, const ClassifiedPlace& target, bool shift,
                             bool ctrl, const PlaceOf& place_of);

// A file row whose name is an archive that takes drops: the archive itself
// when it lies on this machine outside every container, also before it was
// ever opened (the listing saw the file); nothing for a member of an archive
// or a file on a server or share.
std::optional<ClassifiedPlace> container_file_drop_place(const ClassifiedPlace& listed);

// "«name»" for one item, "{n} items" otherwise.
std::string drag_count_text(const std::vector<std::string>& paths);
// The last component as text, or the whole path for a root.
std::string path_display_name(const std::string& path);

}  // namespace varnwick
