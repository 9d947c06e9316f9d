/*
 * Looks up the OpenGL functions by name through SDL and keeps them in one table for the whole
 * process, and holds the shader helpers that work on that table. gl_entry_points() fills the table
 * at the first call that finds a current context. The helpers take the table by reference, so a
 * caller has to get it and check it for null first. Building a program runs from gl_attach_shader
 * for each shader, through the caller's own link, to gl_program_log if that fails.
 */
#include "app/gl_entry_points.hpp"

#include <algorithm>
#include <array>

namespace varnwick {
namespace {

// The cast takes its type from the slot, so the field's declaration alone decides the signature
// the function is called with. A name and a field that do not belong together would still compile.
template <typename F>
bool load_gl(F& slot, const char* name) {
    slot = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return slot != nullptr;
}

// The &= does not short-circuit, so the lookups go on after a missing name, and one miss makes the
// whole result false. A new entry point needs both its field in GlEntryPoints and a line here, or
// its pointer stays null.
bool load_entry_points(GlEntryPoints& g) {
    bool ok = true;
    ok &= load_gl(g.create_program, "glCreateProgram");
    ok &= load_gl(g.create_shader, "glCreateShader");
    ok &= load_gl(g.shader_source, "glShaderSource");
    ok &= load_gl(g.compile_shader, "glCompileShader");
    ok &= load_gl(g.get_shaderiv, "glGetShaderiv");
    ok &= load_gl(g.get_shader_info_log, "glGetShaderInfoLog");
    ok &= load_gl(g.attach_shader, "glAttachShader");
    ok &= load_gl(g.delete_shader, "glDeleteShader");
    ok &= load_gl(g.bind_attrib_location, "glBindAttribLocation");
    ok &= load_gl(g.link_program, "glLinkProgram");
    ok &= load_gl(g.get_programiv, "glGetProgramiv");
    ok &= load_gl(g.get_program_info_log, "glGetProgramInfoLog");
    ok &= load_gl(g.delete_program, "glDeleteProgram");
    ok &= load_gl(g.gen_buffers, "glGenBuffers");
    ok &= load_gl(g.delete_buffers, "glDeleteBuffers");
    ok &= load_gl(g.bind_buffer, "glBindBuffer");
    ok &= load_gl(g.buffer_data, "glBufferData");
    ok &= load_gl(g.gen_vertex_arrays, "glGenVertexArrays");
    ok &= load_gl(g.delete_vertex_arrays, "glDeleteVertexArrays");
    ok &= load_gl(g.bind_vertex_array, "glBindVertexArray");
    ok &= load_gl(g.get_uniform_location, "glGetUniformLocation");
    ok &= load_gl(g.use_program, "glUseProgram");
    ok &= load_gl(g.vertex_attrib_pointer, "glVertexAttribPointer");
    ok &= load_gl(g.enable_vertex_attrib_array, "glEnableVertexAttribArray");
    ok &= load_gl(g.disable_vertex_attrib_array, "glDisableVertexAttribArray");
    ok &= load_gl(g.active_texture, "glActiveTexture");
    ok &= load_gl(g.uniform1i, "glUniform1i");
    ok &= load_gl(g.uniform2f, "glUniform2f");
    ok &= load_gl(g.uniform3f, "glUniform3f");
    ok &= load_gl(g.uniform4f, "glUniform4f");
    ok &= load_gl(g.gen_framebuffers, "glGenFramebuffers");
    ok &= load_gl(g.delete_framebuffers, "glDeleteFramebuffers");
    ok &= load_gl(g.bind_framebuffer, "glBindFramebuffer");
    ok &= load_gl(g.gen_renderbuffers, "glGenRenderbuffers");
    ok &= load_gl(g.delete_renderbuffers, "glDeleteRenderbuffers");
    ok &= load_gl(g.bind_renderbuffer, "glBindRenderbuffer");
    ok &= load_gl(g.renderbuffer_storage, "glRenderbufferStorage");
    ok &= load_gl(g.framebuffer_renderbuffer, "glFramebufferRenderbuffer");
    ok &= load_gl(g.framebuffer_texture_2d, "glFramebufferTexture2D");
    ok &= load_gl(g.check_framebuffer_status, "glCheckFramebufferStatus");
    ok &= load_gl(g.uniform_matrix4fv, "glUniformMatrix4fv");
    ok &= load_gl(g.blend_equation, "glBlendEquation");
    ok &= load_gl(g.blend_func_separate, "glBlendFuncSeparate");
    ok &= load_gl(g.gen_samplers, "glGenSamplers");
    ok &= load_gl(g.delete_samplers, "glDeleteSamplers");
    ok &= load_gl(g.bind_sampler, "glBindSampler");
    ok &= load_gl(g.sampler_parameteri, "glSamplerParameteri");
    ok &= load_gl(g.draw_elements, "glDrawElements");
    ok &= load_gl(g.bind_texture, "glBindTexture");
    ok &= load_gl(g.gen_textures, "glGenTextures");
    ok &= load_gl(g.delete_textures, "glDeleteTextures");
    ok &= load_gl(g.tex_parameteri, "glTexParameteri");
    ok &= load_gl(g.tex_image_2d, "glTexImage2D");
    ok &= load_gl(g.tex_sub_image_2d, "glTexSubImage2D");
    ok &= load_gl(g.clear_color, "glClearColor");
    ok &= load_gl(g.clear, "glClear");
    ok &= load_gl(g.draw_arrays, "glDrawArrays");
    ok &= load_gl(g.get_integerv, "glGetIntegerv");
    ok &= load_gl(g.is_enabled, "glIsEnabled");
    ok &= load_gl(g.enable, "glEnable");
    ok &= load_gl(g.disable, "glDisable");
    ok &= load_gl(g.viewport, "glViewport");
    ok &= load_gl(g.scissor, "glScissor");
    ok &= load_gl(g.read_pixels, "glReadPixels");
    ok &= load_gl(g.pixel_storei, "glPixelStorei");
    // Left out of the result because the function is optional; gl_release_shader_compiler checks
    // the pointer before the call.
    load_gl(g.release_shader_compiler, "glReleaseShaderCompiler");
    return ok;
}

// The length GL reports includes the closing null, and is 0 when there is no log. The buffer is at
// least one byte so that the null always fits, then is cut at the first null: a reported 12 gives
// 11 characters, a 0 gives an empty string.
std::string shader_log(const GlEntryPoints& gl, GLuint shader) {
    GLint length = 0;
    gl.get_shaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.get_shader_info_log(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(std::char_traits<char>::length(log.c_str()));
    return log;
}

}  // namespace

const GlEntryPoints* gl_entry_points() {
    // Has to come before the statics. They are set up once only, so a lookup made without a
    // context could fix a failure for the rest of the run, whereas returning here lets a later
    // call try again.
    if (SDL_GL_GetCurrentContext() == nullptr) return nullptr;
    static GlEntryPoints gl;
    // Runs once, and C++ makes other threads wait for it. If a required name is missing, each
    // later call returns null as well.
    static const bool loaded = load_entry_points(gl);
    return loaded ? &gl : nullptr;
}

void gl_release_shader_compiler(const GlEntryPoints& gl) {
    if (gl.release_shader_compiler != nullptr) gl.release_shader_compiler();
}

// Sizes and trims its buffer as shader_log does, but asks the program instead of the shader.
std::string gl_program_log(const GlEntryPoints& gl, GLuint program) {
    GLint length = 0;
    gl.get_programiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    gl.get_program_info_log(program, static_cast<GLsizei>(log.size()), nullptr, log.data());
    log.resize(std::char_traits<char>::length(log.c_str()));
    return log;
}

// An empty optional means success. On failure the text is never empty, since a fixed message
// stands in when the driver gives no log, and the program is left without this shader.
std::optional<std::string> gl_attach_shader(const GlEntryPoints& gl, GLuint program, GLenum kind,
                                            std::string_view header, std::string_view source) {
    const GLuint shader = gl.create_shader(kind);
    if (shader == 0) return std::string("Unable to create Shader object");
    const std::array<const GLchar*, 2> texts = {header.data(), source.data()};
    // The lengths are passed because a string_view need not end in a null. GL joins the two texts
    // in order, so the header comes ahead of the source.
    const std::array<GLint, 2> lengths = {static_cast<GLint>(header.size()), static_cast<GLint>(source.size())};
    gl.shader_source(shader, 2, texts.data(), lengths.data());
    gl.compile_shader(shader);
    GLint compiled = 0;
    gl.get_shaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled == 0) {
        // The log has to be read before the shader is deleted, as it goes with it.
        std::string log = shader_log(gl, shader);
        gl.delete_shader(shader);
        return log.empty() ? std::string("Shader compile failed") : log;
    }
    gl.attach_shader(program, shader);
    // An attached shader is only marked for deletion here; GL keeps it until it is detached or the
    // program is deleted, so nobody has to keep its name.
    gl.delete_shader(shader);
    return std::nullopt;
}

}  // namespace varnwick
