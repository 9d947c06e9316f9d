// One file converted the way the batch converts it, checked with outside
// tools: ImageMagick, exiftool and libwebp's own programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "infra/imgconv/exif_update.hpp"
#include "infra/imgconv/image_encoders.hpp"
#include "infra/imgconv/imgconv_convert.hpp"
#include "infra/imgconv/imgconv_decode.hpp"
#include "infra/imgconv/picture_read.hpp"
#include "infra/preview/preview_fixtures.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::tool_available;

class ImgconvOneFile : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"convert", "identify"}) {
            if (!tool_available(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        root = scratch.path();
    }
    std::string at(const std::string& name) const { return root + "/" + name; }
    void make(const std::vector<std::string>& args) {
        std::vector<std::string> full = {"convert"};
        full.insert(full.end(), args.begin(), args.end());
        testing::must_run(full, root);
    }
    std::string tool_out(const std::vector<std::string>& args) { return run_tool(args, root).out; }
    ConvertOutcome convert(const std::string& from, const std::string& to, ConvertSettings s) {
        return imgconv_convert_one({at(from), at(to)}, s);
    }
    test::TempFolder scratch{"imgconv"};
    std::string root;
};

ConvertSettings settings_for(ImageFormat format, int quality = 85) {
    ConvertSettings s;
    s.format = format;
    s.quality = quality;
    s.replace_existing = true;  // the tests write one name again and again
    return s;
}

// Every output format, read back by ImageMagick: the format it names, the
// size, and that a transparent source keeps its alpha where the format can.
TEST_F(ImgconvOneFile, EveryFormatIsReadBackByImageMagick) {
    make({"-size", "300x200", "gradient:red-blue", "(", "-size", "300x200", "xc:black", "-fill", "white", "-draw",
          "rectangle 0,0 149,199", ")", "-alpha", "off", "-compose", "copy_opacity", "-composite", "src.png"});
    struct Case {
        ImageFormat format;
        const char* magick;
        const char* size;
    };
    const Case cases[] = {
        {ImageFormat::Jpeg, "JPEG", "300x200"}, {ImageFormat::Png, "PNG", "300x200"},
        {ImageFormat::WebP, "WEBP", "300x200"}, {ImageFormat::Avif, "AVIF", "300x200"},
        {ImageFormat::Bmp, "BMP", "300x200"},   {ImageFormat::Tiff, "TIFF", "300x200"},
        {ImageFormat::Gif, "GIF", "300x200"},   {ImageFormat::Ico, "ICO", "256x171"},
        {ImageFormat::Tga, "TGA", "300x200"},   {ImageFormat::Qoi, "QOI", "300x200"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.magick);
        const std::string out = std::string("out.") + std::string(c.magick);
        const ConvertOutcome r = convert("src.png", out, settings_for(c.format));
        ASSERT_EQ(r.result, ConvertResult::Converted) << word(Language::English, r.text);
        if (c.format == ImageFormat::Avif) {
            // ImageMagick takes any HEIF-family file for HEIC: libavif's own reader decides.
            if (!tool_available("avifdec")) continue;
            EXPECT_EQ(run_tool({"avifdec", "--info", out}, root).exit_code, 0);
            testing::must_run({"avifdec", out, "avif-back.png"}, root);
            EXPECT_EQ(tool_out({"identify", "-format", "%wx%h", "avif-back.png"}), c.size);
            continue;
        }
        if (c.format == ImageFormat::Qoi) {
            // QOI is checked by its own decoder below; not every ImageMagick reads it.
            continue;
        }
        const std::string what = tool_out({"identify", "-format", "%m %wx%h\n", out + "[0]"});
        // An icon's entry is a PNG, and ImageMagick names what the entry holds.
        const std::string magick = c.format == ImageFormat::Ico ? "PNG" : c.magick;
        EXPECT_EQ(what, magick + " " + c.size + "\n");
    }
    // The QOI output reads back pixel for pixel (it is lossless), alpha included.
    auto back = imgconv_decode(at("out.QOI"), settings_for(ImageFormat::Png));
    auto original = imgconv_decode(at("src.png"), settings_for(ImageFormat::Png));
    ASSERT_TRUE(back.ok()) << test::english(back.error());
    ASSERT_TRUE(original.ok());
    EXPECT_EQ(back->picture.rgba, original->picture.rgba);
    EXPECT_TRUE(back->has_alpha);
}

// Every input format read from its file, piece by piece as the decoders ask,
// gives the picture and EXIF that the same bytes give from memory.
TEST_F(ImgconvOneFile, EveryInputFormatReadsFromTheFileAsFromMemory) {
    make({"-size", "150x100", "plasma:fractal", "-seed", "3", "(", "-size", "150x100", "gradient:white-black", ")",
          "-alpha", "off", "-compose", "copy_opacity", "-composite", "src.png"});
    const std::vector<std::vector<std::string>> sources = {
        {"src.png", "-quality", "90", "plain.jpg"},
        {"src.png", "-interlace", "Plane", "progressive.jpg"},
        {"src.png", "-interlace", "PNG", "interlaced.png"},
        {"src.png", "anim.gif"},
        {"src.png", "bmp3:plain.bmp"},
        {"src.png", "-compress", "RLE", "plain.tga"},
        {"src.png", "-define", "icon:auto-resize=64,32", "plain.ico"},
        {"src.png", "-quality", "80", "lossy.webp"},
        {"src.png", "-define", "webp:lossless=true", "lossless.webp"},
        {"src.png", "-compress", "lzw", "plain.tif"},
    };
    for (const auto& args : sources) make(args);
    ASSERT_EQ(convert("src.png", "plain.qoi", settings_for(ImageFormat::Qoi)).result, ConvertResult::Converted);
    ConvertSettings s = settings_for(ImageFormat::Png);
    s.keep_exif = true;
    for (const char* name : {"src.png", "plain.jpg", "progressive.jpg", "interlaced.png", "anim.gif", "plain.bmp",
                             "plain.tga", "plain.ico", "lossy.webp", "lossless.webp", "plain.tif", "plain.qoi"}) {
        SCOPED_TRACE(name);
        auto from_file = imgconv_decode(at(name), s);
        ASSERT_TRUE(from_file.ok()) << test::english(from_file.error());
        const testing::Bytes bytes = testing::read_file(at(name));
        MemorySource memory(bytes);
        PictureReadWants wants;
        wants.exif = wants.icc = wants.deep = true;
        const std::string extension = fs::path(name).extension().string().substr(1);
        auto from_memory = read_picture_for_conversion(memory, extension, false, wants);
        ASSERT_TRUE(from_memory.ok()) << test::english(from_memory.error());
        EXPECT_EQ(from_file->picture.width, from_memory->picture.width);
        EXPECT_EQ(from_file->picture.height, from_memory->picture.height);
        EXPECT_TRUE(from_file->picture.rgba == from_memory->picture.rgba);
        EXPECT_EQ(from_file->exif, from_memory->exif);
    }
}

// A JPEG of each EXIF orientation converts to the picture ImageMagick shows
// after turning it upright.
TEST_F(ImgconvOneFile, OrientationsMatchImageMagickAutoOrient) {
    make({"-size", "120x80", "xc:white", "-fill", "red", "-draw", "rectangle 0,0 30,20", "-fill", "blue", "-draw",
          "rectangle 90,60 119,79", "base.png"});
    const char* names[] = {"TopLeft",     "TopRight",   "BottomRight", "BottomLeft",
                           "LeftTop",     "RightTop",   "RightBottom", "LeftBottom"};
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const std::string src = "o" + std::to_string(o) + ".jpg";
        make({"base.png", "-quality", "95", "-orient", names[o - 1], src});
        const ConvertOutcome r = convert(src, "o.png", settings_for(ImageFormat::Png));
        ASSERT_EQ(r.result, ConvertResult::Converted) << word(Language::English, r.text);
        const Picture ours = testing::imagemagick_pixels(at("o.png"));
        const Picture expected = testing::imagemagick_pixels(at(src), {"-auto-orient"});
        ASSERT_EQ(ours.width, expected.width);
        ASSERT_EQ(ours.height, expected.height);
        EXPECT_LT(testing::mean_difference(ours, expected), 1.0);
        if (tool_available("compare")) {
            // The same decode written losslessly: identical, or as near as makes no difference.
            make({src, "-auto-orient", "ref.png"});
            const std::string psnr = run_tool({"compare", "-metric", "PSNR", "o.png", "ref.png", "null:"}, root).out;
            EXPECT_TRUE(psnr.rfind("inf", 0) == 0 || std::atof(psnr.c_str()) > 40) << psnr;
        }
    }
}

// Keep EXIF: JPEG and PNG carry the GPS position and orientation 1 with the
// turned dimensions; without it nothing of the source's EXIF arrives.
TEST_F(ImgconvOneFile, KeptExifCarriesGpsAndUprightOrientation) {
    if (!tool_available("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    make({"-size", "400x300", "gradient:", "-quality", "90", "photo.jpg"});
    testing::must_run({"exiftool", "-q", "-overwrite_original", "-n", "-Orientation=6", "-GPSLatitude=55.75",
                       "-GPSLatitudeRef=N", "-ExifImageWidth=400", "-ExifImageHeight=300", "photo.jpg"},
                      root);
    struct Case {
        ImageFormat format;
        bool keep;
        const char* out;
        const char* expected;
    };
    const Case cases[] = {
        {ImageFormat::Jpeg, true, "kept.jpg", "1\n55.75\n300\n400\n"},
        {ImageFormat::Png, true, "kept.png", "1\n55.75\n300\n400\n"},
        {ImageFormat::Jpeg, false, "dropped.jpg", ""},
        {ImageFormat::WebP, true, "never.webp", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        ConvertSettings s = settings_for(c.format);
        s.keep_exif = c.keep;
        ASSERT_EQ(convert("photo.jpg", c.out, s).result, ConvertResult::Converted);
        EXPECT_EQ(tool_out({"exiftool", "-s3", "-n", "-Orientation", "-GPSLatitude", "-ExifImageWidth",
                            "-ExifImageHeight", c.out}),
                  c.expected);
        EXPECT_EQ(tool_out({"identify", "-format", "%wx%h", c.out}), "300x400");
    }
}

// Lossy WebP is libwebp's encoder at the default preset: the same size as
// cwebp gives at that quality, within about one per cent.
TEST_F(ImgconvOneFile, LossyWebpMatchesCwebpSize) {
    if (!tool_available("cwebp") || !tool_available("dwebp") || !tool_available("webpinfo"))
        GTEST_SKIP() << "the webp tools are not installed";
    make({"-size", "640x480", "plasma:fractal", "-seed", "4", "-depth", "8", "photo.png"});
    for (int q : {40, 85}) {
        SCOPED_TRACE(q);
        ASSERT_EQ(convert("photo.png", "ours.webp", settings_for(ImageFormat::WebP, q)).result,
                  ConvertResult::Converted);
        testing::must_run({"cwebp", "-quiet", "-q", std::to_string(q), "photo.png", "-o", "theirs.webp"}, root);
        const double ours = static_cast<double>(fs::file_size(at("ours.webp")));
        const double theirs = static_cast<double>(fs::file_size(at("theirs.webp")));
        EXPECT_NEAR(ours / theirs, 1.0, 0.011);
        EXPECT_EQ(run_tool({"webpinfo", "-quiet", "ours.webp"}, root).exit_code, 0);
        EXPECT_EQ(run_tool({"dwebp", "-quiet", "ours.webp", "-o", "back.png"}, root).exit_code, 0);
    }
}

// An 8-bit HEIC converts to the PNG libheif's own converter writes, pixel
// for pixel.
TEST_F(ImgconvOneFile, HeicToPngMatchesHeifConvert) {
    if (!tool_available("heif-enc") || !tool_available("heif-convert") || !tool_available("compare"))
        GTEST_SKIP() << "libheif-examples, ImageMagick";
    make({"-size", "128x96", "plasma:fractal", "-depth", "8", "src.png"});
    testing::must_run({"heif-enc", "-q", "80", "src.png", "-o", "Фото.heic"}, root);
    testing::must_run({"heif-convert", "Фото.heic", "theirs.png"}, root);
    ASSERT_EQ(convert("Фото.heic", "ours.png", settings_for(ImageFormat::Png)).result, ConvertResult::Converted);
    const testing::ToolRun ae = run_tool({"compare", "-metric", "AE", "ours.png", "theirs.png", "null:"}, root);
    EXPECT_EQ(ae.out, "0") << ae.out;
}

// A small ICC profile of our own (header and one tag): enough for the
// JPEG, PNG and HEIF tools to carry it, and unique enough to find again.
std::string imgconv_test_icc_profile() {
    std::string p(132, '\0');
    auto be32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    p.replace(4, 4, "none");
    be32(8, 0x04300000);  // version 4.3
    p.replace(12, 4, "mntr");
    p.replace(16, 4, "RGB ");
    p.replace(20, 4, "XYZ ");
    p.replace(36, 4, "acsp");
    be32(68, 0x0000F6D6);  // the D50 illuminant
    be32(72, 0x00010000);
    be32(76, 0x0000D32D);
    p.replace(80, 8, "VarnwkTe");
    // One text tag, long enough that libpng reads the profile back (it
    // refuses one whose compressed stream ends within the tag table).
    std::string text = std::string("text\0\0\0\0", 8);
    for (int i = 0; i < 20; ++i) text += "Varnwick test profile. ";
    text.resize((text.size() + 4) / 4 * 4, '\0');
    be32(128, 1);
    p += "cprt";
    p.resize(p.size() + 8);
    be32(136, 144);
    be32(140, static_cast<std::uint32_t>(text.size()));
    p += text;
    be32(0, static_cast<std::uint32_t>(p.size()));
    return p;
}

// A 10-bit HEIC keeps its depth where the output holds it (PNG, TIFF: 16-bit
// samples over the whole range, not the 10-bit values left dark) and goes to
// 8 bits elsewhere; a HEIC's ICC profile goes into PNG and JPEG outputs.
TEST_F(ImgconvOneFile, HeicKeepsDepthAndProfile) {
    if (!tool_available("heif-enc") || !tool_available("compare")) GTEST_SKIP() << "libheif-examples, ImageMagick";
    make({"-size", "96x64", "gradient:navy-white", "-depth", "16", "PNG48:src16.png"});
    testing::must_run({"heif-enc", "-q", "90", "-b", "10", "src16.png", "-o", "Глубокий.heic"}, root);
    {
        std::ofstream(at("profile.icc"), std::ios::binary) << imgconv_test_icc_profile();
    }
    make({"-size", "96x64", "gradient:navy-white", "-profile", "profile.icc", "profiled.jpg"});
    testing::must_run({"heif-enc", "-q", "90", "profiled.jpg", "-o", "profiled.heic"}, root);
    auto profile_of = [&](const std::string& name) {
        fs::remove(at("back.icc"));
        if (run_tool({"convert", name, "back.icc"}, root).exit_code != 0) return std::string();
        std::ifstream in(at("back.icc"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    if (tool_available("heif-info")) {
        ASSERT_NE(tool_out({"heif-info", "profiled.heic"}).find("color profile: prof"), std::string::npos)
            << "heif-enc dropped the profile";
    }
    struct Case {
        ImageFormat format;
        const char* name;
        const char* depth;
        bool profile;
    };
    for (const Case& c : {Case{ImageFormat::Png, "out.png", "16", true}, Case{ImageFormat::Tiff, "out.tif", "16", false},
                          Case{ImageFormat::Jpeg, "out.jpg", "8", true}, Case{ImageFormat::WebP, "out.webp", "8", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(convert("Глубокий.heic", c.name, settings_for(c.format)).result, ConvertResult::Converted);
        EXPECT_EQ(tool_out({"identify", "-format", "%z %wx%h", c.name}), std::string(c.depth) + " 96x64");
        if (c.format == ImageFormat::Png) {
            // Full range: white is near 65535, not 1023; and the picture is
            // the source's within the encoder's loss.
            EXPECT_GT(std::stoi(tool_out({"identify", "-format", "%[fx:int(maxima*65535)]", c.name})), 64000);
            const testing::ToolRun psnr = run_tool({"compare", "-metric", "PSNR", c.name, "src16.png", "null:"}, root);
            EXPECT_GT(std::stod(psnr.out), 30.0) << psnr.out;
        }
        ASSERT_EQ(convert("profiled.heic", c.name, settings_for(c.format)).result, ConvertResult::Converted);
        EXPECT_EQ(profile_of(c.name), c.profile ? imgconv_test_icc_profile() : std::string());
    }
    // An 8-bit HEIC stays 8-bit in a PNG.
    ASSERT_EQ(convert("profiled.heic", "eight.png", settings_for(ImageFormat::Png)).result, ConvertResult::Converted);
    EXPECT_EQ(tool_out({"identify", "-format", "%z", "eight.png"}), "8");
}

// A 16-bit PNG (with and without alpha) or TIFF stays 16-bit and exact in
// PNG and TIFF outputs, a float TIFF becomes 16-bit; formats of 8-bit samples
// get 8 bits.
TEST_F(ImgconvOneFile, DeepSourcesKeepTheirSamples) {
    if (!tool_available("compare")) GTEST_SKIP() << "ImageMagick";
    make({"-size", "90x60", "gradient:navy-orange", "-depth", "16", "PNG48:rgb16.png"});
    make({"-size", "90x60", "gradient:navy-orange", "(", "-size", "90x60", "gradient:white-black", ")", "-alpha", "off",
          "-compose", "copy_opacity", "-composite", "-depth", "16", "PNG64:rgba16.png"});
    make({"rgb16.png", "-depth", "16", "rgb16.tif"});
    make({"rgb16.png", "-depth", "32", "-define", "quantum:format=floating-point", "float.tif"});
    struct Case {
        const char* source;
        ImageFormat format;
        const char* output;
        const char* depth;
    };
    for (const Case& c : {Case{"rgb16.png", ImageFormat::Png, "a.png", "16"}, Case{"rgb16.png", ImageFormat::Tiff, "a.tif", "16"},
                          Case{"rgba16.png", ImageFormat::Png, "b.png", "16"}, Case{"rgba16.png", ImageFormat::Tiff, "b.tif", "16"},
                          Case{"rgb16.png", ImageFormat::Jpeg, "c.jpg", "8"}, Case{"rgba16.png", ImageFormat::WebP, "c.webp", "8"},
                          Case{"rgb16.tif", ImageFormat::Png, "d.png", "16"}, Case{"float.tif", ImageFormat::Png, "e.png", "16"},
                          Case{"float.tif", ImageFormat::Tiff, "e.tif", "16"}, Case{"float.tif", ImageFormat::Jpeg, "e.jpg", "8"}}) {
        SCOPED_TRACE(c.output);
        const ConvertOutcome outcome = convert(c.source, c.output, settings_for(c.format));
        ASSERT_EQ(outcome.result, ConvertResult::Converted) << word(Language::English, outcome.text);
        EXPECT_EQ(tool_out({"identify", "-format", "%z %wx%h", c.output}), std::string(c.depth) + " 90x60");
        if (c.depth == std::string("16")) {
            const testing::ToolRun ae = run_tool({"compare", "-metric", "AE", c.output, c.source, "null:"}, root);
            EXPECT_EQ(ae.out, "0") << ae.out;
        }
    }
}

// Quality outside 1–100 is taken as its nearest end.
TEST_F(ImgconvOneFile, QualityIsClampedToItsRange) {
    make({"-size", "200x200", "plasma:fractal", "-seed", "9", "q.png"});
    auto size_at = [&](int q) {
        EXPECT_EQ(convert("q.png", "q.jpg", settings_for(ImageFormat::Jpeg, q)).result, ConvertResult::Converted);
        return fs::file_size(at("q.jpg"));
    };
    EXPECT_EQ(size_at(0), size_at(1));
    EXPECT_EQ(size_at(255), size_at(100));
    EXPECT_LT(size_at(1), size_at(100));
}

// A picture too large for memory is refused from its header, before its
// pixels are allocated, with a text that says so.
TEST_F(ImgconvOneFile, HugePictureFailsFromItsHeader) {
    testing::write_file(at("huge.png"), testing::png_header_only(100000, 100000));
    testing::write_file(at("wide.png"), testing::png_header_only(30000, 30000));
    const ConvertOutcome huge = convert("huge.png", "huge.webp", settings_for(ImageFormat::WebP));
    EXPECT_EQ(huge.result, ConvertResult::Failed);
    EXPECT_EQ(word(Language::English, huge.text), "Image size exceeds limit");
    const ConvertOutcome wide = convert("wide.png", "wide.webp", settings_for(ImageFormat::WebP));
    EXPECT_EQ(word(Language::English, wide.text), "Memory limit exceeded");
    EXPECT_FALSE(fs::exists(at("huge.webp")));
    for (const auto& e : fs::directory_iterator(root)) EXPECT_NE(e.path().filename().string()[0], '.');
}

// A damaged or refused picture says why in the user's language; the
// libraries' own words only inside quotes.
TEST_F(ImgconvOneFile, FailuresReadInTheInterfaceLanguage) {
    const auto bytes = [](std::string_view text) { return testing::Bytes(text.begin(), text.end()); };
    testing::write_file(at("junk.png"), testing::Bytes(50, 1));
    testing::write_file(at("huge.png"), testing::png_header_only(100000, 100000));
    testing::write_file(at("wide.png"), testing::png_header_only(30000, 30000));
    // A file type box and nothing after it.
    const std::string heif_start("\0\0\0\x18" "ftypheic\0\0\0\0mif1heic", 24);
    testing::write_file(at("heif.png"), bytes(heif_start));
    testing::write_file(at("cut.heic"), bytes(heif_start));
    {
        std::ofstream big(at("big.heic"), std::ios::binary);
        big.seekp((64 << 20), std::ios::beg);
        big.put('\0');
    }
    testing::write_file(at("channels.qoi"), bytes(std::string("qoif\0\0\0\x08\0\0\0\x08\x07\0", 14)));
    testing::write_file(at("empty.gif"), bytes(std::string("GIF89a\x08\0\x08\0\0\0\0\x3b", 14)));
    testing::write_file(at("short.ico"), bytes(std::string("\0\0\1\0\1\0", 6)));
    const auto failure = [this](const char* name) {
        return [this, name] { return convert(name, std::string(name) + ".webp", settings_for(ImageFormat::WebP)).text; };
    };
    const std::vector<test::MessageCase> cases = {
        {"not a picture", failure("junk.png")},
        {"too many pixels", failure("huge.png")},
        {"too much memory", failure("wide.png")},
        {"HEIF content under another name", failure("heif.png")},
        {"HEIF the library refuses", failure("cut.heic")},
        {"HEIF over its input limit", failure("big.heic")},
        {"QOI with an odd channel count", failure("channels.qoi")},
        {"GIF without an image", failure("empty.gif")},
        {"icon with its directory cut short", failure("short.ico")},
    };
    test::expect_each_in_its_language(cases, {"HEIF", "AVIF", "QOI", "GIF", "WebP", ".heic", ".heif"});
}

// HEIF input keeps to its own limits: 16384 pixels a side. (The encoders
// make nothing that wide: a small picture declares itself 16,400 wide.)
TEST_F(ImgconvOneFile, HeifPictureOverItsSideLimitIsRefused) {
    if (!tool_available("heif-enc")) GTEST_SKIP() << "libheif-examples";
    make({"-size", "64x16", "xc:red", "small.png"});
    testing::must_run({"heif-enc", "-q", "30", "small.png", "-o", "wide.heic"}, root);
    testing::Bytes heic = testing::read_file(at("wide.heic"));
    const std::string_view text(reinterpret_cast<const char*>(heic.data()), heic.size());
    const std::size_t ispe = text.find("ispe");
    ASSERT_NE(ispe, std::string_view::npos);
    const std::uint32_t wide = 16400;
    for (int i = 0; i < 4; ++i) heic[ispe + 8 + i] = static_cast<std::uint8_t>(wide >> (24 - 8 * i));
    testing::write_file(at("wide.heic"), heic);
    const ConvertOutcome r = convert("wide.heic", "wide_out.png", settings_for(ImageFormat::Png));
    EXPECT_EQ(r.result, ConvertResult::Failed);
    EXPECT_EQ(word(Language::English, r.text), "Image size exceeds limit");
}

// The content picks the decoder; an unknown content fails with the text of
// an unsupported format and leaves no file.
TEST_F(ImgconvOneFile, ContentDecidesTheDecoder) {
    make({"-size", "10x10", "xc:green", "png:looks-like.jpg"});
    EXPECT_EQ(convert("looks-like.jpg", "a.bmp", settings_for(ImageFormat::Bmp)).result, ConvertResult::Converted);
    testing::write_file(at("noise.png"), testing::Bytes(100, 7));
    const ConvertOutcome r = convert("noise.png", "n.bmp", settings_for(ImageFormat::Bmp));
    EXPECT_EQ(r.result, ConvertResult::Failed);
    EXPECT_EQ(word(Language::English, r.text).rfind("unsupported format (", 0), 0u) << word(Language::English, r.text);
    EXPECT_FALSE(fs::exists(at("n.bmp")));
}

// The output gets the permissions of any new file (0666 less the umask, not
// the 0600 of a temporary file), the source's time when asked, and lands in
// folders made on the way.
TEST_F(ImgconvOneFile, OutputModeTimeAndFolders) {
    make({"-size", "16x16", "xc:red", "src.png"});
    const timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, at("src.png").c_str(), old, 0), 0);
    const mode_t saved = ::umask(022);
    ConvertSettings s = settings_for(ImageFormat::Png);
    s.keep_modified_time = true;
    const ConvertOutcome kept = convert("src.png", "deep/er/kept.png", s);
    s.keep_modified_time = false;
    const ConvertOutcome fresh = convert("src.png", "fresh.png", s);
    ::umask(saved);
    ASSERT_EQ(kept.result, ConvertResult::Converted) << word(Language::English, kept.text);
    ASSERT_EQ(fresh.result, ConvertResult::Converted) << word(Language::English, fresh.text);
    struct stat st {};
    ASSERT_EQ(::stat(at("deep/er/kept.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'000'000'000);
    ASSERT_EQ(::stat(at("fresh.png").c_str(), &st), 0);
    EXPECT_GT(st.st_mtim.tv_sec, 1'000'000'000);
}

// An existing output without replacing is skipped before the source is
// read (even an unreadable one); with replacing it is replaced whole.
TEST_F(ImgconvOneFile, ExistingOutputSkippedOrReplaced) {
    testing::write_file(at("out.png"), testing::Bytes{'o', 'l', 'd'});
    ConvertSettings s = settings_for(ImageFormat::Png);
    s.replace_existing = false;
    EXPECT_EQ(convert("missing.jpg", "out.png", s).result, ConvertResult::SkippedExisting);
    make({"-size", "8x8", "xc:blue", "src.bmp"});
    s.replace_existing = true;
    ASSERT_EQ(convert("src.bmp", "out.png", s).result, ConvertResult::Converted);
    EXPECT_EQ(tool_out({"identify", "-format", "%m %wx%h", "out.png"}), "PNG 8x8");
}

// JPEG output puts transparent areas on white.
TEST_F(ImgconvOneFile, JpegFlattensOnWhite) {
    Picture p = Picture::blank(3, 1);
    p.rgba = {0, 0, 0, 0, 0, 0, 0, 128, 10, 20, 30, 255};
    const Picture flat = imgconv_flatten_on_white(p);
    EXPECT_EQ(flat.rgba, (std::vector<std::uint8_t>{255, 255, 255, 255, 127, 127, 127, 255, 10, 20, 30, 255}));
}

// A kept EXIF block too large for a JPEG segment fails the file and leaves
// nothing behind; the largest allowed one goes through.
TEST_F(ImgconvOneFile, ExifTooLargeForJpeg) {
    DecodedImage image;
    image.picture = Picture::blank(4, 4);
    std::vector<std::uint8_t> exif = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
    ConvertSettings s = settings_for(ImageFormat::Jpeg);
    for (std::size_t size : {65527u, 65528u}) {
        exif.resize(size);
        image.exif = exif;
        CountingSink sink;
        const Status st = imgconv_encoded_size(image, s, sink);
        EXPECT_EQ(st.ok(), size == 65527u) << size;
        if (!st.ok()) {
            EXPECT_EQ(test::english(st.error()),
                      "The original EXIF is too large for JPEG. Choose PNG or turn off EXIF preservation.");
        }
    }
}

}  // namespace
}  // namespace varnwick
