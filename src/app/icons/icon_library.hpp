#pragma once
// The icons a favourite can wear as glyph kinds; names and values come from
// the favourites' icon table of the settings.

#include <array>
#include <string_view>

#include "app/icons/icon_kind.hpp"
#include "domain/settings.hpp"

namespace varnwick {

struct LibraryIcon {
    std::string_view name;
    IconKind kind;
};

const std::array<LibraryIcon, place_icon_library.size()>& icon_library();
// The settings name of a library icon; "folder" for any other kind.
std::string_view icon_library_name(IconKind kind);
// Exact, case-sensitive; anything else gives Folder.
IconKind icon_library_parse(std::string_view name);

}  // namespace varnwick
