#pragma once
// The font atlas's texture. Until a colour glyph (an emoji) joins it the atlas
// holds one byte a pixel, and so does its texture: the renderer's shader
// multiplies the texture's colour by the vertex colour, so the one channel is
// handed to it as white with that alpha. Glyphs added between frames upload
// only their own rows.

struct ImFontAtlas;

namespace varnwick {

// Makes the texture of the atlas's pixels in their form (one byte or RGBA)
// and gives it to the atlas, replacing the one made before. The OpenGL context
// must be current; nothing happens without pixels or without GL.
void create_font_texture(ImFontAtlas* atlas);
void destroy_font_texture(ImFontAtlas* atlas);

// The OpenGL context of the texture must be current. Nothing happens when
// the atlas has no texture or no pixels in the texture's form.
void upload_font_texture_region(const ImFontAtlas* atlas, int x, int y, int width, int height);

}  // namespace varnwick
