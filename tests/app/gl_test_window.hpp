#pragma once
// A hidden OpenGL 3.3 window on a private X server, with a toolkit context
// and the program's renderer, for tests that draw for real on the software
// renderer and read the pixels back.
#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/gl_calls.hpp"
#include "app/gl_entry_points.hpp"
#include "app/ui_renderer.hpp"
#include "infra/clipboard_x11_display.hpp"
#include "support/scratch.hpp"

namespace varnwick {

class GlWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (server_.display().empty()) GTEST_SKIP() << "no X server (Xvfb) can be started";
        const char* old = std::getenv("DISPLAY");
        if (old) saved_display_ = old;
        setenv("DISPLAY", server_.display().c_str(), 1);
        // A bus address where none listens: the toolkit would otherwise reach
        // the user's session bus or start one for the display.
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_bus_ = bus;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (bus_folder_ / "no-bus")).c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        window_ = SDL_CreateWindow("gl test", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
        imgui_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ASSERT_TRUE(ui_renderer_init());
        gl_ = gl_entry_points();
        ASSERT_NE(gl_, nullptr);
    }

    void TearDown() override {
        if (imgui_) {
            ui_renderer_shutdown();
            ImGui::DestroyContext(imgui_);
        }
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
        if (!saved_bus_.empty()) {
            setenv("DBUS_SESSION_BUS_ADDRESS", saved_bus_.c_str(), 1);
        } else {
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        if (!saved_display_.empty()) {
            setenv("DISPLAY", saved_display_.c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

    // Runs `frames` toolkit frames of `width` × `height`, `draw` filling each,
    // and renders each with the program's renderer into an offscreen picture
    // cleared to magenta; `after_draw`, when given, runs after each frame's
    // drawing. The last frame's pixels, RGBA in top-down rows.
    std::vector<std::uint8_t> render_offscreen(int width, int height, const std::function<void()>& draw,
                                               int frames = 1, const std::function<void()>& after_draw = {}) {
        const GlEntryPoints& gl = *gl_;
        GLuint framebuffer = 0, colour = 0;
        gl.gen_framebuffers(1, &framebuffer);
        gl.gen_renderbuffers(1, &colour);
        gl.bind_renderbuffer(GL_RENDERBUFFER, colour);
        gl.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer);
        gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        for (int frame = 0; frame < frames; ++frame) {
            ImGuiIO& io = ImGui::GetIO();
            io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
            io.DisplayFramebufferScale = ImVec2(1, 1);
            ensure_font_texture();
            ImGui::NewFrame();
            draw();
            ImGui::Render();
            gl.disable(GL_SCISSOR_TEST);
            gl_clear_viewport(width, height, 1, 0, 1, 1);
            ui_renderer_draw(ImGui::GetDrawData());
            if (after_draw) after_draw();
        }
        std::vector<std::uint8_t> bottom_up(static_cast<std::size_t>(width) * height * 4);
        gl.pixel_storei(GL_PACK_ALIGNMENT, 1);
        gl.read_pixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
        gl.delete_framebuffers(1, &framebuffer);
        gl.delete_renderbuffers(1, &colour);
        std::vector<std::uint8_t> rows(bottom_up.size());
        const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            std::copy_n(&bottom_up[static_cast<std::size_t>(height - 1 - y) * row_bytes], row_bytes,
                        &rows[static_cast<std::size_t>(y) * row_bytes]);
        }
        return rows;
    }

    // The toolkit's default font and its texture, made before the first
    // frame as the program's window does.
    void ensure_font_texture() {
        ImGuiIO& io = ImGui::GetIO();
        if (io.Fonts->IsBuilt()) return;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        const unsigned name = gl_texture_upload(pixels, static_cast<unsigned>(width), static_cast<unsigned>(height));
        io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name)));
    }

    const GlEntryPoints* gl_ = nullptr;

private:

    PrivateXServer server_;
    test::TempFolder bus_folder_{"gl-test-bus"};
    std::string saved_display_;
    std::string saved_bus_;
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    ImGuiContext* imgui_ = nullptr;
};

}  // namespace varnwick
