/*
 * Builds the GL program that draws the live picture and runs it, either into the current viewport
 * or into an offscreen framebuffer that is read back as RGBA. Building yields a set of object
 * names and uniform locations, and drawing needs nothing else from the build. The window path sets
 * viewport and scissor first and then draws. The capture path saves the GL state it changes, draws
 * with the same function and puts the state back, so both paths give the picture the same effects.
 * Entry points are fetched anew by each function that calls GL, and without them the functions
 * that return a result report an error while the others do nothing.
 */
#include "app/live/live_picture_gl.hpp"

#include "app/gl_entry_points.hpp"

#include <SDL.h>
#include <SDL_opengl.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace varnwick {

namespace {

// The window's context is OpenGL 3.3 core, so one dialect serves.
constexpr std::string_view kShaderHeader = "#version 330 core\n";

// The vertical factor is negative because GL's clip space points up while the picture's rows run
// down: the top-left corner (-1, 1) becomes uv (0, 0) and the bottom-left (-1, -1) becomes (0, 1).
constexpr std::string_view kVertexShader = R"(
in vec2 position;
out vec2 uv;
void main() {
    uv = position * vec2(0.5, -0.5) + 0.5;
    gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Each source pixel is a flat plateau under sharp bilinear scaling, blended
// over one display pixel at its edges. The scanlines and the aperture mask
// fade in only once a source pixel spans enough display pixels to show them;
// at smaller scales they would only produce moiré.
constexpr std::string_view kFragmentShader = R"(
in vec2 uv;
out vec4 pixel;
uniform sampler2D image;
uniform vec2 source_size;
uniform vec4 source_rect;
uniform vec2 output_size;
uniform vec3 adjustments;
uniform int sharp_bilinear;
uniform int crt;
void main() {
    vec2 scale = output_size / source_rect.zw;
    vec2 pos = uv * source_rect.zw;
    vec2 sample_pos = source_rect.xy + clamp(pos, vec2(0.5), source_rect.zw - 0.5);
    vec3 color;
    if (sharp_bilinear != 0) {
        vec2 base = floor(sample_pos - 0.5) + 0.5;
        vec2 weight = clamp((sample_pos - base - 0.5) * max(scale, vec2(1.0)) + 0.5, 0.0, 1.0);
        vec2 texel = 1.0 / source_size;
        vec2 p = base * texel;
        vec3 top = mix(texture(image, p).rgb, texture(image, p + vec2(texel.x, 0.0)).rgb, weight.x);
        vec3 bottom = mix(texture(image, p + vec2(0.0, texel.y)).rgb, texture(image, p + texel).rgb, weight.x);
        color = mix(top, bottom, weight.y);
    } else {
        color = texture(image, sample_pos / source_size).rgb;
    }
    float luma = dot(color, vec3(0.2126, 0.7152, 0.0722));
    color = (mix(vec3(luma), color, adjustments.z) - 0.5) * adjustments.y + 0.5 + adjustments.x;
    if (crt != 0) {
        float gap = 0.5 + 0.5 * cos(6.2831853 * pos.y);
        color *= 1.0 - 0.23 * smoothstep(1.0, 2.5, scale.y) * gap;
        float stripe = mod(floor(uv.x * output_size.x), 3.0);
        vec3 mask = 1.0 - step(vec3(0.5), abs(stripe - vec3(0.0, 1.0, 2.0)));
        color *= mix(vec3(1.0), 0.92 + 0.08 * mask, smoothstep(2.0, 4.0, scale.x));
    }
    pixel = vec4(clamp(color, 0.0, 1.0), 1.0);
}
)";

// GL answers -1 for a name that is not an active uniform, which also happens when the linker drops
// one that does not affect the output. That is kept as an empty optional and the draw skips the
// uniform, so it is no build error.
std::optional<int> uniform(const GlEntryPoints& gl, GLuint program, const char* name) {
    const GLint location = gl.get_uniform_location(program, name);
    if (location < 0) return std::nullopt;
    return location;
}

}  // namespace

Result<LivePictureProgram, std::string> live_picture_program() {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl) return std::string("OpenGL is not available");
    LivePictureProgram out;
    out.program = gl->create_program();
    if (out.program == 0) return std::string("Unable to create Program object");
    for (const auto& [kind, source] : {std::pair{GLenum(GL_VERTEX_SHADER), kVertexShader},
                                       std::pair{GLenum(GL_FRAGMENT_SHADER), kFragmentShader}}) {
        // A value here is the error text, so the branch is the failure path. The program has to go
        // before returning, because the caller gets only the text and could not delete it.
        if (auto failed = gl_attach_shader(*gl, out.program, kind, kShaderHeader, source)) {
            gl->delete_program(out.program);
            return *failed;
        }
    }
    // An attribute location takes effect only at the next link, so this must come before
    // link_program. Index 0 is what the draw enables and points at the corner buffer.
    gl->bind_attrib_location(out.program, 0, "position");
    gl->link_program(out.program);
    GLint linked = 0;
    gl->get_programiv(out.program, GL_LINK_STATUS, &linked);
    gl_release_shader_compiler(*gl);
    if (linked == 0) {
        // The log belongs to the program, so it is read before the delete. A driver may leave it
        // empty, hence the fallback text.
        std::string log = gl_program_log(*gl, out.program);
        gl->delete_program(out.program);
        return log.empty() ? std::string("Program link failed") : log;
    }
    gl->gen_buffers(1, &out.vertex_buffer);
    if (out.vertex_buffer == 0) {
        gl->delete_program(out.program);
        return std::string("Unable to create Buffer object");
    }
    gl->gen_vertex_arrays(1, &out.vertex_array);
    if (out.vertex_array == 0) {
        // Each later failure undoes all earlier steps: here both the buffer and the program exist
        // already.
        gl->delete_buffers(1, &out.vertex_buffer);
        gl->delete_program(out.program);
        return std::string("Unable to create VertexArray object");
    }
    // The upload needs the buffer bound, so the binding found here is put back afterwards and a
    // build in the middle of a frame does not disturb the code around it.
    GLint previous_buffer = 0;
    gl->get_integerv(GL_ARRAY_BUFFER_BINDING, &previous_buffer);
    // Corners in strip order: bottom left, bottom right, top left, top right. The two triangles
    // share the middle two corners and cover the whole viewport.
    constexpr std::array<std::int8_t, 8> kCorners = {-1, -1, 1, -1, -1, 1, 1, 1};
    gl->bind_buffer(GL_ARRAY_BUFFER, out.vertex_buffer);
    gl->buffer_data(GL_ARRAY_BUFFER, sizeof(kCorners), kCorners.data(), GL_STATIC_DRAW);
    gl->bind_buffer(GL_ARRAY_BUFFER, static_cast<GLuint>(previous_buffer));
    // Locations exist only once the link has succeeded, and they stay valid until the program is
    // linked again.
    out.image = uniform(*gl, out.program, "image");
    out.source_size = uniform(*gl, out.program, "source_size");
    out.source_rect = uniform(*gl, out.program, "source_rect");
    out.output_size = uniform(*gl, out.program, "output_size");
    out.adjustments = uniform(*gl, out.program, "adjustments");
    out.sharp_bilinear = uniform(*gl, out.program, "sharp_bilinear");
    out.crt = uniform(*gl, out.program, "crt");
    return out;
}

// Accepts a partly filled or default program, since zero names are skipped. The struct is not
// changed, so the caller must not draw with it afterwards.
void live_picture_program_free(const LivePictureProgram& program) {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl) return;
    if (program.vertex_array != 0) gl->delete_vertex_arrays(1, &program.vertex_array);
    if (program.vertex_buffer != 0) gl->delete_buffers(1, &program.vertex_buffer);
    if (program.program != 0) gl->delete_program(program.program);
}

void live_picture_gl_calls(const LivePictureProgram& program, const LivePictureDraw& draw) {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl) return;
    gl->use_program(program.program);
    // Bound before the attribute calls because the vertex array object records them.
    if (program.vertex_array != 0) gl->bind_vertex_array(program.vertex_array);
    gl->bind_buffer(GL_ARRAY_BUFFER, program.vertex_buffer);
    // Two signed bytes per corner, not normalised, so -1 and 1 arrive in the shader as they are.
    // The null pointer means offset 0 in the buffer bound just above, so that bind has to come
    // first.
    gl->vertex_attrib_pointer(0, 2, GL_BYTE, GL_FALSE, 2, nullptr);
    gl->enable_vertex_attrib_array(0);
    gl->active_texture(GL_TEXTURE0);
    gl->bind_texture(GL_TEXTURE_2D, draw.texture);
    // A sampler uniform takes the texture unit's index, not the texture's name: 0 matches
    // GL_TEXTURE0 above.
    if (program.image) gl->uniform1i(*program.image, 0);
    if (program.source_size) gl->uniform2f(*program.source_size, draw.texture_width, draw.texture_height);
    if (program.source_rect) {
        // In texels of the texture. The shader clamps its samples half a texel inside this
        // rectangle, so filtering does not pull in cropped pixels: with left at 32, the leftmost
        // sample lies at 32.5, the centre of the first visible texel.
        gl->uniform4f(*program.source_rect, draw.visible.left, draw.visible.top, draw.visible.width(),
                      draw.visible.height());
    }
    // The shader divides this by the visible size to get display pixels per source pixel, which
    // sets the width of the sharp blend and the strength of scanlines and mask. It must therefore
    // match the viewport.
    if (program.output_size) gl->uniform2f(*program.output_size, draw.output_width, draw.output_height);
    if (program.sharp_bilinear) gl->uniform1i(*program.sharp_bilinear, draw.picture.sharp_bilinear != 0 ? 1 : 0);
    if (program.crt) gl->uniform1i(*program.crt, draw.picture.crt_shader != 0 ? 1 : 0);
    if (program.adjustments) {
        // In the shader, brightness 0, contrast 1 and saturation 1 leave a colour as it is.
        // Contrast turns around mid grey, so a contrast of 2 moves 0.6 to 0.7.
        const LiveAdjustments a = live_adjustments(draw.picture);
        gl->uniform3f(*program.adjustments, a.brightness, a.contrast, a.saturation);
    }
    gl->draw_arrays(GL_TRIANGLE_STRIP, 0, 4);
    gl->disable_vertex_attrib_array(0);
    if (program.vertex_array != 0) gl->bind_vertex_array(0);
}

void live_picture_viewport(int x, int y, int width, int height, int clip_x, int clip_y, int clip_width,
                           int clip_height) {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl) return;
    gl->viewport(x, y, width, height);
    gl->enable(GL_SCISSOR_TEST);
    // GL rejects a negative scissor size with an error and would keep the old box, so an inverted
    // clip becomes an empty one. The scissor test stays enabled afterwards.
    gl->scissor(clip_x, clip_y, std::max(clip_width, 0), std::max(clip_height, 0));
}

Result<LiveRgbaPicture, std::string> live_picture_capture(const LivePictureProgram& program,
                                                         const LivePictureDraw& draw) {
    const GlEntryPoints* gl = gl_entry_points();
    if (!gl) return std::string("OpenGL is not available");
    // Converting a float outside int's range is undefined, so both ends are caught first. The
    // negated comparison also sends NaN to 0. Fractions are cut off: 639.9 gives 639, and 0.5
    // gives 0, which the size check then refuses.
    const auto whole = [](float value) {
        if (!(value > 0)) return 0;
        if (value >= 2147483647.0f) return 2147483647;
        return static_cast<int>(value);
    };
    const int width = whole(draw.output_width);
    const int height = whole(draw.output_height);
    GLint max_size = 0;
    gl->get_integerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
    // Checked before any GL object is made, so this return has nothing to clean up.
    if (width < 1 || height < 1 || width > max_size || height > max_size) {
        return fmt::format("Unsupported capture size {} \u00D7 {}", width, height);
    }
    GLuint framebuffer = 0;
    gl->gen_framebuffers(1, &framebuffer);
    if (framebuffer == 0) return std::string("Unable to create Framebuffer object");
    GLuint renderbuffer = 0;
    gl->gen_renderbuffers(1, &renderbuffer);
    if (renderbuffer == 0) {
        gl->delete_framebuffers(1, &framebuffer);
        return std::string("Unable to create Renderbuffer object");
    }

    GLint old_renderbuffer = 0, old_framebuffer = 0, old_program = 0, old_vertex_array = 0, old_texture = 0,
          old_active = 0, old_buffer = 0, old_pack = 0;
    std::array<GLint, 4> old_viewport{};
    gl->get_integerv(GL_RENDERBUFFER_BINDING, &old_renderbuffer);
    gl->get_integerv(GL_FRAMEBUFFER_BINDING, &old_framebuffer);
    gl->get_integerv(GL_CURRENT_PROGRAM, &old_program);
    gl->get_integerv(GL_VERTEX_ARRAY_BINDING, &old_vertex_array);
    gl->get_integerv(GL_ACTIVE_TEXTURE, &old_active);
    gl->get_integerv(GL_ARRAY_BUFFER_BINDING, &old_buffer);
    gl->get_integerv(GL_PACK_ALIGNMENT, &old_pack);
    // The 2D texture binding belongs to the active unit. The old unit is already saved, so unit 0,
    // the one the draw uses, is selected before its binding is read.
    gl->active_texture(GL_TEXTURE0);
    gl->get_integerv(GL_TEXTURE_BINDING_2D, &old_texture);
    gl->get_integerv(GL_VIEWPORT, old_viewport.data());
    const bool scissor = gl->is_enabled(GL_SCISSOR_TEST) == GL_TRUE;
    const bool blend = gl->is_enabled(GL_BLEND) == GL_TRUE;

    gl->bind_renderbuffer(GL_RENDERBUFFER, renderbuffer);
    gl->renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    gl->bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
    gl->framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);

    // Starts out as the failure, so that an incomplete framebuffer also runs through the restoring
    // code below instead of returning early.
    Result<LiveRgbaPicture, std::string> result = std::string("Could not allocate the capture framebuffer");
    if (gl->check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // A scissor box left from the window would cut the capture, and blending would mix the
        // picture with the new renderbuffer's undefined contents. Nothing is cleared here because
        // the strip writes every pixel.
        gl->disable(GL_SCISSOR_TEST);
        gl->disable(GL_BLEND);
        gl->viewport(0, 0, width, height);
        // The draw gets the whole-number size, so the shader's scale agrees with the viewport even
        // when a fractional size was asked for.
        LivePictureDraw sized = draw;
        sized.output_width = static_cast<float>(width);
        sized.output_height = static_cast<float>(height);
        live_picture_gl_calls(program, sized);
        LiveRgbaPicture picture;
        picture.width = width;
        picture.height = height;
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height));
        // Rows must come without padding to fit the buffer. With an alignment of 8, a picture 3
        // pixels wide would have its 12-byte rows padded to 16 and be written past the end.
        gl->pixel_storei(GL_PACK_ALIGNMENT, 1);
        gl->read_pixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        picture.rgba.resize(bottom_up.size());
        // GL reads from the bottom row up, while the result runs from the top down: at height 200,
        // row 0 is copied from row 199.
        for (int y = 0; y < height; ++y) {
            const auto from = bottom_up.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(height - 1 - y));
            std::copy(from, from + static_cast<std::ptrdiff_t>(row),
                      picture.rgba.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)));
        }
        result = std::move(picture);
    }

    // The old bindings return before the deletes, since deleting an object that is still bound
    // resets its binding to zero.
    gl->bind_framebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(old_framebuffer));
    gl->bind_renderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(old_renderbuffer));
    gl->delete_renderbuffers(1, &renderbuffer);
    gl->delete_framebuffers(1, &framebuffer);
    gl->viewport(old_viewport[0], old_viewport[1], old_viewport[2], old_viewport[3]);
    // Both tests were at most switched off above, so only those found enabled need a call.
    if (scissor) gl->enable(GL_SCISSOR_TEST);
    if (blend) gl->enable(GL_BLEND);
    gl->pixel_storei(GL_PACK_ALIGNMENT, old_pack);
    gl->use_program(static_cast<GLuint>(old_program));
    gl->bind_vertex_array(static_cast<GLuint>(old_vertex_array));
    gl->bind_buffer(GL_ARRAY_BUFFER, static_cast<GLuint>(old_buffer));
    // Still on unit 0, whose binding was saved; only then does the previously active unit return.
    gl->bind_texture(GL_TEXTURE_2D, static_cast<GLuint>(old_texture));
    gl->active_texture(static_cast<GLenum>(old_active));
    return result;
}

}  // namespace varnwick
