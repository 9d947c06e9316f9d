#include "app/font_texture.hpp"

#include <imgui.h>

#include <cstdint>

#include "app/gl_calls.hpp"

namespace varnwick {

void upload_font_texture_region(const ImFontAtlas* atlas, int x, int y, int width, int height) {
    if (atlas == nullptr || atlas->TexPixelsRGBA32 == nullptr || atlas->TexID == nullptr) return;
    const std::uint32_t* first = atlas->TexPixelsRGBA32 + static_cast<std::ptrdiff_t>(y) * atlas->TexWidth + x;
    gl_texture_update(static_cast<unsigned>(reinterpret_cast<std::intptr_t>(atlas->TexID)), x, y, width, height,
                      atlas->TexWidth, first);
}

}  // namespace varnwick
