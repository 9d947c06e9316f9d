// The recording side of the live view. The encoder runs beside the live
// picture, its sound and the window on an ordinary machine: one second of a
// PAL stream (50 pictures, 250 sound blocks) must cost it less than a tenth
// of one core ("core_share_pct" below 10). The receivers push every picture
// and sound block into the replay buffer while holding their own locks: a
// sound push should cost well under a microsecond, a picture push little
// more than copying its 52 KB.
#include <benchmark/benchmark.h>
#include <time.h>

#include <memory>

#include "infra/live_record/live_record_tools.hpp"
#include "infra/live_record/mp4_encoder.hpp"
#include "infra/live_record/replay_buffer.hpp"
#include "scratch_folder.hpp"

using namespace varnwick;
using namespace varnwick::live_record_test;

namespace {

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Ten seconds of a C64 screen whose characters change every second and
// whose picture number changes every picture, with a tone.
void BM_RecordingEncoderCoreSharePal(benchmark::State& state) {
    bench::ScratchFolder folder;
    // Items are made before the clock runs: making them is the receivers' work.
    std::vector<RecordingItem> pictures, blocks;
    for (int i = 0; i < 100; ++i) pictures.push_back({{}, c64_picture(272, static_cast<std::uint64_t>(i))});
    for (int i = 0; i < 250; ++i) {
        blocks.push_back({{}, RecordingSound{tone_block(static_cast<std::uint64_t>(i)), 0}});
    }
    const int content_seconds = 10;
    double cpu = 0;
    int run = 0;
    for (auto _ : state) {
        auto start = LiveClock::now();
        auto writer =
            Mp4Writer::open(folder.root() + "/run" + std::to_string(run++) + ".mp4", 384, 272, kPalAudioRate, start);
        if (!writer) bench::fail(writer.error());
        double before = process_cpu_seconds();
        std::uint64_t block = 0;
        for (int p = 0; p < 50 * content_seconds; ++p) {
            auto& picture = pictures[static_cast<std::size_t>(p) % pictures.size()];
            picture.timestamp = start + std::chrono::microseconds(p * 19952);
            if (!(*writer)->write(picture)) bench::fail("picture refused");
            for (; block * 4001 < static_cast<std::uint64_t>(p + 1) * 19952; ++block) {
                auto& item = blocks[block % blocks.size()];
                item.timestamp = start + std::chrono::microseconds(block * 4001);
                std::get<RecordingSound>(item.payload).sequence = static_cast<std::uint16_t>(block);
                if (!(*writer)->write(item)) bench::fail("sound refused");
            }
        }
        if (!(*writer)->finish()) bench::fail("finish failed");
        cpu += process_cpu_seconds() - before;
    }
    state.counters["core_share_pct"] = 100.0 * cpu / (content_seconds * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RecordingEncoderCoreSharePal)->Unit(benchmark::kMillisecond)->Iterations(3)->MeasureProcessCPUTime();

// The buffer's clock steps one picture or one block per push, as the stream
// does, so the timed pushes run in the steady state: the buffer full with 30
// seconds, every push also trimming the oldest entry.
LiveClock::time_point g_bench_replay_now{};
LiveClock::duration g_bench_replay_step{};
LiveClock::time_point bench_replay_clock() { return g_bench_replay_now += g_bench_replay_step; }

void BM_ReplayPushPicture(benchmark::State& state) {
    ReplayBuffer buffer;
    g_bench_replay_step = std::chrono::microseconds(19952);
    buffer.set_clock(&bench_replay_clock);
    auto packed = c64_packed_picture(272, 1);
    for (int i = 0; i < 2 * 30 * 50; ++i) replay_push_video(buffer, packed);
    for (auto _ : state) replay_push_video(buffer, packed);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReplayPushPicture);

void BM_ReplayPushSound(benchmark::State& state) {
    ReplayBuffer buffer;
    g_bench_replay_step = std::chrono::microseconds(4001);
    buffer.set_clock(&bench_replay_clock);
    replay_push_video(buffer, c64_packed_picture(272, 1));
    auto block = tone_block(1);
    std::uint16_t sequence = 0;
    for (int i = 0; i < 2 * 30 * 250; ++i) replay_push_audio(buffer, block, sequence++);
    for (auto _ : state) replay_push_audio(buffer, block, sequence++);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ReplayPushSound);

}  // namespace
