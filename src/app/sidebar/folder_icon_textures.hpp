#pragma once
// Textures of custom icon sources, by "{source}|{size}": each source is read
// once per size for the life of the program; null marks a source with no picture.
#include <imgui.h>

#include <map>
#include <string>

namespace varnwick {

using FolderIconTextures = std::map<std::string, ImTextureID>;

}  // namespace varnwick
