// The floor under the program's start-up: an SDL window of the program's size
// with an OpenGL 3.3 core context that draws what any such program draws at
// least once: one triangle through a shader that samples a texture, blended
// (Mesa's software renderer compiles code for each such draw, and its
// compiler alone holds tens of megabytes), then shows the frame.
// startup_window.sh starts it in the same rounds as the program, so that what
// the host's X server, SDL and the OpenGL driver cost alone can be told apart
// from what is the program's own. Like the program it writes the wall-clock
// time (microseconds) of its first frame to the file in VARNWICK_FRAME_TRACE,
// then waits until it is told to quit.
#include <SDL.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {

// Uses the system clock because a steady clock's epoch is unspecified, which would make its values
// meaningless to another process reading the trace.
long long now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// SDL.h declares no OpenGL names, so the enum values used here are spelled out and must match the
// OpenGL standard.
constexpr unsigned kColorBufferBit = 0x00004000;
constexpr unsigned kVertexShader = 0x8B31;
constexpr unsigned kFragmentShader = 0x8B30;
constexpr unsigned kArrayBuffer = 0x8892;
constexpr unsigned kStaticDraw = 0x88E4;
constexpr unsigned kFloat = 0x1406;
constexpr unsigned kTriangles = 0x0004;
constexpr unsigned kTexture2d = 0x0DE1;
constexpr unsigned kRgba = 0x1908;
constexpr unsigned kRgba8 = 0x8058;
constexpr unsigned kUnsignedByte = 0x1401;
constexpr unsigned kMinFilter = 0x2801;
constexpr unsigned kLinear = 0x2601;
constexpr unsigned kBlend = 0x0BE2;
constexpr unsigned kSrcAlpha = 0x0302;
constexpr unsigned kOneMinusSrcAlpha = 0x0303;

// Corners arrive already in clip space, so no matrix has to be set. They double as texture
// coordinates, negative ones included, which is harmless while the texture has a single texel.
const char* const kVertexSource = R"(#version 330 core
layout (location = 0) in vec2 Position;
out vec2 Uv;
void main() { Uv = Position; gl_Position = vec4(Position, 0, 1); }
)";
// The sampler is never assigned and so keeps its initial value 0, the texture unit that is active
// by default and that draw_frame binds to.
const char* const kFragmentSource = R"(#version 330 core
uniform sampler2D Texture;
in vec2 Uv;
out vec4 Color;
void main() { Color = vec4(0.9, 0.9, 0.9, 1) * texture(Texture, Uv); }
)";

// Entry points filled in by load_all. Each signature must match the OpenGL one exactly, since load
// casts the address without a check and a mismatch would show only when called.
struct Gl {
    void (*ClearColor)(float, float, float, float);
    void (*Clear)(unsigned);
    unsigned (*CreateShader)(unsigned);
    void (*ShaderSource)(unsigned, int, const char* const*, const int*);
    void (*CompileShader)(unsigned);
    unsigned (*CreateProgram)();
    void (*AttachShader)(unsigned, unsigned);
    void (*LinkProgram)(unsigned);
    void (*UseProgram)(unsigned);
    void (*GenVertexArrays)(int, unsigned*);
    void (*BindVertexArray)(unsigned);
    void (*GenBuffers)(int, unsigned*);
    void (*BindBuffer)(unsigned, unsigned);
    void (*BufferData)(unsigned, std::ptrdiff_t, const void*, unsigned);
    void (*VertexAttribPointer)(unsigned, int, unsigned, unsigned char, int, const void*);
    void (*EnableVertexAttribArray)(unsigned);
    void (*GenTextures)(int, unsigned*);
    void (*BindTexture)(unsigned, unsigned);
    void (*TexParameteri)(unsigned, unsigned, int);
    void (*TexImage2D)(unsigned, int, int, int, int, int, unsigned, unsigned, const void*);
    void (*Enable)(unsigned);
    void (*BlendFunc)(unsigned, unsigned);
    void (*DrawArrays)(unsigned, int, int);
};

// F is deduced from the member passed in, so the cast follows the declaration in Gl.
template <typename F>
bool load(F& function, const char* name) {
    function = reinterpret_cast<F>(SDL_GL_GetProcAddress(name));
    return function != nullptr;
}

// Stops at the first name not found and leaves the later members as they were, so nothing in gl
// may be called after a false result.
bool load_all(Gl& gl) {
    return load(gl.ClearColor, "glClearColor") && load(gl.Clear, "glClear") &&
           load(gl.CreateShader, "glCreateShader") && load(gl.ShaderSource, "glShaderSource") &&
           load(gl.CompileShader, "glCompileShader") && load(gl.CreateProgram, "glCreateProgram") &&
           load(gl.AttachShader, "glAttachShader") && load(gl.LinkProgram, "glLinkProgram") &&
           load(gl.UseProgram, "glUseProgram") && load(gl.GenVertexArrays, "glGenVertexArrays") &&
           load(gl.BindVertexArray, "glBindVertexArray") && load(gl.GenBuffers, "glGenBuffers") &&
           load(gl.BindBuffer, "glBindBuffer") && load(gl.BufferData, "glBufferData") &&
           load(gl.VertexAttribPointer, "glVertexAttribPointer") &&
           load(gl.EnableVertexAttribArray, "glEnableVertexAttribArray") && load(gl.GenTextures, "glGenTextures") &&
           load(gl.BindTexture, "glBindTexture") && load(gl.TexParameteri, "glTexParameteri") &&
           load(gl.TexImage2D, "glTexImage2D") && load(gl.Enable, "glEnable") && load(gl.BlendFunc, "glBlendFunc") &&
           load(gl.DrawArrays, "glDrawArrays");
}

// Needs a current context and a fully loaded gl. It draws into the back buffer only, so the caller
// has to swap, and its objects live until the context is deleted.
void draw_frame(const Gl& gl) {
    const unsigned program = gl.CreateProgram();
    for (const auto& [kind, source] : {std::pair{kVertexShader, kVertexSource}, {kFragmentShader, kFragmentSource}}) {
        const unsigned shader = gl.CreateShader(kind);
        gl.ShaderSource(shader, 1, &source, nullptr);
        gl.CompileShader(shader);
        gl.AttachShader(program, shader);
    }
    gl.LinkProgram(program);
    gl.UseProgram(program);
    unsigned vao = 0, vbo = 0, texture = 0;
    // A core profile refuses to draw without a vertex array object, and it must be bound before
    // the attribute calls below, which record their layout in it.
    gl.GenVertexArrays(1, &vao);
    gl.BindVertexArray(vao);
    gl.GenBuffers(1, &vbo);
    gl.BindBuffer(kArrayBuffer, vbo);
    // Clip space spans 2 units each way, so a triangle 1 unit wide and high covers half of each
    // side: 700 by 430 in a 1400 by 860 drawable.
    const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, 0.0f, 0.5f};
    gl.BufferData(kArrayBuffer, sizeof corners, corners, kStaticDraw);
    // Two floats per corner, 8 bytes apart, so the 24 bytes make three corners. The null pointer
    // is an offset of 0 into the buffer bound above, which is why the binding comes first.
    gl.VertexAttribPointer(0, 2, kFloat, 0, 2 * sizeof(float), nullptr);
    gl.EnableVertexAttribArray(0);
    gl.GenTextures(1, &texture);
    gl.BindTexture(kTexture2d, texture);
    // The default minifying filter chooses among mipmaps; linear reads level 0 alone, the only
    // level uploaded.
    gl.TexParameteri(kTexture2d, kMinFilter, static_cast<int>(kLinear));
    const unsigned char white[] = {255, 255, 255, 255};
    // One white texel leaves the shader's colour unchanged wherever it is sampled.
    gl.TexImage2D(kTexture2d, 0, static_cast<int>(kRgba8), 1, 1, 0, kRgba, kUnsignedByte, white);
    gl.Enable(kBlend);
    // The source alpha is 1, so the result is 0.9 × 1 + 0.12 × 0 = 0.9 for red: blending is
    // switched on without altering the picture.
    gl.BlendFunc(kSrcAlpha, kOneMinusSrcAlpha);
    gl.ClearColor(0.12f, 0.12f, 0.14f, 1.0f);
    gl.Clear(kColorBufferBit);
    gl.DrawArrays(kTriangles, 0, 3);
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    // SDL reads these attributes when it creates the window and the context, so they must be set
    // before both. Depth and stencil ask for 0 bits because the flat triangle uses neither.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    SDL_Window* window = SDL_CreateWindow("bare window", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1400, 860,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // A failed window skips the context, so the one null check below covers both steps and
    // SDL_GetError still describes the one that failed.
    SDL_GLContext gl = window != nullptr ? SDL_GL_CreateContext(window) : nullptr;
    if (gl == nullptr) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_MakeCurrent(window, gl);
    SDL_GL_SetSwapInterval(1);
    Gl calls{};
    // The lookup comes after the context is current, as the addresses are only sure to hold for
    // that context.
    if (!load_all(calls)) {
        std::fprintf(stderr, "OpenGL 3.3 functions are missing\n");
        return 1;
    }
    draw_frame(calls);
    // With double buffering nothing is visible until this swap, so the trace is written after it.
    SDL_GL_SwapWindow(window);
    // When the variable is unset or is not an absolute path, no trace is written and the window
    // runs on as usual.
    if (const char* path = std::getenv("VARNWICK_FRAME_TRACE"); path != nullptr && path[0] == '/') {
        // Appending keeps the lines already in the file.
        if (std::FILE* file = std::fopen(path, "ae")) {
            // Read once, so the three columns of the line are equal.
            const long long shown = now_us();
            std::fprintf(file, "%lld %lld %lld\n", shown, shown, shown);
            // Closing flushes the line before the wait below, so it can be read while the window
            // is still open.
            std::fclose(file);
        }
    }
    SDL_Event e;
    // Sleeps between events instead of redrawing, so the idle window uses next to no CPU. An SDL
    // error also ends the loop.
    while (SDL_WaitEvent(&e) == 1) {
        // By default SDL turns SIGINT and SIGTERM into this event too, so a plain kill also
        // reaches the teardown below.
        if (e.type == SDL_QUIT) break;
    }
    // The context goes before the window it was made for, and both before SDL itself shuts down.
    SDL_GL_DeleteContext(gl);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
