// The picture decoders against ImageMagick, on pictures made at test time:
// sizes, orientation and pixels; and the limits on hostile headers.
#include <gtest/gtest.h>

#include "infra/preview/decoders.hpp"
#include "infra/preview/host_decode.hpp"
#include "infra/preview/image_decode.hpp"
#include "preview_fixtures.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace testing;

// Gives each test its own folder with a fresh base.png. A skip in SetUp also skips the test body,
// so the tests need not check for ImageMagick themselves.
class PictureFixtures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("convert") || !tool_available("identify")) GTEST_SKIP() << "ImageMagick is not installed";
        // 48 × 32 at 8 bits, blue with a red 8 × 8 block in the top left
        // corner and a half-transparent green stripe along the bottom.
        must_run({"convert", "-size",      "48x32",  "xc:blue",
                  "-fill",   "red",        "-draw",  "rectangle 0,0 7,7",
                  "(",       "-size",      "48x4",   "xc:rgba(0,255,0,0.5)",
                  ")",       "-geometry",  "+0+28",  "-compose",
                  "Copy",    "-composite", "-depth", "8",
                  "base.png"},
                 dir.path());
    }

    // Passes the extension without its dot, as decode_preview_image expects it. The name must have
    // an extension: substr(1) throws on an empty string.
    Result<DecodedPicture> decode(const std::string& name) {
        const Bytes bytes = read_file(dir / name);
        return decode_preview_image(std::filesystem::path(name).extension().string().substr(1), bytes);
    }

    TempDir dir;
};

TEST_F(PictureFixtures, SizesAndPixelsMatchImageMagick) {
    struct Case {
        std::string name;
        std::vector<std::string> make;  // the command that makes it from base.png
        double tolerance;               // mean difference allowed (lossy formats); below 0: sizes only
    };
    const std::vector<Case> cases = {
        {"a.png", {"convert", "base.png", "a.png"}, 0},
        {"palette.png", {"convert", "base.png", "-colors", "8", "PNG8:palette.png"}, 0},
        {"a16.png", {"convert", "base.png", "-depth", "16", "a16.png"}, 0.5},
        {"grey.png", {"convert", "base.png", "-colorspace", "Gray", "grey.png"}, 0},
        {"a.gif", {"convert", "base.png", "a.gif"}, 0},
        {"a.bmp", {"convert", "base.png", "a.bmp"}, 0},
        // ImageMagick marks its TGA rows bottom-up but stores them top-down;
        // TGA rows are checked on hand-made files below.
        {"a.tga", {"convert", "base.png", "a.tga"}, -1},
        {"a.tif", {"convert", "base.png", "a.tif"}, 0},
        {"lossless.webp", {"convert", "base.png", "-define", "webp:lossless=true", "lossless.webp"}, 0},
        {"a.jpg", {"convert", "base.png", "-quality", "95", "a.jpg"}, 4},
        {"cmyk.jpg", {"convert", "base.png", "-colorspace", "CMYK", "-quality", "95", "cmyk.jpg"}, 6},
        {"a.ico", {"convert", "base.png", "a.ico"}, 0},
    };
    // The reference is ImageMagick's reading of the same encoded file, not of base.png. What the
    // encoder lost is therefore in both pictures, and the tolerance covers only the difference
    // between the two decoders.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        must_run(c.make, dir.path());
        auto decoded = decode(c.name);
        ASSERT_TRUE(decoded.ok()) << test::english(decoded.error());
        const Picture reference = imagemagick_pixels(dir / c.name);
        EXPECT_EQ(decoded->source_width, reference.width);
        EXPECT_EQ(decoded->source_height, reference.height);
        // A negative tolerance ends the case here, after the source sizes have been compared.
        if (c.tolerance < 0) continue;
        // The sizes are asserted, not just expected, because comparing pixels of pictures with
        // different sizes would mean nothing.
        ASSERT_EQ(decoded->picture.width, reference.width);
        ASSERT_EQ(decoded->picture.height, reference.height);
        EXPECT_LE(mean_difference(decoded->picture, reference), c.tolerance);
    }
}

TEST_F(PictureFixtures, AnIconShowsItsLargestEntry) {
    // Centres the 48 × 32 picture on a square, which leaves eight transparent rows above and below
    // it.
    must_run({"convert", "base.png", "-background", "none", "-gravity", "center", "-extent", "48x48", "square.png"},
             dir.path());
    // The largest size is asked for between the two smaller ones, so the list given here does not
    // simply start or end with it.
    must_run({"convert", "square.png", "-define", "icon:auto-resize=16,48,32", "multi.ico"}, dir.path());
    auto decoded = decode("multi.ico");
    ASSERT_TRUE(decoded.ok()) << test::english(decoded.error());
    EXPECT_EQ(decoded->source_width, 48u);
    EXPECT_EQ(decoded->source_height, 48u);
    // Both pictures go through the project's own decoder, so what is compared is the choice of
    // entry and not a difference between decoders.
    auto square = decode("square.png");
    ASSERT_TRUE(square.ok());
    EXPECT_LE(mean_difference(decoded->picture, square->picture), 1.0);
}

TEST_F(PictureFixtures, HeicAndAvifMatchTheirEncoders) {
    if (!tool_available("heif-enc") || !tool_available("avifenc")) GTEST_SKIP() << "libheif-examples, libavif-bin";
    // (heif-enc misreads palette PNGs: a full-colour one.)
    must_run({"convert", "base.png", "-alpha", "off", "PNG24:opaque.png"}, dir.path());
    must_run({"heif-enc", "-q", "95", "opaque.png", "-o", "a.heic"}, dir.path());
    must_run({"avifenc", "--min", "0", "--max", "8", "opaque.png", "a.avif"}, dir.path());
    auto heic = decode("a.heic");
    ASSERT_TRUE(heic.ok()) << test::english(heic.error());
    const Picture heic_reference = imagemagick_pixels(dir / "a.heic");
    EXPECT_EQ(heic->source_width, heic_reference.width);
    EXPECT_EQ(heic->source_height, heic_reference.height);
    // Two comparisons with different meanings: against ImageMagick's reading of the same HEIC the
    // limit is tight, while against the source picture below it also has to leave room for the
    // encoder's loss.
    EXPECT_LE(mean_difference(heic->picture, heic_reference), 1.0);
    auto opaque = decode("opaque.png");
    ASSERT_TRUE(opaque.ok());
    EXPECT_LE(mean_difference(heic->picture, opaque->picture), 6.0);

    const Bytes avif = read_file(dir / "a.avif");
    // Goes straight to the host decoder with 4096, the largest side it takes; the limits test at
    // the end shows 4097 refused.
    auto host = host_decode_for_preview("avif", avif, 4096);
    ASSERT_TRUE(host.ok()) << test::english(host.error());
    const Picture avif_reference = imagemagick_pixels(dir / "a.avif");
    EXPECT_EQ(host->frame_width, avif_reference.width);
    EXPECT_EQ(host->frame_height, avif_reference.height);
    EXPECT_LE(mean_difference(host->picture, opaque->picture), 6.0);
    // Scaled for a small side in one pass, never enlarged.
    auto small = host_decode_for_preview("avif", avif, 24);
    ASSERT_TRUE(small.ok());
    // 48 × 32 fitted into 24 is halved to 24 × 16, while the frame size still reports the full
    // picture.
    EXPECT_EQ(small->picture.width, 24u);
    EXPECT_EQ(small->picture.height, 16u);
    EXPECT_EQ(small->frame_width, 48u);
}

// Orientation n as ImageMagick names it when writing the EXIF tag.
const char* const kOrientationNames[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};

// Works on position, not on exact pixels: the red corner block has to end up where ImageMagick
// puts it after turning the same file.
TEST_F(PictureFixtures, EveryExifOrientationTurnsThePictureAsImageMagickDoes) {
    for (const char* ext : {"jpg", "tif"}) {
        for (int o = 1; o <= 8; ++o) {
            const std::string name = "o" + std::to_string(o) + "." + ext;
            SCOPED_TRACE(name);
            // Orientations count from 1 and the names from 0, hence the subtraction.
            must_run({"convert", "base.png", "-orient", kOrientationNames[o - 1], name}, dir.path());
            auto decoded = decode(name);
            ASSERT_TRUE(decoded.ok()) << test::english(decoded.error());
            const Picture upright = imagemagick_pixels(dir / name, {"-auto-orient"});
            // The source size is the size after turning: orientations 5 to 8 swap the sides, so 48
            // × 32 becomes 32 × 48. This also tells 1 from 5, which both leave the red block in
            // the top left corner.
            EXPECT_EQ(decoded->source_width, upright.width);
            EXPECT_EQ(decoded->source_height, upright.height);
            EXPECT_EQ(decoded->picture.width, upright.width);
            const auto ours = red_centre(decoded->picture);
            const auto theirs = red_centre(upright);
            // Both centres must have been found before they are read below.
            ASSERT_TRUE(ours && theirs);
            EXPECT_NEAR(ours->first, theirs->first, 0.03);
            EXPECT_NEAR(ours->second, theirs->second, 0.03);
        }
    }
}

TEST_F(PictureFixtures, TheSignatureDecidesNotTheExtension) {
    // PNG bytes under a JPEG name: the decode can only succeed if the content outweighs the
    // extension.
    std::filesystem::copy_file(dir / "base.png", dir / "actually-png.jpg");
    auto decoded = decode("actually-png.jpg");
    ASSERT_TRUE(decoded.ok()) << test::english(decoded.error());
    EXPECT_EQ(decoded->source_width, 48u);
    // Nine bytes of plain text under a PNG name: the extension alone must not be enough to choose
    // a decoder.
    write_file(dir / "noise.png", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    auto noise = decode("noise.png");
    ASSERT_FALSE(noise.ok());
    EXPECT_EQ(test::english(noise.error()), "The image format could not be determined");
}

TEST_F(PictureFixtures, ScalingInsideTheJpegDecodeStaysAtLeastTheFittedSize) {
    must_run({"convert", "-size", "1000x600", "gradient:red-blue", "big.jpg"}, dir.path());
    const Bytes bytes = read_file(dir / "big.jpg");
    for (std::uint32_t side : {100u, 120u, 300u, 500u, 999u}) {
        SCOPED_TRACE(side);
        auto decoded = decode_preview_image("jpg", bytes, side);
        ASSERT_TRUE(decoded.ok());
        const PictureSize fitted = fitted_size(1000, 600, side);
        EXPECT_GE(decoded->picture.width, fitted.width);
        EXPECT_GE(decoded->picture.height, fitted.height);
        // The upper bound shows that the decode really was reduced: for a side of 300 the width
        // must stay below 608, so the full 1000 would fail. The source width must still report the
        // original.
        EXPECT_LT(decoded->picture.width, 2 * fitted.width + 8);
        EXPECT_EQ(decoded->source_width, 1000u);
    }
}

// A JPEG larger than wanted is reduced while it is decoded: the fitted size
// at once, and the same picture as decoding whole and reducing after (up to
// the rounding of the decoder's own scaling), not a shifted or smeared one.
TEST_F(PictureFixtures, AJpegIsReducedWhileDecodedToThePictureReducingAfterGives) {
    // Red grows to the right, green downwards: a row or column out of place shows.
    must_run({"convert", "-size", "600x1000", "gradient:red-black", "-rotate", "90", "(", "-size", "1000x600",
              "gradient:black-lime", ")", "-compose", "plus", "-composite", "-quality", "95", "big.jpg"},
             dir.path());
    const Bytes bytes = read_file(dir / "big.jpg");
    // Decoded with a wanted side of 0, which asks for no reduction; this is the picture the
    // reference is reduced from.
    auto whole = decode_jpeg(bytes, kPreviewDecodeLimits, 0);
    ASSERT_TRUE(whole.ok());
    // None of these sides is a whole number of eighths of 1000, such as 125, 250, 375 or 625, so
    // scaling in steps of an eighth cannot reach them alone and a further reduction has to follow.
    for (std::uint32_t side : {130u, 333u, 640u}) {
        SCOPED_TRACE(side);
        auto decoded = decode_preview_image("jpg", bytes, side);
        ASSERT_TRUE(decoded.ok());
        const PictureSize fitted = fitted_size(1000, 600, side);
        // Unlike the test above, this one wants the exact fitted size. It also keeps the loop
        // below inside both buffers.
        ASSERT_EQ(decoded->picture.width, fitted.width);
        ASSERT_EQ(decoded->picture.height, fitted.height);
        const Picture after = reduce_picture(whole->picture, fitted.width, fitted.height);
        // Takes the worst single channel and not the mean, because one misplaced row or column
        // would hardly show in an average over the whole picture.
        int worst = 0;
        for (std::size_t i = 0; i < after.rgba.size(); ++i) {
            worst = std::max(worst, std::abs(int{decoded->picture.rgba[i]} - int{after.rgba[i]}));
        }
        EXPECT_LE(worst, 6);
    }
}

TEST(PictureTga, RowsFollowTheOriginBit) {
    // 1 × 2 pixels, 24-bit: first stored pixel red, second blue (stored as B, G, R).
    auto tga = [](std::uint8_t descriptor) {
        // An 18-byte header and two pixels: type 2 is uncompressed colour, then come width 1 and
        // height 2 in little-endian order, 24 bits and the descriptor.
        return testing::Bytes{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2, 0, 24, descriptor, 0, 0, 255, 255, 0, 0};
    };
    // Bit 0x20 of the descriptor puts the first stored row at the top. Without it the first row is
    // the lowest, so the red pixel comes out below the blue one. The expected alpha of 255 is
    // added by the decoder, as the file has none.
    auto bottom_up = decode_preview_image("tga", tga(0x00));
    auto top_down = decode_preview_image("tga", tga(0x20));
    ASSERT_TRUE(bottom_up.ok() && top_down.ok());
    EXPECT_EQ(bottom_up->picture.rgba, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 0, 0, 255}));
    EXPECT_EQ(top_down->picture.rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
}

TEST(PictureLimits, OversizeHeadersAreRefusedBeforeDecoding) {
    struct Case {
        std::uint32_t width, height;
        const char* error;
    };
    // 16385 is one more than the longest side allowed. 8193 × 8193 keeps within the sides but
    // needs 268,500,996 bytes at four per pixel, just over the 268,435,456 of 256 MiB.
    for (const Case c : {Case{16385, 1, "Image size exceeds limit"}, Case{20000, 20, "Image size exceeds limit"},
                         Case{1, 16385, "Image size exceeds limit"}, Case{8193, 8193, "Memory limit exceeded"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // There is only a header, so a decoder that went on to the pixels would fail with some
        // other text than the one expected.
        const Bytes header = testing::png_header_only(c.width, c.height);
        auto decoded = decode_preview_image("png", header);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(test::english(decoded.error()), c.error);
    }
}

TEST(PictureLimits, HostDecoderRefusesItsLimitsFirst) {
    const Bytes some(16, 0);
    // The values on either side of the accepted range of 1 to 4096. The sixteen bytes are no
    // picture, so getting the limits error shows that the side is checked before the content.
    for (std::uint32_t side : {0u, 4097u}) {
        auto r = host_decode_for_preview("avif", some, side);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(test::english(r.error()), "Image exceeds preview limits");
        EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
    }
    // The side is within the range here, so the refusal has to come from further on. Its wording
    // is left open; it only must not be empty.
    auto r = host_decode_for_preview("dng", some, 4096);
    ASSERT_FALSE(r.ok());  // the raw decoder's own refusal
    EXPECT_NE(test::english(r.error()), "");
}

}  // namespace
}  // namespace varnwick
