/*
 * Runs a real VideoReceiver on loopback and sends it whole PAL pictures over UDP, from the
 * device's address or from another one. Pictures go out through PictureSender to the port the
 * receiver announces, and come back through take_frame, either at once after a pause or by
 * polling. The tests check which picture is handed out, how often the window is woken, that the
 * source address is respected, and which error an unusable host gives.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "infra/live/live_stream_reference.hpp"
#include "infra/live/video_receiver.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace std::chrono_literals;
using varnwick::test::live_reference_frame_number;
using varnwick::test::live_reference_packed;
using varnwick::test::live_video_packet;

namespace {

// Sends picture datagrams to a receiver from a given loopback address, as
// the device (127.0.0.1) or another host (127.0.0.2) would.
class PictureSender {
public:
    PictureSender(const char* from, std::uint16_t to_port) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &a.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        to_.sin_family = AF_INET;
        to_.sin_port = htons(to_port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    ~PictureSender() { ::close(fd_); }
    // Inverting flips both nibbles of each byte, so colour index c becomes 15 - c while the
    // headers stay valid. Such a picture can be told from the real one by its pixels alone.
    void picture(std::uint16_t frame, bool inverted = false) {
        auto packed = live_reference_packed(frame, 272);
        if (inverted)
            for (auto& b : packed) b ^= 0xFF;
        for (std::size_t c = 0; c < 68; ++c) {
            const auto d = live_video_packet(frame, c * 4, c == 67, packed);
            ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
        }
    }

private:
    int fd_;
    sockaddr_in to_{};
};

struct LiveCountingRepaint {
    RepaintNotifier notifier;
    // Shared with the callback, which holds its own reference, so the count stays valid even if a
    // copy of the notifier outlives this struct. It is atomic because the callback may run on
    // another thread than the test.
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    LiveCountingRepaint() {
        auto c = calls;
        notifier.attach([c] { ++*c; });
    }
};

// Polls until a picture is there. An error from the receiver and a timeout both give an empty
// result, so a caller cannot tell them apart.
std::optional<VideoFrame> wait_for_live_frame(VideoReceiver& r, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        auto got = r.take_frame();
        if (!got) return std::nullopt;
        if (*got) return std::move(*got);
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

TEST(VideoReceiver, KeepsOnlyTheNewestPictureAndWakesTheWindowOncePerPictureNotTaken) {
    LiveCountingRepaint repaint;
    auto started = video_receiver_start("127.0.0.1", repaint.notifier, false);
    ASSERT_TRUE(started.ok()) << started.error();
    VideoReceiver& r = **started;
    PictureSender device("127.0.0.1", r.announced_port());
    device.picture(100);
    device.picture(101);
    // Both pictures are in once the repaint came and a third one follows.
    std::this_thread::sleep_for(300ms);
    // Taken only after the pause, so that picture 101 has had time to replace 100, which nobody
    // took.
    auto f = r.take_frame();
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f->has_value());
    EXPECT_EQ(live_reference_frame_number(**f), 101);
    // Picture 100 woke the window; 101 replaced it while that wake-up was still unanswered and
    // caused no second one. Taking the picture arms the repaint again, so 102 below brings the
    // count to 2.
    EXPECT_EQ(repaint.calls->load(), 1);
    EXPECT_FALSE(r.take_frame()->has_value());
    device.picture(102);
    auto next = wait_for_live_frame(r, 2s);
    ASSERT_TRUE(next);
    EXPECT_EQ(live_reference_frame_number(*next), 102);
    EXPECT_EQ(repaint.calls->load(), 2);
}

TEST(VideoReceiver, IgnoresPicturesFromAnotherHost) {
    LiveCountingRepaint repaint;
    auto started = video_receiver_start("127.0.0.1", repaint.notifier, false);
    ASSERT_TRUE(started.ok()) << started.error();
    VideoReceiver& r = **started;
    PictureSender stranger("127.0.0.2", r.announced_port());
    PictureSender device("127.0.0.1", r.announced_port());
    // The stranger's copy comes first; taken, it would spoil the picture.
    stranger.picture(5, true);
    // Number 6 is newer than the device's 5: if it were taken, the real picture would be dropped
    // as stale and never come out.
    stranger.picture(6, true);
    device.picture(5);
    auto f = wait_for_live_frame(r, 2s);
    ASSERT_TRUE(f);
    const VideoFrame expected = video_frame_to_rgb(live_reference_packed(5, 272));
    EXPECT_TRUE(f->pixels == expected.pixels);
    // Leaves time for a picture of the stranger's to turn up late; none may follow the device's
    // only one.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(r.take_frame()->has_value());
}

TEST(VideoReceiver, ReportsAHostItCannotUse) {
    struct Case {
        const char* host;
        const char* text;
    };
    // The first host is valid IPv4 but a multicast group, not the address of one device; the
    // second is IPv6. Both must fail at the start with the same message.
    for (const Case c : {Case{"239.1.2.3", "The Ultimate video stream requires an IPv4 device address."},
                         Case{"::1", "The Ultimate video stream requires an IPv4 device address."}}) {
        auto r = video_receiver_start(c.host, RepaintNotifier(), false);
        ASSERT_FALSE(r.ok()) << c.host;
        EXPECT_EQ(test::english(r.error()), c.text);
    }
}

}  // namespace
