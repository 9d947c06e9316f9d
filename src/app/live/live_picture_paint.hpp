#pragma once
// Drawing the live C64 picture in the window. Without effects it is an
// ordinary textured rectangle of the toolkit; with effects a paint callback
// runs our picture program over the rectangle. The program is built on the
// first paint that needs it, once per toolkit context; a failed build is kept
// and the picture is drawn without effects from then on.
#include <imgui.h>

#include <memory>
#include <optional>
#include <string>

#include "app/live/live_picture_gl.hpp"
#include "domain/live_picture_geometry.hpp"

namespace varnwick {

struct LivePictureTexture {
    ImTextureID id = nullptr;  // the GL texture name, as the toolkit holds it
    float width = 0;
    float height = 0;
};

// Paints the picture stretched over [min, max] (already fitted by the
// caller) into `list`.
void live_picture_paint(ImDrawList* list, ImVec2 min, ImVec2 max, const LivePictureTexture& texture,
                        const LiveSourceRect& visible, const LivePicture& picture);

// The build error of the current context's program, for the Picture menu;
// none while unbuilt or built.
std::optional<std::string> live_picture_build_error();

// The picture with its effects at `width` × `height` physical pixels, built
// with the current context's program (building it when needed). For screen
// shots and the picture of a saved replay. Texts as the capture's, plus the
// build error and "Missing video texture".
Result<LiveRgbaPicture, std::string> live_picture_capture_now(const LivePictureTexture& texture,
                                                             const LiveSourceRect& visible,
                                                             const LivePicture& picture, float width, float height);

// Deletes the current context's program; at exit, with the GL context current.
void live_picture_free_gl();

}  // namespace varnwick
