// Screen shots: the PNG bytes, the status message for each outcome, the file
// in the capture folder and the picture reaching another program through the
// clipboard.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "domain/language.hpp"
#include "infra/clipboard.hpp"
#include "infra/clipboard_x11_display.hpp"
#include "infra/live_record/screenshot.hpp"
#include "live_record_tools.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace live_record_test;

// Builds a 3 by 2 picture from six opaque pixels, 24 bytes in all, which is the room the copy
// needs in rgba. The values all differ between neighbours, so swapped channels, a flipped row or a
// lossy encoding would change the bytes.
Picture shot_picture() {
    Picture p = Picture::blank(3, 2);
    const std::uint8_t pixels[] = {10, 20, 30,  255, 255, 0, 0, 255, 0,   255, 0,   255,
                                   0,  0,  255, 255, 1,   2, 3, 255, 250, 251, 252, 255};
    std::copy(std::begin(pixels), std::end(pixels), p.rgba.begin());
    return p;
}

// Walks the chunks after the 8-byte PNG signature. Each chunk is a 4-byte length, a 4-byte type,
// the data and a 4-byte checksum, hence the step of 12 + length: an IHDR of 13 bytes at offset 8
// puts the next chunk at 33. Checksums are skipped, not verified.
std::vector<std::string> png_chunk_types(const std::string& png) {
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        // The length is big-endian. The casts matter where char is signed: a byte of 0x80 or more
        // would otherwise widen to a negative number and spoil the upper bits.
        std::uint32_t length = (std::uint8_t(png[at]) << 24) | (std::uint8_t(png[at + 1]) << 16) |
                               (std::uint8_t(png[at + 2]) << 8) | std::uint8_t(png[at + 3]);
        types.push_back(png.substr(at + 4, 4));
        at += 12 + length;
    }
    return types;
}

TEST(ScreenshotPng, LosslessRgbaWithoutExtraChunks) {
    test::TempFolder dir("shotpng");
    auto png = live_screenshot_png(shot_picture());
    ASSERT_TRUE(png) << png.error().message;
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    // IHDR data starts at offset 16 with width and height, four bytes each, so the depth is at 24,
    // the colour type at 25 and the interlace method at 28.
    EXPECT_EQ(static_cast<int>((*png)[24]), 8);  // bit depth
    EXPECT_EQ(static_cast<int>((*png)[25]), 6);  // RGBA
    EXPECT_EQ(static_cast<int>((*png)[28]), 0);  // not interlaced
    auto types = png_chunk_types(*png);
    // Encoders may split the pixels over several IDAT chunks. Collapsing adjacent repeats allows
    // that, while an extra chunk of another type still fails the comparison.
    types.erase(std::unique(types.begin(), types.end()), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // The unnamed stream closes at the end of this statement, so the whole file is on disk before
    // convert reads it.
    std::ofstream(dir.path() + "/shot.png", std::ios::binary) << *png;
    auto raw =
        run_tool({"convert", dir.path() + "/shot.png", "-depth", "8", "rgba:" + dir.path() + "/shot.rgba"}, dir.path());
    ASSERT_EQ(raw.exit_code, 0) << raw.err;
    auto pixels = shot_picture().rgba;
    EXPECT_EQ(slurp(dir.path() + "/shot.rgba"), std::string(pixels.begin(), pixels.end()));

    // A 2 by 2 RGBA picture needs 16 bytes; this one is a single byte short.
    auto wrong = live_screenshot_png(Picture{2, 2, std::vector<std::uint8_t>(15)});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(test::english(wrong.error().message), "The pixel count does not match the picture size");
}

TEST(ScreenshotResult, MessagesForEachOutcome) {
    test::TempFolder dir("shotmsg");
    std::string folder = dir.path() + "/Снимки 📷";
    std::filesystem::create_directory(folder);
    auto now = std::chrono::system_clock::now();
    // The same time point is passed to live_screenshot_result below, which makes the file name
    // predictable here.
    std::string saved = folder + "/C64_" + capture_time_text(now) + ".png";
    std::string put;
    PutPngOnClipboard clipboard_ok = [&](std::string png) {
        put = std::move(png);
        return Status();
    };
    PutPngOnClipboard clipboard_busy = [](std::string) {
        return Status(Error(ErrorKind::WouldBlock, "The clipboard is busy"));
    };
    struct Case {
        Language language;
        // Holds either the captured picture or the reason the capture failed.
        Result<Picture, std::string> captured;
        // With nullopt the shot goes to the clipboard alone.
        std::optional<std::string> folder;
        const PutPngOnClipboard* clipboard;
        // Compared as a prefix, because the failed save in the last case is followed by a reason
        // this table does not spell out.
        std::string message;
        bool copied;
    };
    const Case cases[] = {
        {Language::English, shot_picture(), std::nullopt, &clipboard_ok, "Screen shot copied", true},
        {Language::Russian, shot_picture(), std::nullopt, &clipboard_ok, "Снимок скопирован", true},
        {Language::English, std::string("Framebuffer incomplete"), folder, &clipboard_ok,
         "Screen shot failed: Framebuffer incomplete", false},
        {Language::Russian, Picture{1, 1, {}}, folder, &clipboard_ok,
         "Ошибка снимка: Число точек не совпадает с размером изображения", false},
        {Language::English, shot_picture(), folder, &clipboard_busy,
         "Clipboard copy failed: The clipboard is busy. Saved to " + saved, false},
        {Language::Russian, shot_picture(), dir.path() + "/missing", &clipboard_ok,
         "Снимок скопирован. Ошибка сохранения: ", true},
    };
    for (const auto& c : cases) {
        // Each case starts without the file and with an empty put, so a result left by an earlier
        // case cannot satisfy the checks.
        std::filesystem::remove(saved);
        put.clear();
        const std::string message = word(c.language, live_screenshot_result(c.captured, c.folder, *c.clipboard, now));
        SCOPED_TRACE(message);
        EXPECT_TRUE(message.starts_with(c.message));
        if (message.find(saved) != std::string::npos) {
            auto png = live_screenshot_png(shot_picture());
            EXPECT_EQ(slurp(saved), *png);
        }
        // put stays empty both when the capture fails and when the clipboard is busy, as
        // clipboard_busy never stores its argument.
        EXPECT_EQ(put, c.copied ? *live_screenshot_png(shot_picture()) : std::string());
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
}

TEST(ScreenshotResult, CaptureTimeNamesTheFileToTheMillisecond) {
    // mktime reads these fields as local time and settles daylight saving itself because of the
    // -1, so the expected text does not depend on the machine's time zone. Months count from 0, so
    // 11 is December, and 42 ms must be padded to 042.
    struct tm local {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 13;
    local.tm_hour = 17;
    local.tm_min = 5;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    auto at = std::chrono::system_clock::from_time_t(mktime(&local)) + std::chrono::milliseconds(42);
    EXPECT_EQ(capture_time_text(at), "2026-12-13_17-05-09.042");
}

TEST(ScreenshotClipboard, AnotherProgramPastesTheSamePng) {
    PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no X server (Xvfb) can be started";
    // Under X11 the program that owns the selection hands over the data when another asks for it,
    // so the clipboard object has to stay alive until xclip has finished.
    auto clipboard = platform::X11Clipboard::open(server.display());
    ASSERT_TRUE(clipboard) << clipboard.error().message;
    test::TempFolder dir("shotclip");
    auto message = live_screenshot_result(
        shot_picture(), std::nullopt, [&](std::string png) { return clipboard_put_image(**clipboard, std::move(png)); },
        std::chrono::system_clock::now());
    EXPECT_EQ(test::english(message), "Screen shot copied");
    ASSERT_EQ(server.run({"xclip", "-o", "-selection", "clipboard", "-t", "image/png"}, dir.path() + "/pasted.png"), 0);
    EXPECT_EQ(slurp(dir.path() + "/pasted.png"), *live_screenshot_png(shot_picture()));
}

}  // namespace
}  // namespace varnwick
