/*
 * Sends media to the simulated Ultimate and checks the requests that result. A file already on the
 * device is named by its path in a PUT, while a local one is uploaded whole in a POST under a
 * cleaned-up name. Starting a tune sets a mark on the client that the SID controls depend on, and
 * stopping it or running a program clears that mark, so the order of the calls matters there. The
 * fixture keeps the simulator's menu closed at the start of a test, and files written below its
 * storage folder appear as device files.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "infra/ultimate/ultimate_media_send.hpp"
#include "support/scratch.hpp"
#include "support/ultimate_simulator_suite.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using varnwick::test::UltimateSimulator;

namespace {

// Gives the digest as lowercase hex, two digits a byte, so that 10 becomes "0a" and the string can
// be compared with the simulator's. If hashing fails the result is empty, which matches no real
// digest.
std::string media_sha256_hex(const std::string& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    if (EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr) != 1) return {};
    std::string hex;
    for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
    return hex;
}

void write_media_file(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // before a test sends it.
    std::ofstream(p, std::ios::binary) << bytes;
}

class UltimateMediaSend : public test::SimulatorSuite {
protected:
    void SetUp() override {
        SimulatorSuite::SetUp();
        // A fatal assertion in the base leaves only the base's function, so without this check the
        // next line could use a simulator that never started.
        if (HasFatalFailure()) return;
        // SID player keys are refused while the menu is open, so each test begins with it closed.
        sim_->set_state({{"menu_open", false}});
    }
    std::vector<std::string> targets() {
        std::vector<std::string> t;
        for (const auto& e : sim_->log()) t.push_back(e["method"].get<std::string>() + " " + e["target"].get<std::string>());
        return t;
    }
    // Patches the one setting that decides how pause and resume is carried out.
    void set_interface(const std::string& type) {
        sim_->set_state({{"configs", {{"User Interface Settings", {{"Interface Type", {{"current", type}}}}}}}});
    }

};

TEST_F(UltimateMediaSend, DeviceFilesGoByPathWithTheirQueryEncoded) {
    // The storage folder is the device's root: Media/a&b.prg in it is /Media/a&b.prg to the
    // device. 174848 bytes is the size of a plain 35-track D64 image, 683 sectors of 256 bytes.
    write_media_file(std::filesystem::path(storage_->path()) / "Media/Games/Great Game (1985).d64", std::string(174848, '\0'));
    write_media_file(std::filesystem::path(storage_->path()) / "Media/a&b.prg", "\x01\x08");
    ASSERT_TRUE(ultimate_send_file(*client_, UltimateTarget::MountDriveB, false,
                                   UltimateDeviceFile{"/Media/Games/Great Game (1985).d64"})
                    .ok());
    ASSERT_TRUE(ultimate_send_file(*client_, UltimateTarget::RunProgram, false, UltimateDeviceFile{"/Media/a&b.prg"}).ok());
    // The type comes from the file extension and the mode from the writable flag. A bare & would
    // end the parameter early, so it is sent as %26; slashes and spaces are encoded too, while
    // parentheses stay.
    EXPECT_EQ(targets(),
              (std::vector<std::string>{
                  "PUT /v1/drives/b:mount?type=d64&mode=readonly&image=%2FMedia%2FGames%2FGreat%20Game%20(1985).d64",
                  "PUT /v1/runners:run_prg?file=%2FMedia%2Fa%26b.prg"}));
    EXPECT_EQ(sim_->state()["drives"][1]["b"]["image_file"], "Great Game (1985).d64");

    // The device's own refusal reaches the user.
    EXPECT_EQ(test::english(ultimate_send_file(*client_, UltimateTarget::RunProgram, false, UltimateDeviceFile{"/Media/gone.prg"}).error()),
              "Ultimate (HTTP 400): File not found: /Media/gone.prg");
}

TEST_F(UltimateMediaSend, ChecksBeforeSendingNothing) {
    struct Case {
        UltimateTarget target;
        bool writable;
        UltimateMediaSource source;
        std::string text;
    };
    const std::string local_image = std::string(storage_->path()) + "/x.d81";
    // The image exists, so the refusal of a read/write mount below cannot come from a missing
    // file.
    write_media_file(local_image, "image");
    for (const auto& c : {
             // The type is checked before the file is opened: /nowhere/.prg does not exist, yet it
             // fails for its type, because a name that only starts with a dot has no extension.
             Case{UltimateTarget::RunProgram, false, UltimateDeviceFile{"/Music/music.sid"},
                  "This file type does not support the selected Ultimate action."},
             Case{UltimateTarget::MountDriveA, false, UltimateDeviceFile{"/Media/disk.prg"},
                  "This file type does not support the selected Ultimate action."},
             Case{UltimateTarget::RunProgram, false, UltimateLocalFile{"/nowhere/.prg"},
                  "This file type does not support the selected Ultimate action."},
             Case{UltimateTarget::MountDriveA, true, UltimateLocalFile{local_image},
                  "Copy the image to device storage before mounting it read/write."},
             Case{UltimateTarget::RunProgram, false, UltimateLocalFile{std::string(storage_->path()) + "/missing.prg"},
                  "Cannot open the media file: No such file or folder"},
         }) {
        EXPECT_EQ(test::english(ultimate_send_file(*client_, c.target, c.writable, c.source).error()), c.text);
    }
    EXPECT_TRUE(sim_->log().empty());
}

TEST_F(UltimateMediaSend, LocalFilesAreUploadedWholeUnderASafeName) {
    struct Case {
        std::string name;
        UltimateTarget target;
        std::string query;
        std::string upload_name;
    };
    std::string bytes;
    // 70000 bytes is more than 64 KiB, so an upload cut at that size would show in both the size
    // and the digest. The values run through all 256 bytes, zero included.
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7);
    // The name goes inside a quoted header value. A quote or control character becomes an
    // underscore, Cyrillic letters stay, and the byte 0xff, which is not valid UTF-8, becomes the
    // replacement character EF BF BD.
    for (const auto& c : {Case{"x.d81", UltimateTarget::MountDriveA, "drives/a:mount?type=d81&mode=readonly", "x.d81"},
                          Case{"my\"file.prg", UltimateTarget::RunProgram, "runners:run_prg", "my_file.prg"},
                          Case{"игра\x01.crt", UltimateTarget::RunCartridge, "runners:run_crt", "игра_.crt"},
                          Case{"tune\xff.sid", UltimateTarget::PlaySid, "runners:sidplay", "tune\xEF\xBF\xBD.sid"}}) {
        // Cleared in every round, so the log holds this row's upload alone.
        sim_->clear_log();
        const std::string path = std::string(storage_->path()) + "/pc/" + c.name;
        write_media_file(path, bytes);
        auto r = ultimate_send_file(*client_, c.target, false, UltimateLocalFile{path});
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        auto log = sim_->log();
        ASSERT_EQ(log.size(), 1u) << c.name;
        EXPECT_EQ(log[0]["method"], "POST");
        EXPECT_EQ(log[0]["target"], "/v1/" + c.query);
        EXPECT_EQ(log[0]["content_type"], "application/octet-stream");
        EXPECT_EQ(log[0]["content_disposition"], "attachment; filename=\"" + c.upload_name + "\"");
        EXPECT_EQ(log[0]["body_size"], bytes.size());
        EXPECT_EQ(log[0]["body_sha256"], media_sha256_hex(bytes));
    }
}

TEST_F(UltimateMediaSend, SidControlsWorkOnlyAfterATuneStartedHere) {
    const std::string none = "No SID has been loaded on this connection.";
    EXPECT_EQ(test::english(ultimate_sid_control(*client_, SidControl::NextSubtune).error()), none);
    write_media_file(std::filesystem::path(storage_->path()) / "Music/tune.sid", "PSID");
    write_media_file(std::filesystem::path(storage_->path()) / "Games/game.prg", "\x01\x08");
    ASSERT_TRUE(ultimate_send_file(*client_, UltimateTarget::PlaySid, false, UltimateDeviceFile{"/Music/tune.sid"}).ok());
    sim_->clear_log();

    ASSERT_TRUE(ultimate_sid_control(*client_, SidControl::PreviousSubtune).ok());
    auto log = sim_->log();
    // A player key takes two requests: the menu screen is queried first, then the key is tapped.
    // The previous subtune is the minus key.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0]["target"], "/v1/machine:menu_screen");
    EXPECT_EQ(log[1]["json"], nlohmann::json::parse(R"({"events":[{"input":["minus"],"kind":"keyboard","transition":"tap"}]})"));

    sim_->set_state({{"menu_open", true}});
    EXPECT_EQ(test::english(ultimate_sid_control(*client_, SidControl::FastForward).error()),
              "Close the Ultimate menu before sending SID player keys.");
    sim_->set_state({{"menu_open", false}});

    // As in the client tests, one string serves both outcomes: a row that fails when it should not
    // shows its error text against the request it expected.
    struct PauseCase {
        std::string interface_type;
        std::string expected_last;  // request target, or the failure text
    };
    // With "Freeze" the menu button itself pauses, so the menu state does not matter. The overlay
    // needs a player key and therefore a closed menu. Any other name, such as "HDMI", is refused
    // instead of guessed at.
    for (const auto& c : {PauseCase{"Freeze", "PUT /v1/machine:menu_button"},
                          PauseCase{"Overlay on HDMI", "POST /v1/machine:input"},
                          PauseCase{"HDMI", "The Ultimate did not report a supported menu interface type."}}) {
        set_interface(c.interface_type);
        sim_->clear_log();
        auto r = ultimate_sid_control(*client_, SidControl::PauseResume);
        if (!r.ok()) {
            EXPECT_EQ(test::english(r.error()), c.expected_last);
            continue;
        }
        auto t = targets();
        EXPECT_EQ(t.back(), c.expected_last);
        // The menu button needs no menu-screen query.
        EXPECT_EQ(std::count(t.begin(), t.end(), "GET /v1/machine:menu_screen"), c.interface_type == "Freeze" ? 0 : 1);
        // The next row may need the menu closed, so it is put back whatever this row's button
        // press did to it.
        sim_->set_state({{"menu_open", false}});
    }

    sim_->clear_log();
    // Stop is a reset and not a player key, so it must work with the menu open and without asking
    // for its state. It also clears the mark, as the next call shows.
    sim_->set_state({{"menu_open", true}});
    ASSERT_TRUE(ultimate_sid_control(*client_, SidControl::Stop).ok());
    EXPECT_EQ(targets(), (std::vector<std::string>{"PUT /v1/machine:reset"}));
    EXPECT_EQ(test::english(ultimate_sid_control(*client_, SidControl::NextSubtune).error()), none);

    ASSERT_TRUE(ultimate_send_file(*client_, UltimateTarget::PlaySid, false, UltimateDeviceFile{"/Music/tune.sid"}).ok());
    // Running a program replaces the tune, so the controls must refuse again although a tune was
    // started just before.
    ASSERT_TRUE(ultimate_send_file(*client_, UltimateTarget::RunProgram, false, UltimateDeviceFile{"/Games/game.prg"}).ok());
    EXPECT_EQ(test::english(ultimate_sid_control(*client_, SidControl::PauseResume).error()), none);
}

struct ImagePathCase {
    std::string path;
    bool valid;
};

class UltimateImagePath : public ::testing::TestWithParam<ImagePathCase> {};

TEST_P(UltimateImagePath, AcceptsOnlyAbsoluteImagePaths) {
    EXPECT_EQ(ultimate_valid_image_path(GetParam().path), GetParam().valid) << GetParam().path;
}

// Each refused path but the last three breaks one rule in an otherwise good path: no leading
// slash, an empty folder name, a wildcard, a folder ending in a dot or space, "..", a backslash or
// a control character. The extension is matched in any case, as .D71 shows, and letters outside
// ASCII are allowed.
INSTANTIATE_TEST_SUITE_P(Paths, UltimateImagePath,
                         ::testing::Values(ImagePathCase{"/Media/games/disk.d64", true},
                                           ImagePathCase{"/Usb0/Игры/диск.D71", true},
                                           ImagePathCase{"Media/disk.d64", false},
                                           ImagePathCase{"/Media//disk.d64", false},
                                           ImagePathCase{"/Media/gam?s/disk.d64", false},
                                           ImagePathCase{"/Media/ga*s/disk.d64", false},
                                           ImagePathCase{"/Media/games./disk.d64", false},
                                           ImagePathCase{"/Media/games /disk.d64", false},
                                           ImagePathCase{"/Media/../disk.d64", false},
                                           ImagePathCase{"/Media/a\\b/disk.d64", false},
                                           ImagePathCase{"/Media/a\x01/disk.d64", false},
                                           ImagePathCase{"/Media/disk.prg", false},
                                           ImagePathCase{"/", false},
                                           ImagePathCase{"", false}));

}  // namespace
