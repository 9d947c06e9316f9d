// The simulated device's picture and sound come from one machine: a stream
// started later begins where the device is, so a flash and its click leave
// the device together however far apart the two streams were started (the
// live session starts the sound after the picture, later still on a busy
// machine). Checked on the raw datagrams, before any receiver.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "infra/ultimate/ultimate_client.hpp"
#include "infra/ultimate/ultimate_requests.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using test::UltimateSimulator;
using Clock = std::chrono::steady_clock;

struct UdpPort {
    int fd = -1;
    int port = 0;
    UdpPort() {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
    }
    ~UdpPort() { ::close(fd); }
    std::string target() const { return "127.0.0.1:" + std::to_string(port); }
};

TEST(LiveStreamClock, StreamsStartedApartShareTheDevicesTime) {
    test::TempFolder storage("stream-clock");
    auto sim = UltimateSimulator::start(storage.path());
    ASSERT_TRUE(sim);
    sim->set_stream_knobs({{"flash_every", 0.5}, {"marks_kept", true}});
    auto client = ultimate_client_new(sim->host(), sim->port(), "");
    ASSERT_TRUE(client.ok());
    UdpPort video, audio;
    ASSERT_TRUE(ultimate_stream_control(**client, "video", video.target()).ok());
    const auto audio_from = Clock::now() + 300ms;
    std::thread audio_starter([&] {
        std::this_thread::sleep_until(audio_from);
        (void)ultimate_stream_control(**client, "audio", audio.target());
    });

    // When the first packet of each flash picture (line 8 onwards white) and
    // each click block (the same sample on both channels) arrived.
    std::vector<double> flashes, clicks;
    bool in_flash = false;
    std::vector<std::uint8_t> buf(2048);
    const auto origin = Clock::now();
    const auto seconds_now = [&] { return std::chrono::duration<double>(Clock::now() - origin).count(); };
    // Clicks count for 2.8 s; pictures are read 0.2 s longer, so that a click
    // near the end whose picture the loop reads after it still finds it.
    while (Clock::now() < origin + 3000ms) {
        pollfd fds[2] = {{video.fd, POLLIN, 0}, {audio.fd, POLLIN, 0}};
        if (::poll(fds, 2, 50) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::recv(video.fd, buf.data(), buf.size(), 0);
            const std::uint16_t line = (buf[4] | (buf[5] << 8)) & 0x7FFF;
            if (n == 780 && line >= 8) {
                const bool white =
                    std::all_of(buf.begin() + 12, buf.begin() + 780, [](std::uint8_t b) { return b == 0x11; });
                if (white && !in_flash) flashes.push_back(seconds_now());
                in_flash = white;
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = ::recv(audio.fd, buf.data(), buf.size(), 0);
            bool click = n == 770 && (buf[2] | buf[3]) != 0;
            for (std::size_t f = 0; f < 4 && click; ++f) click = std::memcmp(&buf[2 + 4 * f], &buf[4 + 4 * f], 2) == 0;
            if (click && seconds_now() < 2.8) clicks.push_back(seconds_now());
        }
    }
    audio_starter.join();
    ASSERT_TRUE(ultimate_stream_control(**client, "audio", std::nullopt).ok());
    ASSERT_TRUE(ultimate_stream_control(**client, "video", std::nullopt).ok());

    // Four or five marks after the sound began; the clicks left the device
    // within a picture of their flashes (a flash picture begins at or after
    // the mark, the click block holds it). Arrival times are this loop's, so
    // a busy machine may hold one packet back: streams that do not share the
    // device's time are off for every mark, so the middle one is judged, and
    // no click may be further off than a few pictures.
    ASSERT_GE(clicks.size(), 4u);
    std::vector<double> offsets;
    for (double click : clicks) {
        const double flash = *std::min_element(flashes.begin(), flashes.end(), [&](double a, double b) {
            return std::abs(a - click) < std::abs(b - click);
        });
        offsets.push_back(std::abs(click - flash));
        EXPECT_LT(offsets.back(), 0.120) << "click at " << click << " s, flash at " << flash << " s";
    }
    std::nth_element(offsets.begin(), offsets.begin() + offsets.size() / 2, offsets.end());
    EXPECT_LT(offsets[offsets.size() / 2], 0.030);
}

}  // namespace
}  // namespace varnwick
