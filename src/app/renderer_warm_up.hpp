#pragma once
// A software OpenGL compiles a shader for each mix of program, texture form
// and sampling the first time a draw uses it: some 60 ms, which would fall
// into the frame that first shows a dimmed dialog or a scaled glyph. While
// the window is idle these mixes are drawn once, out of sight, one per call.

#include <memory>

namespace varnwick {

// Draws the next mix the window's renderer uses (one triangle of no
// coverage colour into the current back buffer, so no pixel changes); false
// once every mix has been drawn. Needs the renderer made and a toolkit
// context with its font texture.
bool renderer_warm_up_step();

// The mix the first frame draws with (the one-byte atlas, blended, undimmed,
// read nearest unless the window's pixels are `scaled` from its points),
// drawn into a `width` × `height` back buffer with a stand-in texture of the
// atlas's form, so that a thread holding the window's context compiles its
// shaders while the toolkit's fonts are baked on another. Made and destroyed
// on the toolkit's thread (the toolkit's allocations count into its
// context); draw() touches no toolkit state.
class FirstFrameMix {
public:
    FirstFrameMix(int width, int height, bool scaled);
    ~FirstFrameMix();
    FirstFrameMix(const FirstFrameMix&) = delete;
    FirstFrameMix& operator=(const FirstFrameMix&) = delete;
    void draw();

private:
    struct List;
    std::unique_ptr<List> list_;
};

}  // namespace varnwick
