#pragma once
// A software OpenGL compiles a shader for each mix of program, texture form
// and sampling the first time a draw uses it: some 60 ms, which would fall
// into the frame that first shows a dimmed dialog or a scaled glyph. While
// the window is idle these mixes are drawn once, out of sight, one per call.

namespace varnwick {

// Draws the next mix the window's renderer uses (one triangle of no
// coverage colour into the current back buffer, so no pixel changes); false
// once every mix has been drawn. Needs the renderer made and a toolkit
// context with its font texture.
bool renderer_warm_up_step();

// Draws the mix the first frame draws with (the one-byte atlas, blended,
// undimmed, read nearest unless the window's pixels are `scaled` from its
// points) into a `width` × `height` back buffer, with a stand-in texture of
// the atlas's form. Touches no toolkit state, so it may run on a
// thread that holds the window's context while the toolkit's fonts are
// baked on another (the compile, a large part of the first frame, overlaps
// the bake).
void renderer_warm_up_first_frame(int width, int height, bool scaled);

}  // namespace varnwick
