// PRG and SEQ files written into a D64 that lives on a C64 Ultimate's
// storage: the import job against a real vsftpd serving the storage folder,
// the device's drives faked. The image on the server is checked with cc1541
// and cbmconvert; a control connection cut in the middle of the swap must
// leave the old image at its path or in the staging folder, and say which.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../d64/d64_fixtures.hpp"
#include "../d64/d64_jobs.hpp"
#include "domain/language.hpp"
#include "domain/remote.hpp"
#include "fake_drive_access.hpp"
#include "ftp_cutting_proxy.hpp"
#include "infra/file_services.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/ultimate/mounted_image.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

std::string bytes_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

class DeviceImageImport : public ::testing::Test {
protected:
    void SetUp() override {
        set_language(Language::English);
        if (!testing::tool_available("cc1541") || !testing::tool_available("cbmconvert")) {
            GTEST_SKIP() << "cc1541 and cbmconvert are installed by scripts/setup.sh";
        }
        games = server.root() + "/Games";
        fs::create_directories(games);
        ASSERT_EQ(testing::run_tool({"cc1541", "-n", "device", "game.d64"}, games).exit_code, 0);
        original = testing::read_file(games + "/game.d64");
        devices.access->eject_all();
        attach(server.server());
    }
    void TearDown() override {
        for (const auto& s : attached) ftp_disconnect(s);
    }

    void attach(const RemoteServer& s) {
        auto start = ftp_connect(s, std::nullopt);
        ASSERT_TRUE(start.ok()) << connect_error_text(start.error());
        ASSERT_TRUE(ftp_attach_ultimate(s, client).ok());
        attached.push_back(s);
    }
    std::string image_location(const RemoteServer& s) const {
        return *ftp_disk_image_location_of(remote_url_with_path(s, games + "/game.d64"));
    }
    std::string source(const std::string& name, const Bytes& data) {
        testing::write_file(local / name, data);
        return (local / name).string();
    }
    JobOutcome import(const std::vector<std::string>& sources, const RemoteServer& s) {
        return testing::run_job_to_end(services, ImportToDiskImageJob{sources, image_location(s), false});
    }
    Bytes on_server() const { return testing::read_file(games + "/game.d64"); }
    std::vector<std::string> staging_folders() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(games)) {
            if (e.path().filename().string().rfind("vw-d64-", 0) == 0) found.push_back(e.path().string());
        }
        return found;
    }

    testing::TempDir work, local;
    testing::Vsftpd server{work.path().string()};
    testing::FakeDriveAccessScope devices;
    std::shared_ptr<UltimateClient> client = testing::fake_ultimate_client();
    std::vector<RemoteServer> attached;
    std::string games;
    Bytes original;
    FileServices services = fs_services_create(RepaintNotifier());
};

TEST_F(DeviceImageImport, PrgAndSeqFilesOfEdgeSizesLandInTheImageOnTheDevice) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"EMPTY.PRG", {}},
        {"sector.prg", testing::pattern(254, 1)},
        {"over.prg", testing::pattern(255, 2)},
        {"big.prg", testing::pattern(40'000, 3)},
        {"notes.seq", testing::pattern(300, 4)},
    };
    std::vector<std::string> sources;
    for (const auto& [name, data] : files) sources.push_back(source(name, data));

    auto outcome = import(sources, server.server());
    ASSERT_TRUE(outcome.ok()) << outcome.error().text;
    EXPECT_EQ(*outcome, "D64: added 5, replaced 0, skipped 0");

    // The image on the server, as outside tools read it.
    testing::write_file(local / "back.d64", on_server());
    const auto valid = testing::run_tool({"cc1541", "-V", "back.d64"}, local.path());
    EXPECT_EQ(valid.exit_code, 0) << valid.out;
    const auto listing = testing::run_tool({"cc1541", "-U", "1", "back.d64"}, local.path());
    // 1 + 1 + 2 + 158 + 2 blocks.
    EXPECT_NE(listing.out.find("500 BLOCKS FREE."), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find("\"NOTES\"            SEQ"), std::string::npos) << listing.out;
    const fs::path out = local / "extracted";
    fs::create_directory(out);
    testing::run_tool({"cbmconvert", "-N", "-d", "../back.d64"}, out);
    std::vector<std::string> extracted, expected;
    for (const auto& f : fs::directory_iterator(out)) extracted.push_back(bytes_text(testing::read_file(f.path())));
    for (const auto& [name, data] : files) expected.push_back(bytes_text(data));
    std::sort(extracted.begin(), extracted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(extracted, expected);

    EXPECT_TRUE(staging_folders().empty());
    // Checked when opened and again under the session lock before the swap.
    EXPECT_EQ(devices.access->reads, 2);
    EXPECT_EQ(devices.access->locks, 1);
    EXPECT_FALSE(devices.access->held);
}

TEST_F(DeviceImageImport, AnImageADriveShowsIsRefusedUntilEjected) {
    const std::string prg = source("one.prg", testing::pattern(10, 5));
    // The drive shows the name as FAT keeps it; it is the same file.
    devices.access->mount_in_a("GAME.D64", ascii_upper(games) + "/");
    auto refused = import({prg}, server.server());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().text,
              "The image is mounted in Ultimate drive a, or its reported path may refer to the same file. Eject it "
              "before copying into it.");
    EXPECT_EQ(on_server(), original);
    EXPECT_TRUE(staging_folders().empty());

    devices.access->eject_all();
    auto done = import({prg}, server.server());
    ASSERT_TRUE(done.ok()) << done.error().text;
    EXPECT_NE(on_server(), original);
}

TEST_F(DeviceImageImport, ALeftStagingFolderBlocksTheNameInAnyLetterCase) {
    EXPECT_EQ(mounted_staging_folder_name("New disk.d64"), "vw-d64-cf3236d5cac69aa0");
    EXPECT_EQ(mounted_staging_folder_name("NEW DISK.D64"), "vw-d64-cf3236d5cac69aa0");
    const std::string left = games + "/" + mounted_staging_folder_name("GAME.D64");
    fs::create_directory(left);
    auto outcome = import({source("one.prg", testing::pattern(10, 6))}, server.server());
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().text, "Another import or a recovery folder already exists at " + left + ".");
    EXPECT_EQ(on_server(), original);
    EXPECT_TRUE(fs::is_empty(left));
}

struct CutCase {
    std::string label;
    testing::CutPlan plan;
    bool published;  // the new image ends up in place
};

TEST_F(DeviceImageImport, ACutControlConnectionLeavesTheOldImageWhereTheMessageSays) {
    const std::vector<CutCase> cases = {
        // Before the old image moves: it never left its path.
        {"first RNFR", {"RNFR", 1, false}, false},
        // The old image is aside when the new one should move in: it goes back.
        {"second RNFR", {"RNFR", 2, false}, false},
        // The rename was made but its reply lost: reading back shows it done.
        {"reply to the first RNTO lost", {"RNTO", 1, false}, true},
        {"reply to the second RNTO lost", {"RNTO", 2, false}, true},
        // The device is gone after the cut: nothing can be put back.
        {"first RNFR, then unreachable", {"RNFR", 1, true}, false},
        {"second RNFR, then unreachable", {"RNFR", 2, true}, false},
    };
    const std::string prg = source("one.prg", testing::pattern(100, 7));
    const std::string image_path = games + "/game.d64";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& f : staging_folders()) fs::remove_all(f);
        testing::write_file(image_path, original);
        testing::FtpCuttingProxy proxy(server.server().port, c.plan);
        const RemoteServer cut_server{"anonymous", "127.0.0.1", proxy.port(), RemoteProtocol::Ftp};
        attach(cut_server);

        auto outcome = import({prg}, cut_server);
        EXPECT_TRUE(proxy.has_cut());
        if (c.published) {
            ASSERT_TRUE(outcome.ok()) << outcome.error().text;
            EXPECT_NE(on_server(), original);
            EXPECT_TRUE(staging_folders().empty());
            continue;
        }
        ASSERT_FALSE(outcome.ok());
        const std::string& message = outcome.error().text;
        EXPECT_EQ(message.rfind(image_path + ": ", 0), 0u) << message;
        if (fs::exists(image_path) && testing::read_file(image_path) == original) {
            if (!c.plan.refuse_afterwards) {
                EXPECT_TRUE(staging_folders().empty()) << message;
            }
            continue;
        }
        // Not at its path: then it is the backup in the staging folder, and
        // the message names that file.
        const auto folders = staging_folders();
        ASSERT_EQ(folders.size(), 1u) << message;
        bool found = false;
        for (const auto& f : fs::directory_iterator(folders[0])) {
            if (f.path().extension() != ".bak") continue;
            found = true;
            EXPECT_EQ(testing::read_file(f.path()), original);
            EXPECT_NE(message.find(f.path().string()), std::string::npos) << message;
        }
        EXPECT_TRUE(found) << message;
    }
}

}  // namespace
}  // namespace varnwick
