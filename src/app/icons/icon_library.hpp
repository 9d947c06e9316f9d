#pragma once
// The icons a favourite can wear, with their names in the settings file.

#include <array>
#include <string_view>

#include "app/icons/icon_kind.hpp"

namespace varnwick {

struct LibraryIcon {
  std::string_view name;
  IconKind kind;
};

const std::array<LibraryIcon, 22>& icon_library();
// The settings name of a library icon; "folder" for any other kind.
std::string_view icon_library_name(IconKind kind);
// Exact, case-sensitive; anything else gives Folder.
IconKind icon_library_parse(std::string_view name);

}  // namespace varnwick
