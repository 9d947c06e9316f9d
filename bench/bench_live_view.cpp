// One frame of the live view at 50 frames a second, drawn headless: a new
// 384 × 272 C64 picture taken from the source, the monitor frame's layout,
// the 71 key caps of the pictured keyboard with their legends, the status
// bar. The goal: the program's own work per frame well under 2 ms, so a
// 50 fps stream leaves the interface thread free (the GPU upload is not
// counted: headless there is none). Argument: with the monitor frame and
// keyboard (1) or the picture alone (0).
#include <imgui.h>

#include <benchmark/benchmark.h>

#include "app/live/live_screen.hpp"
#include "headless_ui.hpp"

namespace {

using namespace varnwick;

class BenchPictureSource : public LivePictureSource {
public:
    LiveStreamPhase phase() const override { return LiveStreamPhase::Running; }
    std::string failure() const override { return {}; }
    std::optional<LiveVideoFrame> take_frame() override {
        frame_.rgb[0] = static_cast<std::uint8_t>(++count_);  // a different picture each time
        return frame_;
    }

private:
    LiveVideoFrame frame_{384, 272, std::vector<std::uint8_t>(384 * 272 * 3, 0x4A)};
    unsigned count_ = 0;
};

void BM_LiveViewFrame(benchmark::State& state) {
    bench::HeadlessUi ui;
    const auto start = LiveClock::now();
    LivePicture picture;
    picture.monitor_frame = static_cast<std::uint8_t>(state.range(0));
    auto screen = live_screen_new(std::make_unique<BenchPictureSource>(), {}, picture, start);
    int frame = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("live", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
        const auto outcome =
            live_screen_show(*screen, {.now = start + std::chrono::milliseconds(20 * ++frame), .focused = true, .device_idle = true});
        benchmark::DoNotOptimize(outcome);
        ImGui::End();
        ImGui::Render();
    }
    live_screen_shutdown(*screen);
}
BENCHMARK(BM_LiveViewFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
