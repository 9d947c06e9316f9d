#pragma once
// Draws the toolkit's frames with OpenGL 3.3: one draw per run of commands
// that sample the same texture, each vertex clipped to its command's
// rectangle in the vertex shader (see draw_batches.hpp). Callbacks in the
// draw lists run in order; the reset command after one gives the renderer
// its state back.
#include <imgui.h>

namespace varnwick {

struct TexelGrid;  // see draw_batches.hpp

// Builds the program and buffers in the current context; false when OpenGL
// lacks what it needs. Marks the toolkit's context as able to take vertex
// offsets (lists over 65,536 vertices).
bool ui_renderer_init();
// The same without the toolkit's context, which it leaves alone (for a
// thread that builds the renderer while another makes the context);
// ui_renderer_init after it only marks the context.
bool ui_renderer_build();
// Clears the window to `clear` first when given (dimmed as the frame dims
// what lies below a dialog). Without `blend` each pixel takes what was drawn
// last as it is, alpha too (for shapes that do not overlap, drawn into a
// picture that is blended later).
void ui_renderer_draw(const ImDrawData* data, const ImVec4* clear = nullptr, bool blend = true);
// Draws one list made outside the toolkit's frame, with the display's
// `origin` at the target's first pixel and `size` points of `scale` pixels.
// `grid` names the texture whose texels may lie on pixel centres when it is
// not the current context's font atlas (a draw on another thread, while the
// atlas is being made, must not read it).
void ui_renderer_draw_list(ImDrawList& list, ImVec2 origin, ImVec2 size, ImVec2 scale, const ImVec4* clear = nullptr,
                           bool blend = true, const TexelGrid* grid = nullptr);
void ui_renderer_shutdown();

}  // namespace varnwick
