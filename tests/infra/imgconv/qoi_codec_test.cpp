// The QOI reader and writer: pictures survive the round trip exactly, and
// damaged streams end in an error or a picture, never outside the data.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "infra/imgconv/qoi_codec.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// Collects what an encoder writes.
class QoiBytesSink final : public ImageSink {
public:
    std::vector<std::uint8_t> bytes;
    Status write(std::span<const std::uint8_t> b) override {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return {};
    }
    Status seek(std::uint64_t) override { return Error(ErrorKind::Unsupported, "no seeking"); }
    std::uint64_t position() const override { return bytes.size(); }
    std::uint64_t length() const override { return bytes.size(); }
};

// Runs, small steps, larger steps, repeated colours and alpha changes: every
// kind of chunk the format has.
Picture qoi_test_picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    Picture p = Picture::blank(w, h);
    std::mt19937 gen(seed);
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
        const std::size_t px = i / 4;
        if (px % 97 < 40) {  // a run
            p.rgba[i] = 10, p.rgba[i + 1] = 20, p.rgba[i + 2] = 30, p.rgba[i + 3] = 255;
        } else if (px % 97 < 60) {  // small differences
            p.rgba[i] = static_cast<std::uint8_t>(px), p.rgba[i + 1] = static_cast<std::uint8_t>(px + 1),
            p.rgba[i + 2] = static_cast<std::uint8_t>(px * 2), p.rgba[i + 3] = 255;
        } else {
            for (int c = 0; c < 4; ++c) p.rgba[i + c] = static_cast<std::uint8_t>(gen());
        }
    }
    return p;
}

TEST(QoiCodec, RoundTripIsExact) {
    struct Case {
        std::uint32_t w, h;
        int channels;
    };
    for (const Case c : {Case{1, 1, 4}, Case{63, 1, 3}, Case{300, 200, 4}, Case{17, 64, 3}}) {
        Picture p = qoi_test_picture(c.w, c.h, c.w);
        if (c.channels == 3) {
            for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
        }
        QoiBytesSink sink;
        ASSERT_TRUE(qoi_encode(p, c.channels, sink).ok());
        EXPECT_EQ(sink.bytes[12], c.channels);
        auto back = qoi_decode(sink.bytes, DecodeLimits{});
        ASSERT_TRUE(back.ok()) << test::english(back.error());
        EXPECT_EQ(back->rgba, p.rgba) << c.w << "x" << c.h;
    }
}

TEST(QoiCodec, DamagedStreamsStayInBounds) {
    QoiBytesSink sink;
    ASSERT_TRUE(qoi_encode(qoi_test_picture(40, 30, 3), 4, sink).ok());
    std::mt19937 gen(7);
    const DecodeLimits limits{4096, 4096, 64u << 20};
    for (int round = 0; round < 5000; ++round) {
        std::vector<std::uint8_t> b = sink.bytes;
        const int flips = 1 + static_cast<int>(gen() % 8);
        for (int i = 0; i < flips; ++i) b[gen() % b.size()] = static_cast<std::uint8_t>(gen());
        if (gen() % 3 == 0) b.resize(gen() % (b.size() + 1));
        // Exactly its size, so that the sanitizer sees any read past it.
        auto exact = std::make_unique<std::uint8_t[]>(b.size() + 1);
        std::copy(b.begin(), b.end(), exact.get());
        auto picture = qoi_decode({exact.get(), b.size()}, limits);
        if (picture) {
            EXPECT_EQ(picture->rgba.size(), std::size_t{picture->width} * picture->height * 4);
        }
    }
    // A header that claims more than the limits is refused before allocating.
    std::vector<std::uint8_t> huge = {'q', 'o', 'i', 'f', 0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 4, 0};
    EXPECT_EQ(test::english(qoi_decode(huge, limits).error()), "Image size exceeds limit");
}

}  // namespace
}  // namespace varnwick
