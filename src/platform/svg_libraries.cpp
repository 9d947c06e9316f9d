// The SVG library and the drawing library under it bring pango, harfbuzz,
// fontconfig and a dozen more, which every start would load and relocate for
// icons most windows draw without: the functions the SVG pictures call are
// defined here and forward to the libraries, opened by the first call (see
// platform/library_on_demand.hpp). Without them no handle is made, which the
// caller reports as an SVG it cannot draw.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

#define RSVG VARNWICK_SONAME_RSVG
#define CAIRO VARNWICK_SONAME_CAIRO

extern "C" {

// clang-format off
RsvgHandle* rsvg_handle_new_from_data(const guint8* data, gsize data_len, GError** error) { VARNWICK_FORWARD(RSVG, rsvg_handle_new_from_data, data, data_len, error); }
gboolean rsvg_handle_render_document(RsvgHandle* handle, cairo_t* cr, const RsvgRectangle* viewport, GError** error) { VARNWICK_FORWARD(RSVG, rsvg_handle_render_document, handle, cr, viewport, error); }

cairo_t* cairo_create(cairo_surface_t* target) { VARNWICK_FORWARD(CAIRO, cairo_create, target); }
void cairo_destroy(cairo_t* cr) { VARNWICK_FORWARD(CAIRO, cairo_destroy, cr); }
cairo_surface_t* cairo_image_surface_create(cairo_format_t format, int width, int height) { VARNWICK_FORWARD(CAIRO, cairo_image_surface_create, format, width, height); }
unsigned char* cairo_image_surface_get_data(cairo_surface_t* surface) { VARNWICK_FORWARD(CAIRO, cairo_image_surface_get_data, surface); }
int cairo_image_surface_get_stride(cairo_surface_t* surface) { VARNWICK_FORWARD(CAIRO, cairo_image_surface_get_stride, surface); }
void cairo_surface_destroy(cairo_surface_t* surface) { VARNWICK_FORWARD(CAIRO, cairo_surface_destroy, surface); }
void cairo_surface_flush(cairo_surface_t* surface) { VARNWICK_FORWARD(CAIRO, cairo_surface_flush, surface); }
cairo_status_t cairo_surface_status(cairo_surface_t* surface) { VARNWICK_FORWARD_OR(CAIRO, CAIRO_STATUS_NO_MEMORY, cairo_surface_status, surface); }
// clang-format on

}  // extern "C"
