#pragma once
// Uploads a part of the font atlas's pixels to the texture the renderer drew
// from it, so that glyphs added between frames cost only their own rows.

struct ImFontAtlas;

namespace varnwick {

// The OpenGL context of the texture must be current. Nothing happens when
// the atlas has no texture or no RGBA pixels.
void upload_font_texture_region(const ImFontAtlas* atlas, int x, int y, int width, int height);

}  // namespace varnwick
