/*
 * Checks that cartridge images reach the device unchanged and that freeze_read_crt leaves a
 * descriptor ready for upload. The helpers build repeatable images with freeze_write_crt and hash
 * them. The fixture writes the bytes to a file, ultimate_send_file sends that file to the
 * simulator, and the size and SHA-256 that the simulator logged are compared with the bytes. The
 * last test needs no device and hands raw descriptors straight to freeze_read_crt.
 */
#include "infra/ultimate/freeze_crt_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "domain/freeze_cartridge.hpp"
#include "infra/ultimate/ultimate_media_send.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator_suite.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using varnwick::test::UltimateSimulator;

namespace {

// Compared as text with the logged body_sha256, so each byte must give two lower-case digits: 10
// becomes "0a". A failed digest gives an empty string.
std::string freeze_reader_sha256(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr) != 1) return {};
    std::string hex;
    for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
    return hex;
}

std::string freeze_reader_cartridge(bool wizball) {
    FreezeSnapshot s;
    // i * 13 alone repeats every 256 bytes; i >> 9 adds one per 512, so byte 0 is 0 but byte 512
    // is 1, and a shifted block shows up.
    for (std::size_t i = 0; i < s.ram.size(); ++i) s.ram[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9));
    s.cpu_state = {0x10, 0x20, 0x30, 0xF0, 0x2F, 0x37};
    auto written = freeze_write_crt(s, wizball);
    EXPECT_TRUE(written.ok());
    return std::string(written->begin(), written->end());
}

class FreezeCrtUpload : public test::SimulatorSuite {
protected:
    void SetUp() override {
        SimulatorSuite::SetUp();
        if (HasFatalFailure()) return;
    }
    std::string pc_file(const std::string& name, const std::string& bytes) {
        const auto p = std::filesystem::path(storage_->path()) / "pc" / name;
        std::filesystem::create_directories(p.parent_path());
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

};

TEST_F(FreezeCrtUpload, CartridgesReachTheDeviceByteForByte) {
    const std::string ours = freeze_reader_cartridge(false);
    std::string near_size;
    // Makes 73937 bytes, from which the first three cases take 73935, 73936 and all 73937.
    for (int i = 0; i < 73937; ++i) near_size += static_cast<char>(i * 31 + 7);
    struct Case {
        std::string name;
        std::string bytes;
    };
    const Case cases[] = {
        {"short.crt", near_size.substr(0, 73935)},
        {"exact.crt", near_size.substr(0, 73936)},
        {"long.crt", near_size},
        {"header but one byte short.crt", ours.substr(0, 73935)},
        {"header and one byte more.crt", ours + '\0'},
        {"frozen test cartridge.CRT", ours},
        {"frozen wizball — игра 🎮.crt", freeze_reader_cartridge(true)},
    };
    for (const auto& c : cases) {
        // With the log emptied for each case, a log size of 1 below means that this upload took
        // exactly one request.
        sim_->clear_log();
        auto r = ultimate_send_file(*client_, UltimateTarget::RunCartridge, false, UltimateLocalFile{pc_file(c.name, c.bytes)});
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        const auto log = sim_->log();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0]["target"], "/v1/runners:run_crt") << c.name;
        EXPECT_EQ(log[0]["body_size"], c.bytes.size()) << c.name;
        EXPECT_EQ(log[0]["body_sha256"], freeze_reader_sha256(c.bytes)) << c.name;
    }
}

TEST(FreezeCrtReader, LeavesTheFileAtItsStartOrNamesTheReadFailure) {
    test::TempFolder dir("freeze-reader");
    const std::string cartridge = freeze_reader_cartridge(true);
    const std::string path = dir.path() + "/frozen.crt";
    std::ofstream(path, std::ios::binary) << cartridge;

    // Even when handed over part-way through, the whole file is looked at and
    // the upload then starts from its first byte.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 1000, SEEK_SET), 1000);
    auto r = freeze_read_crt(fd);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_FALSE(r->has_value());
    // Moving by 0 from the current position changes nothing and returns the offset.
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    ::close(fd);

    struct Case {
        const char* what;
        int flags;
        std::string text;
    };
    // Linux opens both kinds successfully, but reading from either fails with EBADF, so the error
    // has to come from freeze_read_crt and not from open.
    for (const auto& c : {Case{"open for writing only", O_WRONLY, "This file handle cannot be used for it"},
                          Case{"a path handle", O_PATH, "This file handle cannot be used for it"}}) {
        const int unreadable = ::open(path.c_str(), c.flags | O_CLOEXEC);
        ASSERT_GE(unreadable, 0) << c.what;
        auto failed = freeze_read_crt(unreadable);
        ASSERT_FALSE(failed.ok()) << c.what;
        EXPECT_EQ(test::english(failed.error()), c.text) << c.what;
        ::close(unreadable);
    }
}

}  // namespace
