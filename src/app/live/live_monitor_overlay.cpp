#include "app/live/live_monitor_overlay.hpp"

#include <algorithm>
#include <cstring>

#include "app/gl_calls.hpp"
#include "app/live/live_artwork.hpp"
#include "platform/svg_picture.hpp"

namespace varnwick {

namespace {

void copy_into(std::vector<std::uint8_t>& canvas, int canvas_width, const SvgPicture& picture, int x, int y) {
    const std::size_t row = static_cast<std::size_t>(picture.width) * 4;
    for (unsigned line = 0; line < picture.height; ++line) {
        std::memcpy(&canvas[(static_cast<std::size_t>(y + static_cast<int>(line)) * static_cast<std::size_t>(canvas_width) +
                             static_cast<std::size_t>(x)) *
                            4],
                    &picture.rgba[line * row], row);
    }
}

ImVec2 at(float x, float y) { return ImVec2(x, y); }

}  // namespace

MonitorOverlay::~MonitorOverlay() { gl_texture_delete(texture); }

Result<std::vector<std::uint8_t>, std::string> live_monitor_composite() {
    using C = LiveMonitorComposite;
    auto monitor = render_svg_picture(live_art_monitor(), C::monitor_width, C::monitor_height);
    if (!monitor.ok()) return monitor.error();
    auto keyboard = render_svg_picture(live_art_keyboard_case(), C::keyboard_width, C::keyboard_height);
    if (!keyboard.ok()) return keyboard.error();
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(C::width) * C::height * 4, 0);
    copy_into(canvas, C::width, monitor.value(), C::monitor_x, C::monitor_y);
    copy_into(canvas, C::width, keyboard.value(), C::keyboard_x, C::keyboard_y);
    return canvas;
}

LiveOverlayLayout live_screen_monitor_overlay(ImDrawList* list, const LiveBox& available,
                                              const std::optional<LivePictureTexture>& texture,
                                              const LivePicture& picture, bool full_screen,
                                              std::optional<MonitorOverlay>& overlay) {
    list->AddRectFilled(at(available.x, available.y), at(available.x + available.width, available.y + available.height),
                        IM_COL32(0, 0, 0, 255));
    std::optional<LiveTextureSize> size;
    if (texture && texture->id != nullptr) size = LiveTextureSize{texture->width, texture->height};
    const LiveOverlayLayout layout = live_overlay_layout(available, size, picture, full_screen);
    if (layout.frame_shown && !overlay) {
        overlay.emplace();
        if (auto composite = live_monitor_composite(); composite.ok()) {
            overlay->texture = gl_texture_upload(composite.value().data(), LiveMonitorComposite::width,
                                                 LiveMonitorComposite::height);
        }
    }
    if (layout.picture_shown) {
        const LiveBox& p = layout.picture;
        live_picture_paint(list, at(p.x, p.y), at(p.x + p.width, p.y + p.height), *texture,
                           live_visible_rect(texture->width, texture->height, picture.hide_border != 0), picture);
    }
    if (layout.frame_shown && overlay && overlay->texture != 0) {
        const LiveBox& f = layout.frame;
        list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(overlay->texture)), at(f.x, f.y),
                       at(f.x + f.width, f.y + f.height));
    }
    return layout;
}

}  // namespace varnwick
