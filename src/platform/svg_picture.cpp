#include "platform/svg_picture.hpp"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstring>

namespace varnwick {

Result<SvgPicture, std::string> render_svg_picture(std::string_view svg, unsigned width, unsigned height) {
    if (width == 0 || height == 0) return std::string("empty image");
    GError* error = nullptr;
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        std::string text = error ? error->message : "invalid SVG";
        if (error) g_error_free(error);
        return text;
    }
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        return std::string("empty image");
    }
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!ok) {
        std::string text = error ? error->message : "SVG could not be drawn";
        if (error) g_error_free(error);
        cairo_surface_destroy(surface);
        return text;
    }
    cairo_surface_flush(surface);
    SvgPicture picture{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    const unsigned char* source = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, source + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + x * 4, 4);
            const unsigned a = v >> 24;
            std::uint8_t* d = &picture.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const unsigned c[3] = {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF};
            // Cairo keeps premultiplied colour; the texture wants it straight.
            for (int i = 0; i < 3; ++i) {
                d[i] = a == 0     ? 0
                       : a == 255 ? static_cast<std::uint8_t>(c[i])
                                  : static_cast<std::uint8_t>(std::min(255u, (c[i] * 255 + a / 2) / a));
            }
            d[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

}  // namespace varnwick
