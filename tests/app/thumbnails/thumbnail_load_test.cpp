// The load behind one thumbnail, through the preview loader the program
// uses: large JPEGs decoded at a reduced size, pictures inside archives and
// on servers, and every file that gives no picture.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/thumbnails/thumbnail_cache.hpp"
#include "app/thumbnails/thumbnail_worker.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/preview/image_decode.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// A baseline JPEG of w × h: red growing to the right over a blue ground.
std::vector<std::uint8_t> thumb_test_jpeg(std::uint32_t width, std::uint32_t height, int quality = 80) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    jpeg_mem_dest(&info, &out, &out_size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<std::uint8_t> row(std::size_t{width} * 3);
    for (std::uint32_t x = 0; x < width; ++x) {
        row[x * 3] = static_cast<std::uint8_t>(x * 255 / std::max(1u, width - 1));
        row[x * 3 + 1] = 0;
        row[x * 3 + 2] = 160;
    }
    while (info.next_scanline < height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<std::uint8_t> bytes(out, out + out_size);
    std::free(out);
    return bytes;
}

void thumb_write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same JPEG with the size in its frame header replaced.
std::vector<std::uint8_t> thumb_jpeg_declaring(std::uint16_t width, std::uint16_t height) {
    std::vector<std::uint8_t> bytes = thumb_test_jpeg(64, 64);
    for (std::size_t i = 2; i + 9 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
            bytes[i + 5] = static_cast<std::uint8_t>(height >> 8);
            bytes[i + 6] = static_cast<std::uint8_t>(height);
            bytes[i + 7] = static_cast<std::uint8_t>(width >> 8);
            bytes[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return bytes;
}

// In a child process: limits the address space to what it uses now plus the
// file and 48 MiB, loads the thumbnail and exits 0 when it arrived whole. The
// child runs the test again up to here in a folder of its own, which its exit
// would leave behind: it removes that folder first.
[[noreturn]] void thumb_load_in_small_address_space(const std::string& path) {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    const rlim_t room = static_cast<rlim_t>(pages) * 4096 + fs::file_size(path) + (48u << 20);
    const rlimit limit{room, room};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
    const bool whole = [&] {
        auto picture = thumbnail_picture_load(path);
        return picture && picture->width == 160;
    }();
    std::error_code ignored;
    fs::remove_all(fs::path(path).parent_path(), ignored);
    std::_Exit(whole ? 0 : 1);
}

class ThumbnailLoad : public ::testing::Test {
protected:
    test::TempFolder scratch{"thumbload"};
    std::string dir = scratch.path();
};

TEST_F(ThumbnailLoad, A24MegapixelJpegComesBackFittedTo160) {
    thumb_write(dir + "/big.jpg", thumb_test_jpeg(6000, 4000));
    auto picture = thumbnail_picture_load(dir + "/big.jpg");
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 160u);
    EXPECT_EQ(picture->height, 107u);
    // Left dark, right red, blue throughout: not shifted, turned or smeared.
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return &picture->rgba[(std::size_t{y} * 160 + x) * 4]; };
    EXPECT_LT(at(2, 50)[0], 30);
    EXPECT_GT(at(157, 50)[0], 225);
    EXPECT_NEAR(at(80, 10)[2], 160, 12);
    EXPECT_EQ(at(80, 100)[3], 255);
}

// The full picture would take 96 MB; scaled inside the decode and reduced row
// by row as it comes, it never exists. Run in a child process whose address
// space leaves room for the file and a little more, never for the full picture.
TEST_F(ThumbnailLoad, A24MegapixelJpegNeverExistsAtFullSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves its own address space";
#else
    thumb_write(dir + "/big.jpg", thumb_test_jpeg(6000, 4000));
    const std::string path = dir + "/big.jpg";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(thumb_load_in_small_address_space(path), ::testing::ExitedWithCode(0), "");
#endif
}

TEST_F(ThumbnailLoad, FilesThatGiveNoPictureShowTheirIcon) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<std::uint8_t> jpeg_then_noise = {0xFF, 0xD8, 0xFF, 0xE0};
    for (int i = 0; i < 400; ++i) jpeg_then_noise.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    std::vector<std::uint8_t> png_then_noise = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (int i = 0; i < 400; ++i) png_then_noise.push_back(static_cast<std::uint8_t>(i * 53 + 5));
    const std::string text = "just some words, not a picture\n";
    const Case cases[] = {
        {"notes.jpg", std::vector<std::uint8_t>(text.begin(), text.end())},
        {"broken.jpg", jpeg_then_noise},
        {"broken.png", png_then_noise},
        {"empty.png", {}},
        {"huge.jpg", thumb_jpeg_declaring(60000, 60000)},
        {"wide.jpg", thumb_jpeg_declaring(16385, 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        thumb_write(dir + "/" + c.name, c.bytes);
        EXPECT_FALSE(thumbnail_picture_load(dir + "/" + c.name).has_value());
    }
    // Larger than the loader reads for a picture (64 MiB), even when valid at its start.
    {
        const std::string big = dir + "/over.jpg";
        thumb_write(big, thumb_test_jpeg(64, 64));
        fs::resize_file(big, (64u << 20) + 1);
        EXPECT_FALSE(thumbnail_picture_load(big).has_value());
    }
}

TEST_F(ThumbnailLoad, AHugeDeclaredSizeIsRefusedBeforeAnythingIsAllocated) {
    // The refusal is the size check's own text, not a failed allocation.
    struct Case {
        std::uint16_t width, height;
        const char* error;
    };
    for (const Case c : {Case{60000, 60000, "Image size exceeds limit"}, Case{16385, 8, "Image size exceeds limit"},
                         Case{10000, 10000, "Memory limit exceeded"}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<std::uint8_t> bytes = thumb_jpeg_declaring(c.width, c.height);
        auto decoded = decode_preview_image("jpg", bytes, kThumbnailMaxSide);
        ASSERT_FALSE(decoded.ok());
        EXPECT_EQ(test::english(decoded.error()), c.error);
    }
}

TEST_F(ThumbnailLoad, PicturesInsideArchivesLoadByTheirPath) {
    if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "zip is not installed";
    const std::string name = "фото 写真 🌅.jpg";
    fs::create_directory(dir + "/in");
    thumb_write(dir + "/in/" + name, thumb_test_jpeg(320, 200));
    const std::string cmd = "cd '" + dir + "/in' && zip -q ../pack.zip *.jpg";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    auto picture = thumbnail_picture_load(dir + "/pack.zip/" + name);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 160u);
    EXPECT_EQ(picture->height, 100u);
}

TEST_F(ThumbnailLoad, PicturesOnAServerLoadThroughItsConnection) {
    testing::Vsftpd server(dir);
    const std::string name = "снимок 🌄.jpg";
    thumb_write(server.root() + "/" + name, thumb_test_jpeg(800, 400));
    thumb_write(server.root() + "/fake.png", std::vector<std::uint8_t>{'n', 'o', 'p', 'e'});
    auto start = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
    auto picture = thumbnail_picture_load(*start + "/" + name);
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 160u);
    EXPECT_EQ(picture->height, 80u);
    EXPECT_FALSE(thumbnail_picture_load(*start + "/fake.png").has_value());
}

// The program's own worker: a thread per load, the answer collected by a
// later lookup and the window asked for that frame.
TEST_F(ThumbnailLoad, TheWorkerAnswersAndWakesTheWindow) {
    thumb_write(dir + "/a.jpg", thumb_test_jpeg(300, 300));
    RepaintNotifier repaint;
    std::atomic<int> wakes{0};
    repaint.attach([&] { ++wakes; });
    ThumbnailCache cache(thumbnail_thread_starter(repaint));
    const ThumbnailKey key{dir + "/a.jpg", fs::file_size(dir + "/a.jpg"), FileTime{1}};
    ASSERT_EQ(cache.lookup(key), nullptr);
    ASSERT_TRUE(cache.loading());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (wakes.load() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(wakes.load(), 1);
    const PictureTexture* texture = cache.lookup(key);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width(), 160u);
    EXPECT_EQ(texture->height(), 160u);
    EXPECT_FALSE(cache.loading());
    repaint.unhook();
}

}  // namespace
}  // namespace varnwick
