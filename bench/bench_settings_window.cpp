// One frame of the main window with the settings window open on each of its
// pages, against the same frame with no window: the difference is what the
// window costs (goal: under 1 ms), and an idle window changes nothing, so
// no frame of it writes the settings file. The columns dialog that the
// settings window opens is measured the same way.
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "app/columns/columns_dialog.hpp"
#include "app/settings/settings_window.hpp"
#include "headless_ui.hpp"
#include "scratch_folder.hpp"

namespace {

using namespace varnwick;

// Section 0 … 4, 5 for the columns dialog of the left pane, or −1 for no
// window.
void BM_FrameWithSettingsPage(benchmark::State& state) {
    const bench::ScratchFolder scratch;
    const std::string& home = scratch.root();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1400, 860);
    io.DeltaTime = 1.0f / 60.0f;
    {
        AppInit init;
        Settings settings;
        settings.session_tabs_left = {SessionTab{home}};
        settings.session_tabs_right = {SessionTab{home}};
        init.settings = settings;
        init.query_drive = [](const std::string&) { return DriveInfo{}; };
        init.drive_sources.drive_roots = [] { return std::vector<std::string>{}; };
        init.drive_sources.device_roots = [] { return std::vector<std::string>{}; };
        init.drive_sources.wait = [](std::chrono::milliseconds d) {
            std::this_thread::sleep_for(d);
            return true;
        };
        auto app = app_new(std::move(init));
        app->job_starter.reset();
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        bench::NullWindow window;
        FrameInfo frame;
        frame.width = 1400;
        frame.height = 860;
        const auto section = state.range(0);
        if (section == 5)
            open_columns_dialog(*app, 0, true);
        else if (section >= 0)
            open_settings_dialog(*app, static_cast<SettingsSection>(section));
        for (auto _ : state) {
            ImGui::NewFrame();
            app_update(*app, window, frame);
            ImGui::Render();
            window.clock += 1.0 / 60.0;
        }
        if (app->settings_save_waiting) state.SkipWithError("an idle window changed the settings");
    }
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_FrameWithSettingsPage)->DenseRange(-1, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
