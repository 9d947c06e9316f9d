#pragma once
// The monitor artwork and the pictured keyboard's caps change only with the
// view's size and place, yet a software renderer spent much of every frame
// on them: the large artwork texture sampled shrunk, and thousands of small
// triangles of the caps. They are drawn once into a texture of the size they
// cover on screen, and each frame draws that texture texel for pixel.
#include <imgui.h>

#include <cstddef>
#include <functional>
#include <optional>

#include "domain/live_picture_geometry.hpp"

namespace varnwick {

class LiveLayerCache {
public:
    LiveLayerCache() = default;
    LiveLayerCache(const LiveLayerCache&) = delete;
    LiveLayerCache& operator=(const LiveLayerCache&) = delete;
    ~LiveLayerCache();

    // Draws into `list` what `base` and then `over` draw within `box`
    // (display coordinates), from the cache; both run again only when the
    // box changed, the fonts were baked again, or the atlas took glyphs
    // they lacked. `base` is drawn as it is, alpha too, so its
    // shapes must not overlap; `over` is blended on it where `base` is
    // opaque. Nothing is drawn from the cache inside `hole` (whole pixels of
    // it), where `base` left nothing either. False, with nothing drawn, when
    // no cache can be made (no OpenGL, a scaled framebuffer): then the caller
    // draws the layers itself.
    bool draw(ImDrawList* list, const LiveBox& box, const std::optional<LiveBox>& hole,
              const std::function<void(ImDrawList*)>& base, const std::function<void(ImDrawList*)>& over);

    // How often the layers were drawn into the cache.
    std::size_t redraws() const { return redraws_; }

private:
    struct Key {
        LiveBox box;
        ImTextureID font_texture = nullptr;
        std::size_t font_builds = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    bool make_target(int width, int height);
    void redraw(int left, int top, const std::function<void(ImDrawList*)>& base,
                const std::function<void(ImDrawList*)>& over);

    unsigned framebuffer_ = 0;
    unsigned texture_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::optional<Key> drawn_;
    // A drawing that lacked glyphs is drawn again once the atlas grew past
    // this count; growths for other text leave the cache as it is.
    std::optional<std::size_t> awaits_growth_past_;
    std::size_t redraws_ = 0;
};

}  // namespace varnwick
