// The window's frames while a C64 Ultimate answers slowly: the simulator holds
// every reply for 3 s while the C64 Ultimate dialog opens and reads the
// device's status (four requests, 12 s), drawing its waiting line. Goal: no frame over 50 ms; the longest frame is reported as
// "max_frame_ms" and a longer one fails the run.
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "headless_ui.hpp"
#include "infra/ultimate/http_drive_access.hpp"
#include "scratch_folder.hpp"
#include "support/ultimate_simulator.hpp"

namespace {

using namespace varnwick;
using bench::NullWindow;

void BM_FramesWhileTheDeviceIsLate(benchmark::State& state) {
    const bench::ScratchFolder scratch;
    // Both variables are set before the app is created, so settings looked up through them land in
    // the scratch folder.
    const std::string& home = scratch.root();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    auto sim = test::UltimateSimulator::start(home);
    if (!sim) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // A null name keeps ImGui from loading or saving a layout file between runs.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1400, 860);
    io.DeltaTime = 1.0f / 60.0f;
    double longest_ms = 0;
    {
        AppInit init;
        init.query_drive = [](const std::string&) { return DriveInfo{}; };
        init.drive_sources.drive_roots = [] { return std::vector<std::string>{}; };
        init.drive_sources.device_roots = [] { return std::vector<std::string>{}; };
        init.drive_sources.wait = [](std::chrono::milliseconds d) {
            std::this_thread::sleep_for(d);
            return true;
        };
        auto app = app_new(std::move(init));
        app->job_starter.reset();
        auto client = ultimate_client_new(sim->host(), sim->port(), "");
        const RemoteServer server{"anonymous", "127.0.0.1", 2121, RemoteProtocol::Ftp};
        ultimate_device_connected(*app, server, "Bench U64", *client, sim->port());
        // Added after the device is registered, so the delay does not hold up the setup; 1000
        // repeats far outlast the few requests made here.
        sim->add_fault({{"path", "/v1/"}, {"kind", "delay_head"}, {"seconds", 3}, {"times", 1000}});
        unsigned char* pixels;
        int w, h;
        // No renderer backend builds the font atlas, so it is built here before the first
        // NewFrame; the returned pixels go unused.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        NullWindow window;
        FrameInfo frame;
        frame.width = 1400;
        frame.height = 860;
        for (auto _ : state) {
            app->pending_commands.push_back(Command::ultimate_dialog(std::nullopt));
            // Four replies held 3 s each take 12 s, so 8 s of frames span the first two replies
            // and end while the status is still being read.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
            while (std::chrono::steady_clock::now() < end) {
                const auto began = std::chrono::steady_clock::now();
                ImGui::NewFrame();
                app_update(*app, window, frame);
                ImGui::Render();
                // Taken before the sleep below, so the pause between frames does not count.
                const double ms =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
                longest_ms = std::max(longest_ms, ms);
                // The window's clock moves by the same fixed step as DeltaTime, whatever the frame
                // really took.
                window.clock += 1.0 / 60.0;
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        }
        // The app is declared before the client and the window, so without this reset it would be
        // destroyed after them. The enclosing scope then ends before the ImGui context goes.
        app.reset();
    }
    ImGui::DestroyContext(ctx);
    state.counters["max_frame_ms"] = longest_ms;
    // Exactly 50 ms still passes, and the counter is set first.
    if (longest_ms > 50.0) state.SkipWithError("a frame took longer than 50 ms while the device was late");
}
// An iteration lasts about 8 s by construction, so its time says little; the longest frame is the
// result.
BENCHMARK(BM_FramesWhileTheDeviceIsLate)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
