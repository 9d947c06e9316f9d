#pragma once
// Toolkit textures from RGBA pictures. Made and freed on the interface thread
// with the window's GL context current; without one (headless) nothing is
// made and callers draw their glyphs.
#include <imgui.h>

#include <cstdint>
#include <functional>

namespace varnwick {

struct TextureBackend {
    std::function<ImTextureID(const std::uint8_t* rgba, unsigned side)> create;
    std::function<void(ImTextureID)> destroy;
};

// Replaces how textures are made and freed (tests count them); an empty
// backend returns to the GL one.
void set_texture_backend(TextureBackend backend);

// A square texture with linear filtering; null when none can be made.
ImTextureID texture_create(const std::uint8_t* rgba, unsigned side);
void texture_destroy(ImTextureID texture);

}  // namespace varnwick
