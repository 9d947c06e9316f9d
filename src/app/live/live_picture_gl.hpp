#pragma once
// The live C64 picture through a GL program of our own: sharp bilinear
// scaling, CRT scanlines and aperture mask, brightness, contrast and
// saturation. Everything here runs on the thread that renders the window,
// with its GL context current. The program is built once per context and
// reused by every draw and capture.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/live_picture_geometry.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct LivePictureProgram {
    std::optional<int> image;
    std::optional<int> source_size;
    std::optional<int> source_rect;
    std::optional<int> output_size;
    std::optional<int> adjustments;
    std::optional<int> sharp_bilinear;
    std::optional<int> crt;
    unsigned program = 0;
    unsigned vertex_buffer = 0;
    unsigned vertex_array = 0;
};

// Compiles and links the program and fills its four-corner buffer; the error
// text (a driver's info log or "Unable to create … object") otherwise. Every
// object made before a failure is deleted again.
Result<LivePictureProgram, std::string> live_picture_program();
void live_picture_program_free(const LivePictureProgram& program);

struct LivePictureDraw {
    unsigned texture = 0;  // GL texture name
    float texture_width = 0;
    float texture_height = 0;
    LiveSourceRect visible;
    float output_width = 0;  // physical pixels of the drawn area
    float output_height = 0;
    LivePicture picture;
};

// One draw over the current viewport: a four-vertex strip. Leaves blending,
// scissor and viewport as they were; the program, vertex array and texture
// unit 0 binding are the caller's to restore.
void live_picture_gl_calls(const LivePictureProgram& program, const LivePictureDraw& draw);

// The viewport over the picture and the scissor over the clip rectangle,
// both in framebuffer pixels from the bottom-left corner.
void live_picture_viewport(int x, int y, int width, int height, int clip_x, int clip_y, int clip_width,
                           int clip_height);

struct LiveRgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, no padding
};

// Renders the picture with its effects into an offscreen framebuffer of the
// draw's output size and reads it back. Restores the framebuffer,
// renderbuffer, viewport, scissor test, program, vertex array and texture
// binding it found. Texts: "Unsupported capture size {} × {}",
// "Unable to create Framebuffer object", "Unable to create Renderbuffer
// object", "Could not allocate the capture framebuffer".
Result<LiveRgbaPicture, std::string> live_picture_capture(const LivePictureProgram& program,
                                                         const LivePictureDraw& draw);

}  // namespace varnwick
