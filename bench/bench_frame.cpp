// One frame of the main window with two panes of 10,000 entries each, drawn
// headless (a toolkit context with a built font atlas). The goal: well under
// 16 ms per frame, so that scrolling and typing never stutter.
#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "domain/file_entry.hpp"
#include "headless_ui.hpp"
#include "scratch_folder.hpp"

namespace {

using namespace varnwick;

using bench::NullWindow;

// Replaces whatever the tab held with `count` made-up files. `visible` gets the positions 0 to
// count - 1, so row i shows entry i, and both lists must stay the same length. The cursor starts
// halfway, at 5,000 for 10,000 entries.
void fill_panel(Panel& tab, int count) {
    std::vector<FileEntry> entries;
    tab.visible.clear();
    for (int i = 0; i < count; ++i) {
        EntryInfo info;
        info.size = static_cast<std::uint64_t>(i) * 1024;
        std::string name = "file-" + std::to_string(i) + ".txt";
        entries.push_back(entry_from_info(name, name, "/bench/" + name, info));
        tab.visible.push_back(static_cast<std::size_t>(i));
    }
    tab.entries = EntryList(std::move(entries));
    tab.cursor = static_cast<std::size_t>(count / 2);
    tab.scroll_to_cursor = true;
}

void BM_FrameTwoPanesOf10000(benchmark::State& state) {
    // Nothing of the user's is read or written.
    const bench::ScratchFolder scratch;
    const std::string& home = scratch.root();
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);

    ImGuiContext* ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file name the toolkit neither loads nor saves window settings on disk.
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1400, 860);
    io.DeltaTime = 1.0f / 60.0f;
    {
        // The inner block ends the application's life before the context it draws with is
        // destroyed below.
        AppInit init;
        Settings settings;
        settings.dual = true;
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
        for (auto& pane : app->panes)
            for (auto& tab : pane.tabs) {
                // The tab's own listing is dealt with before the filling, because fill_panel has
                // to have the last word on the entries.
                panel_take_listing(tab, std::chrono::milliseconds(3000));
                tab.listing.reset();
                fill_panel(tab, 10'000);
            }
        unsigned char* pixels;
        int w, h;
        // Asking for the pixels is what builds the font atlas, which NewFrame needs here; the
        // pixels themselves are not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        NullWindow window;
        FrameInfo frame;
        frame.width = 1400;
        frame.height = 860;
        for (auto _ : state) {
            ImGui::NewFrame();
            app_update(*app, window, frame);
            ImGui::Render();
            // Advances the window's clock by the same sixtieth of a second as DeltaTime.
            window.clock += 1.0 / 60.0;
            // Moves the cursor in each pane's current tab, so successive frames differ. The
            // modulus must match the count given to fill_panel: 9,998 wraps to 5, which keeps the
            // cursor on an existing row.
            for (auto& pane : app->panes)
                pane.tabs[pane.current].cursor = (pane.tabs[pane.current].cursor + 7) % 10'000;
        }
    }
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_FrameTwoPanesOf10000)->Unit(benchmark::kMillisecond);

}  // namespace
