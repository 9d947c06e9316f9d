// The disk image checks as the program runs them: the drive access that goes
// to the device over HTTP (the simulator) while a real vsftpd serves the same
// storage folder. What the drives report decides whether a PRG may be copied
// into a D64 on the device; the image is then read back with cc1541 and
// cbmconvert.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "../../support/ultimate_simulator.hpp"
#include "../d64/d64_fixtures.hpp"
#include "../d64/d64_jobs.hpp"
#include "domain/language.hpp"
#include "domain/remote.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/services/file_services.hpp"
#include "infra/ultimate/drive_checks.hpp"
#include "infra/ultimate/http_drive_access.hpp"
#include "infra/ultimate/mounted_image.hpp"
#include "infra/ultimate/ultimate_client.hpp"
#include "infra/ultimate/ultimate_requests.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class WiredDeviceImage : public ::testing::Test {
public:
    void SetUp() override {
        if (!testing::tool_available("cc1541") || !testing::tool_available("cbmconvert")) {
            GTEST_SKIP() << "cc1541 and cbmconvert are installed by scripts/setup.sh";
        }
        vsftpd.emplace(work.path().string());
        games = vsftpd->root() + "/Games";
        fs::create_directories(games);
        ASSERT_EQ(testing::run_tool({"cc1541", "-n", "device", "game.d64"}, games).exit_code, 0);
        original = testing::read_file(games + "/game.d64");

        // vsftpd runs as the test's user, without a jail, so its paths are
        // the disk's own; the simulated device gets the same root, and one
        // path names the image over FTP and in the drives.
        auto started = test::UltimateSimulator::start("/");
        ASSERT_TRUE(started) << "the simulator did not start";
        simulator.emplace(std::move(*started));
        auto made = ultimate_client_new(simulator->host(), simulator->port(), "");
        ASSERT_TRUE(made.ok()) << made.error();
        client = *made;
        ultimate_set_drive_access(ultimate_http_drive_access());

        storage = vsftpd->server();
        auto start = ftp_connect(storage, std::nullopt);
        ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
        connected = true;
        const std::string folder = parse_remote_location(*start)->path;
        image_path = (folder == "/" ? "" : folder) + "/Games/game.d64";
        ASSERT_TRUE(ftp_attach_ultimate(storage, client).ok());
    }
    void TearDown() override {
        if (connected) ftp_disconnect(storage);
        ultimate_set_drive_access(nullptr);
    }

    JobOutcome copy_in(const std::string& name, const testing::Bytes& data) {
        testing::write_file(local / name, data);
        const auto image = ftp_disk_image_location_of(remote_url_with_path(storage, image_path));
        EXPECT_TRUE(image.has_value());
        return testing::run_job_to_end(services,
                                       ImportToDiskImageJob{{(local / name).string()}, image.value_or(""), false});
    }
    testing::Bytes on_server() const { return testing::read_file(games + "/game.d64"); }

    testing::TempDir work, local;
    std::optional<testing::Vsftpd> vsftpd;
    std::optional<test::UltimateSimulator> simulator;
    std::shared_ptr<UltimateClient> client;
    RemoteServer storage;
    bool connected = false;
    std::string games, image_path;  // the image's folder on the disk, its path over FTP and on the device
    testing::Bytes original;
    FileServices services = fs_services_create(RepaintNotifier());
};

TEST_F(WiredDeviceImage, APrgIsRefusedWhileDriveAHoldsTheImageAndLandsAfterEject) {
    // Mounted the way the program mounts a device image: read-only, and
    // confirmed by the drive list afterwards.
    ASSERT_EQ(ultimate_mount_device_image(*client, FloppyDrive::A, std::nullopt, image_path), std::nullopt);
    const auto drives = simulator->state()["drives"];
    EXPECT_EQ(drives[0]["a"]["image_file"], "game.d64");
    EXPECT_EQ(drives[0]["a"]["mode"], "readonly");

    const testing::Bytes prg = testing::pattern(600, 7);
    auto refused = copy_in("hello.prg", prg);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(test::english(refused.error().message),
              "The image is mounted in Ultimate drive a, or its reported path may refer to the same file. Eject it "
              "before copying into it.");
    EXPECT_EQ(on_server(), original);

    auto ejected = ultimate_eject(*client, UltimateDrive::A);
    ASSERT_TRUE(ejected.ok()) << ejected.error();
    auto done = copy_in("hello.prg", prg);
    ASSERT_TRUE(done.ok()) << done.error().message;

    testing::write_file(local / "back.d64", on_server());
    const auto valid = testing::run_tool({"cc1541", "-V", "back.d64"}, local.path());
    EXPECT_EQ(valid.exit_code, 0) << valid.out;
    const auto listing = testing::run_tool({"cc1541", "-U", "1", "back.d64"}, local.path());
    EXPECT_NE(listing.out.find("\"HELLO\""), std::string::npos) << listing.out;
    const fs::path out = local / "extracted";
    fs::create_directory(out);
    testing::run_tool({"cbmconvert", "-N", "-d", "../back.d64"}, out);
    std::vector<testing::Bytes> extracted;
    for (const auto& f : fs::directory_iterator(out)) extracted.push_back(testing::read_file(f.path()));
    ASSERT_EQ(extracted.size(), 1u);
    EXPECT_EQ(extracted[0], prg);
}

// A device that cannot say what its drives hold never gets its image
// rewritten; the user reads why.
TEST_F(WiredDeviceImage, AnUnreadableDriveReplyLeavesTheImageAlone) {
    struct Case {
        const char* what;
        nlohmann::json fault;
        std::string text_start;
    };
    const Case cases[] = {
        {"reply lost", {{"path", "/v1/drives"}, {"kind", "drop"}, {"times", 10}}, "Ultimate HTTP request failed: "},
        {"drive entry of the wrong shape",
         {{"path", "/v1/drives"},
          {"kind", "raw"},
          {"status", 200},
          {"body", R"({"drives": [{"a": {"image_file": 5}}], "errors": []})"},
          {"times", 10}},
         "Invalid Ultimate response: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        simulator->clear_faults();
        simulator->add_fault(c.fault);
        auto refused = copy_in("hello.prg", testing::pattern(10, 1));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(test::english(refused.error().message).rfind(c.text_start, 0), 0u) << refused.error().message;
        EXPECT_EQ(on_server(), original);
    }
}

}  // namespace
}  // namespace varnwick
