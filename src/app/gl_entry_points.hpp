#pragma once
#include <SDL.h>
#include <SDL_opengl.h>

#include <optional>
#include <string>
#include <string_view>

namespace varnwick {

// The OpenGL 3.3 entry points the program calls: the window's renderer, the
// textures of the font atlas, icons and pictures, and the live picture. Loaded once: GL entry points do not change with the context on this
// platform.
struct GlEntryPoints {
    PFNGLCREATEPROGRAMPROC create_program = nullptr;
    PFNGLCREATESHADERPROC create_shader = nullptr;
    PFNGLSHADERSOURCEPROC shader_source = nullptr;
    PFNGLCOMPILESHADERPROC compile_shader = nullptr;
    PFNGLGETSHADERIVPROC get_shaderiv = nullptr;
    PFNGLGETSHADERINFOLOGPROC get_shader_info_log = nullptr;
    PFNGLATTACHSHADERPROC attach_shader = nullptr;
    PFNGLDELETESHADERPROC delete_shader = nullptr;
    PFNGLBINDATTRIBLOCATIONPROC bind_attrib_location = nullptr;
    PFNGLLINKPROGRAMPROC link_program = nullptr;
    PFNGLGETPROGRAMIVPROC get_programiv = nullptr;
    PFNGLGETPROGRAMINFOLOGPROC get_program_info_log = nullptr;
    PFNGLDELETEPROGRAMPROC delete_program = nullptr;
    // Optional in OpenGL 3.3 (null when missing).
    PFNGLRELEASESHADERCOMPILERPROC release_shader_compiler = nullptr;
    PFNGLGENBUFFERSPROC gen_buffers = nullptr;
    PFNGLDELETEBUFFERSPROC delete_buffers = nullptr;
    PFNGLBINDBUFFERPROC bind_buffer = nullptr;
    PFNGLBUFFERDATAPROC buffer_data = nullptr;
    PFNGLGENVERTEXARRAYSPROC gen_vertex_arrays = nullptr;
    PFNGLDELETEVERTEXARRAYSPROC delete_vertex_arrays = nullptr;
    PFNGLBINDVERTEXARRAYPROC bind_vertex_array = nullptr;
    PFNGLGETUNIFORMLOCATIONPROC get_uniform_location = nullptr;
    PFNGLUSEPROGRAMPROC use_program = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC vertex_attrib_pointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enable_vertex_attrib_array = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC disable_vertex_attrib_array = nullptr;
    PFNGLACTIVETEXTUREPROC active_texture = nullptr;
    PFNGLUNIFORM1IPROC uniform1i = nullptr;
    PFNGLUNIFORM2FPROC uniform2f = nullptr;
    PFNGLUNIFORM3FPROC uniform3f = nullptr;
    PFNGLUNIFORM4FPROC uniform4f = nullptr;
    PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
    PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
    PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
    PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
    PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
    PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC framebuffer_texture_2d = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
    PFNGLUNIFORMMATRIX4FVPROC uniform_matrix4fv = nullptr;
    PFNGLBLENDEQUATIONPROC blend_equation = nullptr;
    PFNGLBLENDFUNCSEPARATEPROC blend_func_separate = nullptr;
    PFNGLGENSAMPLERSPROC gen_samplers = nullptr;
    PFNGLDELETESAMPLERSPROC delete_samplers = nullptr;
    PFNGLBINDSAMPLERPROC bind_sampler = nullptr;
    PFNGLSAMPLERPARAMETERIPROC sampler_parameteri = nullptr;
    void(APIENTRY* draw_elements)(GLenum, GLsizei, GLenum, const void*) = nullptr;
    void(APIENTRY* bind_texture)(GLenum, GLuint) = nullptr;
    void(APIENTRY* gen_textures)(GLsizei, GLuint*) = nullptr;
    void(APIENTRY* delete_textures)(GLsizei, const GLuint*) = nullptr;
    void(APIENTRY* tex_parameteri)(GLenum, GLenum, GLint) = nullptr;
    void(APIENTRY* tex_image_2d)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void(APIENTRY* tex_sub_image_2d)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*) = nullptr;
    void(APIENTRY* clear_color)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* clear)(GLbitfield) = nullptr;
    void(APIENTRY* draw_arrays)(GLenum, GLint, GLsizei) = nullptr;
    void(APIENTRY* get_integerv)(GLenum, GLint*) = nullptr;
    GLboolean(APIENTRY* is_enabled)(GLenum) = nullptr;
    void(APIENTRY* enable)(GLenum) = nullptr;
    void(APIENTRY* disable)(GLenum) = nullptr;
    void(APIENTRY* viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* scissor)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* read_pixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void(APIENTRY* pixel_storei)(GLenum, GLint) = nullptr;
};

// The calls, or null without a current context or when one is missing.
const GlEntryPoints* gl_entry_points();

// Compiles the shader of `kind` from `header` and `source` and attaches it
// to `program`; the driver's log when it does not compile.
std::optional<std::string> gl_attach_shader(const GlEntryPoints& gl, GLuint program, GLenum kind,
                                            std::string_view header, std::string_view source);

// Tells the driver that no shader is to be compiled for a while, once a
// program is linked. Mesa keeps what its compiler built for the first
// shader (the built-in functions of the language, some 6 MB) until told;
// a later compile builds it again (some 3 ms with a software renderer).
void gl_release_shader_compiler(const GlEntryPoints& gl);

// The driver's log of a program that did not link.
std::string gl_program_log(const GlEntryPoints& gl, GLuint program);

}  // namespace varnwick
