#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "infra/live/live_stream_reference.hpp"
#include "infra/live/video_receiver.hpp"
#include "infra/ultimate/ultimate_client.hpp"
#include "infra/ultimate/ultimate_requests.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace std::chrono_literals;
using varnwick::test::live_reference_frame_number;
using varnwick::test::live_reference_packed;
using varnwick::test::UltimateSimulator;

namespace {

struct StreamFaultCase {
    const char* name;
    const char* knobs;  // the simulator's stream knobs
    bool multicast;
    std::chrono::seconds length;
    std::size_t lines;
};

class VideoStreamFromSimulator : public ::testing::TestWithParam<StreamFaultCase> {};

// Every picture that comes out equals the simulator's reference for its
// frame number pixel for pixel (none torn, none from a stranger), pictures
// come out in order and none twice, and most of them make it.
TEST_P(VideoStreamFromSimulator, EveryPictureEqualsTheReference) {
    const auto& c = GetParam();
    test::TempFolder storage("live-video");
    auto sim = UltimateSimulator::start(storage.path());
    ASSERT_TRUE(sim);
    sim->set_stream_knobs(nlohmann::json::parse(c.knobs));
    auto client = ultimate_client_new(sim->host(), sim->port(), "");
    ASSERT_TRUE(client.ok());
    auto started = video_receiver_start("127.0.0.1", RepaintNotifier(), c.multicast);
    ASSERT_TRUE(started.ok()) << started.error();
    VideoReceiver& r = **started;
    EXPECT_EQ(stream_address_is_multicast(r.announced_address()), c.multicast);
    auto start = ultimate_stream_control(**client, "video",
                                         stream_address_text(r.announced_address()) + ":" +
                                             std::to_string(r.announced_port()));
    ASSERT_TRUE(start.ok()) << start.error().message;

    std::size_t pictures = 0;
    std::optional<std::uint16_t> previous;
    const auto end = std::chrono::steady_clock::now() + c.length;
    while (std::chrono::steady_clock::now() < end) {
        auto taken = r.take_frame();
        ASSERT_TRUE(taken.ok()) << taken.error();
        if (!*taken) {
            std::this_thread::sleep_for(3ms);
            continue;
        }
        const VideoFrame& f = **taken;
        ASSERT_EQ(f.height, c.lines);
        const std::uint16_t n = live_reference_frame_number(f);
        const VideoFrame expected = video_frame_to_rgb(live_reference_packed(n, c.lines));
        ASSERT_TRUE(f.pixels == expected.pixels) << "picture " << n << " differs from its reference";
        if (previous) {
            ASSERT_LT(static_cast<std::int16_t>(*previous - n), 0) << *previous << " then " << n;
        }
        previous = n;
        ++pictures;
    }
    ASSERT_TRUE(ultimate_stream_control(**client, "video", std::nullopt).ok());
    const auto frames = sim->streams()["video"]["frames"].get<std::size_t>();
    // With 2 % of the packets lost a picture of 68 survives about one time
    // in four; without loss nearly all of them, less those a newer one
    // replaced before this loop, starved on a busy machine, took them.
    const double share = static_cast<double>(pictures) / static_cast<double>(frames);
    EXPECT_GT(share, std::string(c.knobs).find("loss") != std::string::npos ? 0.1 : 0.6)
        << pictures << " of " << frames;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, VideoStreamFromSimulator,
    ::testing::Values(
        StreamFaultCase{"LossAndReordering", R"({"loss": 0.02, "reorder": 0.02, "seed": 49})", false, 60s, 272},
        StreamFaultCase{"StrangersDuplicatesWrongSizes",
                        R"({"foreign": 0.05, "duplicate": 0.02, "wrong_size": 0.02, "seed": 7})", false, 5s, 272},
        StreamFaultCase{"NtscOverMulticast", R"({"standard": "ntsc"})", true, 4s, 240}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
