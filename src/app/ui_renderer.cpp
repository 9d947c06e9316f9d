/*
 * Draws ImGui's output with OpenGL from batches that make_draw_batches prepares. Each vertex
 * carries its own clip rectangle, which the vertex shader turns into clip distances in place of a
 * scissor. One static Renderer holds the GL objects and the state of the running draw; it has to
 * be built before a draw has any effect, and the GL calls need the context current. A draw builds
 * the batches, clears if asked, sets the state, uploads the buffers and walks the steps in order,
 * switching program or sampler where a step needs it.
 */
#include "app/ui_renderer.hpp"

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/draw_batches.hpp"
#include "app/gl_calls.hpp"
#include "app/gl_entry_points.hpp"

#ifndef GL_CLIP_DISTANCE0
// For GL headers that lack the name. The enums of the further distances follow this one without
// gaps, which set_clipping relies on when it adds 0 to 3.
#define GL_CLIP_DISTANCE0 0x3000
#endif

namespace varnwick {
namespace {

// Handed over ahead of each shader body, because GLSL accepts nothing but white space and comments
// before #version.
constexpr std::string_view kHeader = "#version 330 core\n";

// The clip distances are in window pixels, so a pixel is drawn exactly when
// its centre lies inside the command's rectangle, as under a scissor.
constexpr std::string_view kVertexShader = R"(
layout (location = 0) in vec2 Position;
layout (location = 1) in vec2 UV;
layout (location = 2) in vec4 Color;
layout (location = 3) in vec4 Clip;
uniform mat4 ProjMtx;
uniform vec2 Viewport;
out vec2 Frag_UV;
out vec4 Frag_Color;
void main() {
    Frag_UV = UV;
    Frag_Color = Color;
    gl_Position = ProjMtx * vec4(Position.xy, 0, 1);
    vec2 window = (gl_Position.xy * 0.5 + 0.5) * Viewport;
    gl_ClipDistance[0] = window.x - Clip.x;
    gl_ClipDistance[1] = Clip.z - window.x;
    gl_ClipDistance[2] = window.y - Clip.y;
    gl_ClipDistance[3] = Clip.w - window.y;
}
)";

// Two forms of one fragment shader: the one that mixes in the dim colour
// only for frames that dim (a software renderer spends a sixth more time on
// each pixel with the mix).
constexpr std::string_view kFragmentShader = R"(
in vec2 Frag_UV;
in vec4 Frag_Color;
uniform sampler2D Texture;
layout (location = 0) out vec4 Out_Color;
void main() {
    Out_Color = Frag_Color * texture(Texture, Frag_UV.st);
}
)";

// Dim.a is the weight of the dim colour: a channel of 0.8 under a dim of 0 with weight 0.5 comes
// out as 0.4. The pixel's own alpha passes unchanged, so blending works as in the plain shader.
constexpr std::string_view kDimmingFragmentShader = R"(
in vec2 Frag_UV;
in vec4 Frag_Color;
uniform sampler2D Texture;
uniform vec4 Dim;
layout (location = 0) out vec4 Out_Color;
void main() {
    vec4 c = Frag_Color * texture(Texture, Frag_UV.st);
    // Every layer mixed with the dim colour comes out as the layers under a
    // translucent one of that colour would.
    Out_Color = vec4(mix(c.rgb, Dim.rgb, Dim.a), c.a);
}
)";

// A linked program with its uniform locations. An id of 0 means not built; -1 is GL's answer for a
// uniform the program lacks, such as Dim in the plain one.
struct Program {
    GLuint id = 0;
    GLint projection = -1;
    GLint viewport = -1;
    GLint texture = -1;
    GLint dim = -1;
};

struct Renderer {
    const GlEntryPoints* gl = nullptr;
    Program plain;
    Program dimming_program;
    GLuint vertex_array = 0;
    GLuint vertex_buffer = 0;
    GLuint index_buffer = 0;
    // Reads the nearest texel, for draws that lay texels on pixel centres.
    GLuint nearest_sampler = 0;
    // Mirrors whether nearest_sampler is bound to unit 0, so that the draw loop rebinds only on a
    // change.
    bool nearest = false;
    float projection[4][4] = {};
    int width = 0, height = 0;
    // True while the steps being drawn are to be dimmed; a DimEnd step turns it off for the rest
    // of the draw.
    bool dimming = false;
    // Remembers a failed build so that it is not repeated in every frame; the steps then use the
    // plain program.
    bool dimming_failed = false;
    bool blend = true;
    DrawBatches batches;
};

Renderer& renderer() {
    static Renderer r;
    return r;
}

void set_clipping(const GlEntryPoints& gl, bool on) {
    for (unsigned i = 0; i < 4; ++i) on ? gl.enable(GL_CLIP_DISTANCE0 + i) : gl.disable(GL_CLIP_DISTANCE0 + i);
}

std::optional<Program> build_program(const GlEntryPoints& gl, std::string_view fragment) {
    const GLuint id = gl.create_program();
    if (id == 0) return std::nullopt;
    // gl_attach_shader answers true on failure, and the program made so far is then deleted.
    if (gl_attach_shader(gl, id, GL_VERTEX_SHADER, kHeader, kVertexShader) ||
        gl_attach_shader(gl, id, GL_FRAGMENT_SHADER, kHeader, fragment)) {
        gl.delete_program(id);
        return std::nullopt;
    }
    gl.link_program(id);
    GLint linked = 0;
    gl.get_programiv(id, GL_LINK_STATUS, &linked);
    gl_release_shader_compiler(gl);
    if (linked == 0) {
        gl.delete_program(id);
        return std::nullopt;
    }
    Program p;
    p.id = id;
    p.projection = gl.get_uniform_location(id, "ProjMtx");
    p.viewport = gl.get_uniform_location(id, "Viewport");
    p.texture = gl.get_uniform_location(id, "Texture");
    p.dim = gl.get_uniform_location(id, "Dim");
    return p;
}

// The program for what follows, dimmed or as it is, with its uniforms. The
// dimming one is built when first needed: not before the first frame.
void set_dim(Renderer& r, bool on) {
    const GlEntryPoints& gl = *r.gl;
    if (on && r.batches.dim.has_value() && r.dimming_program.id == 0 && !r.dimming_failed) {
        const auto dimming = build_program(gl, kDimmingFragmentShader);
        if (dimming) r.dimming_program = *dimming;
        r.dimming_failed = !dimming;
    }
    // All three conditions are needed: without a dim colour or a working dimming program, the
    // request falls back to the plain one.
    const bool dim = on && r.batches.dim.has_value() && r.dimming_program.id != 0;
    const Program& p = dim ? r.dimming_program : r.plain;
    gl.use_program(p.id);
    // Uniform values belong to a program, not to the context, so each switch sets them again. The
    // 0 is the texture unit, matching GL_TEXTURE0 in setup_state.
    gl.uniform1i(p.texture, 0);
    gl.uniform_matrix4fv(p.projection, 1, GL_FALSE, &r.projection[0][0]);
    gl.uniform2f(p.viewport, static_cast<float>(r.width), static_cast<float>(r.height));
    if (dim) gl.uniform4f(p.dim, r.batches.dim->x, r.batches.dim->y, r.batches.dim->z, r.batches.dim->w);
}

void use_nearest(Renderer& r, bool on) {
    // A bound sampler object overrides the texture's own filter and wrap settings; binding 0
    // brings them back.
    r.gl->bind_sampler(0, on ? r.nearest_sampler : 0);
    r.nearest = on;
}

void setup_state(Renderer& r, const ImDrawData& data) {
    const GlEntryPoints& gl = *r.gl;
    r.blend ? gl.enable(GL_BLEND) : gl.disable(GL_BLEND);
    gl.blend_equation(GL_FUNC_ADD);
    // Colour is weighted by the source alpha, while alpha itself adds up as coverage: 0.5 drawn
    // over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
    gl.blend_func_separate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    gl.disable(GL_CULL_FACE);
    gl.disable(GL_DEPTH_TEST);
    gl.disable(GL_STENCIL_TEST);
    gl.disable(GL_SCISSOR_TEST);
    set_clipping(gl, true);
    r.width = r.batches.framebuffer_width;
    r.height = r.batches.framebuffer_height;
    gl.viewport(0, 0, r.width, r.height);
    const float left = data.DisplayPos.x, right = data.DisplayPos.x + data.DisplaySize.x;
    const float top = data.DisplayPos.y, bottom = data.DisplayPos.y + data.DisplaySize.y;
    // Each inner row is one matrix column, the order GL reads without transposing. The left edge
    // goes to -1 and the right to 1, the top to 1 and the bottom to -1: with x from 0 to 800, 200
    // becomes 200 * 2 / 800 - 1 = -0.5.
    const float projection[4][4] = {
        {2.0f / (right - left), 0, 0, 0},
        {0, 2.0f / (top - bottom), 0, 0},
        {0, 0, -1, 0},
        {(right + left) / (left - right), (top + bottom) / (bottom - top), 0, 1},
    };
    std::copy(&projection[0][0], &projection[0][0] + 16, &r.projection[0][0]);
    // Comes after the size and the projection are stored, since set_dim uploads both.
    set_dim(r, r.dimming);
    gl.active_texture(GL_TEXTURE0);
    gl.bind_vertex_array(r.vertex_array);
}

}  // namespace

bool ui_renderer_init() {
    if (!ui_renderer_build()) return false;
    // Tells ImGui that vertex offsets in draw commands are honoured, so a list with 16-bit indices
    // may pass 65,535 vertices. Needs a current ImGui context, unlike ui_renderer_build.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    return true;
}

bool ui_renderer_build() {
    Renderer& r = renderer();
    // A built plain program marks the whole renderer as ready, so repeated calls make no second
    // set of objects.
    if (r.plain.id != 0) return true;
    r.gl = gl_entry_points();
    if (r.gl == nullptr) return false;
    const GlEntryPoints& gl = *r.gl;
    const auto plain = build_program(gl, kFragmentShader);
    if (!plain) return false;
    r.plain = *plain;
    gl.gen_vertex_arrays(1, &r.vertex_array);
    gl.gen_buffers(1, &r.vertex_buffer);
    gl.gen_buffers(1, &r.index_buffer);
    gl.bind_vertex_array(r.vertex_array);
    gl.bind_buffer(GL_ARRAY_BUFFER, r.vertex_buffer);
    // The vertex array remembers this index buffer binding, so binding the array in setup_state
    // brings it back. The GL_ARRAY_BUFFER binding is not remembered, which is why draw binds that
    // one again.
    gl.bind_buffer(GL_ELEMENT_ARRAY_BUFFER, r.index_buffer);
    const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
    constexpr auto stride = static_cast<GLsizei>(sizeof(ClippedVertex));
    gl.vertex_attrib_pointer(0, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ClippedVertex, x)));
    gl.vertex_attrib_pointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(offsetof(ClippedVertex, u)));
    // GL_TRUE normalises the four colour bytes: 255 reaches the shader as 1.0.
    gl.vertex_attrib_pointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at(offsetof(ClippedVertex, color)));
    gl.vertex_attrib_pointer(3, 4, GL_FLOAT, GL_FALSE, stride, at(offsetof(ClippedVertex, clip)));
    for (GLuint i = 0; i < 4; ++i) gl.enable_vertex_attrib_array(i);
    gl.bind_vertex_array(0);
    gl.gen_samplers(1, &r.nearest_sampler);
    // A new sampler's minifying filter expects mipmaps, so it has to be set as well as the
    // magnifying one.
    gl.sampler_parameteri(r.nearest_sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.sampler_parameteri(r.nearest_sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.sampler_parameteri(r.nearest_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.sampler_parameteri(r.nearest_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return true;
}

namespace {

void draw(const ImDrawData* data, const ImVec4* clear, bool blend, const TexelGrid& grid) {
    Renderer& r = renderer();
    if (data == nullptr || r.plain.id == 0) return;
    // Runs first because the framebuffer size and the dim colour used below come from the batches.
    make_draw_batches(*data, r.batches, grid);
    if (r.batches.framebuffer_width <= 0 || r.batches.framebuffer_height <= 0) return;
    if (clear != nullptr) {
        ImVec4 c = *clear;
        if (const auto& d = r.batches.dim) {
            // Clearing bypasses the shader, so the same mix is done here: a channel of 1.0 under a
            // dim of 0 with weight 0.25 clears to 0.75.
            c = ImVec4(c.x + (d->x - c.x) * d->w, c.y + (d->y - c.y) * d->w, c.z + (d->z - c.z) * d->w, c.w);
        }
        gl_clear_viewport(r.batches.framebuffer_width, r.batches.framebuffer_height, c.x, c.y, c.z, c.w);
    }
    const GlEntryPoints& gl = *r.gl;
    r.dimming = r.batches.dim.has_value();
    r.blend = blend;
    setup_state(r, *data);
    gl.bind_buffer(GL_ARRAY_BUFFER, r.vertex_buffer);
    gl.buffer_data(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.batches.vertices.size() * sizeof(ClippedVertex)),
                   r.batches.vertices.data(), GL_STREAM_DRAW);
    // Reaches index_buffer through the vertex array that setup_state bound, so this upload must
    // stay after that call.
    gl.buffer_data(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(r.batches.indices.size() * sizeof(std::uint32_t)),
                   r.batches.indices.data(), GL_STREAM_DRAW);
    for (const DrawStep& step : r.batches.steps) {
        switch (step.kind) {
            case DrawStep::Kind::Triangles:
                if (step.nearest != r.nearest) use_nearest(r, step.nearest);
                // An undimmed step inside the dimmed part borrows the plain program and gives the
                // dimming one back afterwards. After DimEnd neither switch happens.
                if (step.undimmed && r.dimming) set_dim(r, false);
                gl.bind_texture(GL_TEXTURE_2D, static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(step.texture)));
                // With an index buffer bound, the last argument is a byte offset: first = 6 starts
                // at byte 24.
                gl.draw_elements(GL_TRIANGLES, static_cast<GLsizei>(step.count), GL_UNSIGNED_INT,
                                 reinterpret_cast<const void*>(std::size_t{step.first} * sizeof(std::uint32_t)));
                if (step.undimmed && r.dimming) set_dim(r, true);
                break;
            case DrawStep::Kind::Callback:
                // A callback's own shaders write no clip distances and
                // sample as their textures say.
                set_clipping(gl, false);
                if (r.nearest) use_nearest(r, false);
                step.command->UserCallback(step.list, step.command);
                break;
            case DrawStep::Kind::ResetState:
                // Restores blending, clipping, program and vertex array after a callback.
                // r.dimming keeps its value, so a reset after DimEnd does not bring the dimming
                // back.
                setup_state(r, *data);
                break;
            case DrawStep::Kind::DimEnd:
                r.dimming = false;
                set_dim(r, false);
                break;
        }
    }
    // Clip distances and a bound sampler would also affect other GL code on this context, so
    // neither is left on.
    set_clipping(gl, false);
    if (r.nearest) use_nearest(r, false);
    gl.bind_vertex_array(0);
    gl.use_program(0);
}

// The font atlas of the current context.
TexelGrid atlas_grid() {
    // GetIO needs a current context; without one the draw gets a default grid.
    if (ImGui::GetCurrentContext() == nullptr) return {};
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    return {atlas->TexID, atlas->TexWidth, atlas->TexHeight};
}

}  // namespace

void ui_renderer_draw(const ImDrawData* data, const ImVec4* clear, bool blend) {
    draw(data, clear, blend, atlas_grid());
}

void ui_renderer_draw_list(ImDrawList& list, ImVec2 origin, ImVec2 size, ImVec2 scale, const ImVec4* clear,
                           bool blend, const TexelGrid* grid) {
    // Wraps the single list as a complete frame. ImDrawData only points at this local array, which
    // lasts until draw returns.
    ImDrawList* lists[] = {&list};
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = list.VtxBuffer.Size;
    data.TotalIdxCount = list.IdxBuffer.Size;
    data.DisplayPos = origin;
    data.DisplaySize = size;
    data.FramebufferScale = scale;
    draw(&data, clear, blend, grid != nullptr ? *grid : atlas_grid());
}

void ui_renderer_shutdown() {
    Renderer& r = renderer();
    if (r.plain.id == 0 || r.gl == nullptr) return;
    const GlEntryPoints& gl = *r.gl;
    gl.delete_buffers(1, &r.vertex_buffer);
    gl.delete_buffers(1, &r.index_buffer);
    gl.delete_vertex_arrays(1, &r.vertex_array);
    gl.delete_samplers(1, &r.nearest_sampler);
    gl.delete_program(r.plain.id);
    if (r.dimming_program.id != 0) gl.delete_program(r.dimming_program.id);
    // Back to the initial values: with plain.id at 0, later draws return at once and
    // ui_renderer_build can start afresh.
    r = Renderer{};
}

}  // namespace varnwick
