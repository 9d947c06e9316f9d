// Assembling the C64 Ultimate's picture stream: every datagram checked and
// copied into place, and each complete picture turned into RGB, as the
// receiver thread does. The device sends 68 datagrams a picture at 50.12
// pictures a second (3408 a second); the goal is at least 20 times that
// (68,160 datagrams a second) on one core, so that a slow moment never costs
// pictures. "vs_pal_rate" is the measured rate over the device's. The
// loopback case adds the sockets and the receiver thread (and the sender's
// own system calls, on the same machine).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "app/language.hpp"
#include "infra/live/video_assembly.hpp"
#include "infra/live/video_frame.hpp"
#include "infra/live/video_receiver.hpp"

using namespace varnwick;

namespace {

constexpr double kPalDatagramsPerSecond = 68 * 50.12;

// Two seconds of datagrams (100 pictures), in the order the device sends
// them, with frame numbers that go on counting.
std::vector<std::vector<std::uint8_t>> pal_datagrams(std::size_t pictures, std::size_t first_frame) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t p = 0; p < pictures; ++p) {
        for (std::size_t c = 0; c < 68; ++c) {
            std::vector<std::uint8_t> d(kVideoPacketSize, 0);
            const auto frame = static_cast<std::uint16_t>(first_frame + p);
            const auto word = static_cast<std::uint16_t>(c * 4 | (c == 67 ? 0x8000 : 0));
            const std::uint8_t head[12] = {0, 0, static_cast<std::uint8_t>(frame), static_cast<std::uint8_t>(frame >> 8),
                                           static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                           0x80, 0x01, 0x04, 0x04, 0x00, 0x00};
            std::memcpy(d.data(), head, sizeof head);
            for (std::size_t i = 12; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i * 7 + p);
            out.push_back(std::move(d));
        }
    }
    return out;
}

void BM_LiveVideoAssemblePal(benchmark::State& state) {
    VideoAssembly assembly;
    std::size_t frame = 0;
    std::size_t datagrams = 0;
    auto batch = pal_datagrams(100, frame);
    for (auto _ : state) {
        for (const auto& d : batch) {
            const std::size_t lines = assembly.add(d);
            if (lines != 0) {
                VideoFrame f = video_frame_to_rgb(assembly.packed(lines));
                benchmark::DoNotOptimize(f.pixels.data());
            }
        }
        datagrams += batch.size();
        state.PauseTiming();
        frame += 100;
        batch = pal_datagrams(100, frame);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(datagrams));
    state.counters["vs_pal_rate"] = benchmark::Counter(static_cast<double>(datagrams) / kPalDatagramsPerSecond,
                                                       benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LiveVideoAssemblePal)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The whole receive path over loopback: the real receiver thread takes each
// datagram from its socket, assembles it and publishes the picture; the
// bench sends one picture at a time (a burst larger than the socket buffer
// would only measure losses) and waits until it is published.
void BM_LiveVideoReceiverLoopback(benchmark::State& state) {
    auto started = video_receiver_start("127.0.0.1", RepaintNotifier(), false);
    if (!started) {
        state.SkipWithError(word(Language::English, started.error()).c_str());
        return;
    }
    VideoReceiver& receiver = **started;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(receiver.announced_port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::size_t frame = 0;
    std::size_t datagrams = 0;
    std::size_t lost = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto picture = pal_datagrams(1, frame++);
        state.ResumeTiming();
        for (const auto& d : picture)
            ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        for (;;) {
            auto taken = receiver.take_frame();
            if (taken.ok() && taken->has_value()) break;
            if (std::chrono::steady_clock::now() > give_up) {
                ++lost;
                break;
            }
        }
        datagrams += picture.size();
    }
    ::close(fd);
    state.SetItemsProcessed(static_cast<std::int64_t>(datagrams));
    state.counters["vs_pal_rate"] = benchmark::Counter(static_cast<double>(datagrams) / kPalDatagramsPerSecond,
                                                       benchmark::Counter::kIsRate);
    state.counters["lost_pictures"] = static_cast<double>(lost);
}
BENCHMARK(BM_LiveVideoReceiverLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
