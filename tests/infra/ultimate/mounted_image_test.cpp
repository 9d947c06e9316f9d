// PRG and SEQ files written into a D64 that lives on a C64 Ultimate's
// storage: the import job against a real vsftpd serving the storage folder,
// the device's drives faked. The image on the server is checked with cc1541
// and cbmconvert; a control connection cut in the middle of the swap must
// leave the old image at its path or in the staging folder, and say which.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "../d64/d64_fixtures.hpp"
#include "../d64/d64_jobs.hpp"
#include "domain/language.hpp"
#include "domain/remote.hpp"
#include "fake_drive_access.hpp"
#include "ftp_cutting_proxy.hpp"
#include "infra/disk_images/disk_image_blank.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/services/file_services.hpp"
#include "infra/ultimate/mounted_image.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

std::string device_bytes_text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The device's FTP side: vsftpd (LIST) or pure-ftpd (MLSD, needs root).
class DeviceImageImport : public ::testing::TestWithParam<bool> {
public:
    void SetUp() override {
        if (!testing::tool_available("cc1541") || !testing::tool_available("cbmconvert")) {
            GTEST_SKIP() << "cc1541 and cbmconvert are installed by scripts/setup.sh";
        }
        if (GetParam()) {
            pure.emplace(work.path().string());
            if (!pure->available()) GTEST_SKIP() << pure->why_not();
            storage = pure->server();
            password = "secret";
            games = pure->root() + "/Games";
        } else {
            vsftpd.emplace(work.path().string());
            storage = vsftpd->server();
            games = vsftpd->root() + "/Games";
        }
        fs::create_directories(games);
        ASSERT_EQ(testing::run_tool({"cc1541", "-n", "device", "game.d64"}, games).exit_code, 0);
        original = testing::read_file(games + "/game.d64");
        hand_to_server();
        devices.access->eject_all();
        const std::string start = attach(storage);
        games_ftp = (start == "/" ? "" : start) + "/Games";
    }
    void TearDown() override {
        for (const auto& s : attached) ftp_disconnect(s);
    }

    // pure-ftpd's sessions run as "nobody": what the test made becomes theirs.
    void hand_to_server() const {
        if (!pure) return;
        constexpr uid_t kNobody = 65534;
        ASSERT_EQ(::chown(games.c_str(), kNobody, kNobody), 0);
        for (const auto& e : fs::recursive_directory_iterator(games)) {
            ASSERT_EQ(::chown(e.path().c_str(), kNobody, kNobody), 0);
        }
    }

    // The start folder's FTP path.
    std::string attach(const RemoteServer& s) {
        auto start = ftp_connect(s, password);
        EXPECT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
        EXPECT_TRUE(ftp_attach_ultimate(s, client).ok());
        attached.push_back(s);
        return start.ok() ? parse_remote_location(*start)->path : std::string();
    }
    std::string image_location(const RemoteServer& s) const {
        return *ftp_disk_image_location_of(remote_url_with_path(s, games_ftp + "/game.d64"));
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
    // The FTP path of a file below the image's folder on the disk.
    std::string ftp_path_of(const std::string& disk_path) const { return games_ftp + disk_path.substr(games.size()); }

    testing::TempDir work, local;
    std::optional<testing::Vsftpd> vsftpd;
    std::optional<testing::PureFtpd> pure;
    RemoteServer storage;
    std::optional<std::string> password;
    testing::FakeDriveAccessScope devices;
    std::shared_ptr<UltimateClient> client = testing::fake_ultimate_client();
    std::vector<RemoteServer> attached;
    std::string games, games_ftp;  // the image's folder on the disk and on the server
    Bytes original;
    FileServices services = fs_services_create(RepaintNotifier());
};

INSTANTIATE_TEST_SUITE_P(Servers, DeviceImageImport, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PureFtpd" : "Vsftpd"; });

TEST_P(DeviceImageImport, PrgAndSeqFilesOfEdgeSizesLandInTheImageOnTheDevice) {
    const std::vector<std::pair<std::string, Bytes>> files = {
        {"EMPTY.PRG", {}},
        {"sector.prg", testing::pattern(254, 1)},
        {"over.prg", testing::pattern(255, 2)},
        {"big.prg", testing::pattern(40'000, 3)},
        {"notes.seq", testing::pattern(300, 4)},
    };
    std::vector<std::string> sources;
    for (const auto& [name, data] : files) sources.push_back(source(name, data));

    auto outcome = import(sources, storage);
    ASSERT_TRUE(outcome.ok()) << outcome.error().message;
    EXPECT_EQ(test::english(*outcome), "D64: added 5, replaced 0, skipped 0");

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
    for (const auto& f : fs::directory_iterator(out))
        extracted.push_back(device_bytes_text(testing::read_file(f.path())));
    for (const auto& [name, data] : files) expected.push_back(device_bytes_text(data));
    std::sort(extracted.begin(), extracted.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(extracted, expected);

    EXPECT_TRUE(staging_folders().empty());
    // Checked when opened and again under the session lock before the swap.
    EXPECT_EQ(devices.access->reads, 2);
    EXPECT_EQ(devices.access->locks, 1);
    EXPECT_FALSE(devices.access->held);
}

TEST_P(DeviceImageImport, AnImageADriveShowsIsRefusedUntilEjected) {
    const std::string prg = source("one.prg", testing::pattern(10, 5));
    // The drive shows the name as FAT keeps it; it is the same file.
    devices.access->mount_in_a("GAME.D64", ascii_upper(games_ftp) + "/");
    auto refused = import({prg}, storage);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(test::english(refused.error().message),
              "The image is mounted in Ultimate drive a, or its reported path may refer to the same file. Eject it "
              "before copying into it.");
    EXPECT_EQ(on_server(), original);
    EXPECT_TRUE(staging_folders().empty());

    devices.access->eject_all();
    auto done = import({prg}, storage);
    ASSERT_TRUE(done.ok()) << done.error().message;
    EXPECT_NE(on_server(), original);
}

TEST_P(DeviceImageImport, ALeftStagingFolderBlocksTheNameInAnyLetterCase) {
    EXPECT_EQ(mounted_staging_folder_name("New disk.d64"), "vw-d64-cf3236d5cac69aa0");
    EXPECT_EQ(mounted_staging_folder_name("NEW DISK.D64"), "vw-d64-cf3236d5cac69aa0");
    const std::string left = games + "/" + mounted_staging_folder_name("GAME.D64");
    fs::create_directory(left);
    hand_to_server();
    auto outcome = import({source("one.prg", testing::pattern(10, 6))}, storage);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(test::english(outcome.error().message), "Another import or a recovery folder already exists at " + ftp_path_of(left) + ".");
    EXPECT_EQ(on_server(), original);
    EXPECT_TRUE(fs::is_empty(left));
}

struct DeviceCutCase {
    std::string label;
    testing::CutPlan plan;
    bool published;  // the new image ends up in place
    // A change whose reply was lost is never sent again: how often vsftpd
    // saw this verb during the publication (empty: not counted).
    std::string counted_verb = {};
    int server_saw = 0;
};

TEST_P(DeviceImageImport, ACutControlConnectionLeavesTheOldImageWhereTheMessageSays) {
    const std::vector<DeviceCutCase> cases = {
        // Before the old image moves: it never left its path.
        {"first RNFR", {"RNFR", 1, false}, false},
        // The old image is aside when the new one should move in: it goes back.
        {"second RNFR", {"RNFR", 2, false}, false},
        // The rename was made but its reply lost: reading back shows it done.
        {"reply to the first RNTO lost", {"RNTO", 1, false}, true, "RNFR", 2},
        {"reply to the second RNTO lost", {"RNTO", 2, false}, true, "RNFR", 2},
        {"reply to MKD of the staging folder lost", {"MKD", 1, false}, true, "MKD", 1},
        {"reply to DELE of the backup lost", {"DELE", 1, false}, true, "DELE", 1},
        {"reply to RMD of the staging folder lost", {"RMD", 1, false}, true, "RMD", 1},
        // A broken transfer starts again on a new login; the read-back of
        // the staged image proves the upload.
        {"upload cut", {"STOR", 1, false}, true},
        // The upload breaks for good: the staging folder goes, nothing else changed.
        {"upload cut, no new connections", {"STOR", 1, true}, false},
        // The read-back at the final path breaks: the new image stays, the
        // old one is kept as the backup, and the message says where.
        {"final read-back cut, no new connections", {"RETR", 5, true}, false},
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
        hand_to_server();
        testing::FtpCuttingProxy proxy(storage.port, c.plan);
        const RemoteServer cut_server{storage.user, "127.0.0.1", proxy.port(), RemoteProtocol::Ftp};
        attach(cut_server);

        const int saw_before = vsftpd && !c.counted_verb.empty() ? vsftpd->logged(c.counted_verb) : 0;
        auto outcome = import({prg}, cut_server);
        EXPECT_TRUE(proxy.has_cut());
        if (vsftpd && !c.counted_verb.empty()) {
            EXPECT_EQ(vsftpd->logged(c.counted_verb) - saw_before, c.server_saw);
        }
        if (c.published) {
            ASSERT_TRUE(outcome.ok()) << outcome.error().message;
            EXPECT_NE(on_server(), original);
            EXPECT_TRUE(staging_folders().empty());
            continue;
        }
        ASSERT_FALSE(outcome.ok());
        const std::string message = test::english(outcome.error().message);
        EXPECT_EQ(message.rfind(ftp_path_of(image_path) + ": ", 0), 0u) << message;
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
            EXPECT_NE(message.find(ftp_path_of(f.path().string())), std::string::npos) << message;
        }
        EXPECT_TRUE(found) << message;
    }
}

struct DevicePublishFault {
    std::string label;
    std::function<void(DeviceImageImport&)> before_publish;
    std::string message;  // "{image}" stands for the image's path
    bool image_changed_by_test = false;
};

// Something changes between reading the image and publishing it: the
// publication stops, the staging folder goes, and the image is what it was.
TEST_P(DeviceImageImport, ChangesBeforeThePublicationStopItWithNothingLeft) {
    const std::string in_use =
        "The image is mounted in Ultimate drive a, or its reported path may refer to the same file. Eject it before "
        "copying into it.";
    const std::vector<DevicePublishFault> cases = {
        {"image rewritten by someone else",
         [](DeviceImageImport& t) {
             testing::write_file(t.games + "/game.d64", testing::pattern(174'848, 9));
             t.hand_to_server();
         },
         "{image}: The original D64 changed during the import. Retry the operation.", true},
        {"drive mounts the image", [](DeviceImageImport& t) { t.devices.access->mount_in_a("game.d64", t.games_ftp); },
         "{image}: " + in_use},
        {"device status unreadable",
         [](DeviceImageImport& t) { t.devices.access->failure = "Ultimate HTTP request failed: Timeout"; },
         "{image}: Ultimate HTTP request failed: Timeout"},
        {"reconnected with a new client",
         [](DeviceImageImport& t) {
             ASSERT_TRUE(ftp_attach_ultimate(t.storage, testing::fake_ultimate_client()).ok());
         },
         "Connect via Ctrl+K → Ultimate so the mounted drives can be checked before editing this D64."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testing::write_file(games + "/game.d64", original);
        hand_to_server();
        devices.access->eject_all();
        devices.access->failure.reset();
        ASSERT_TRUE(ftp_attach_ultimate(storage, client).ok());

        auto edit = mounted_open_for_import(image_location(storage));
        ASSERT_TRUE(edit.ok()) << edit.error();
        const Bytes before = on_server();
        c.before_publish(*this);
        const Bytes expected_after = c.image_changed_by_test ? on_server() : before;

        JobProgress progress;
        Status published = mounted_publish_import(*edit, testing::pattern(174'848, 10), progress);
        ASSERT_FALSE(published.ok());
        std::string message = c.message;
        if (auto at = message.find("{image}"); at != std::string::npos) message.replace(at, 7, edit->image.path);
        EXPECT_EQ(test::english(published.error().message), message);
        EXPECT_EQ(on_server(), expected_after);
        EXPECT_TRUE(staging_folders().empty());
        EXPECT_FALSE(devices.access->held);
    }

    // Cancelled before it starts: exactly the cancellation, nothing touched.
    auto edit = mounted_open_for_import(image_location(storage));
    ASSERT_TRUE(edit.ok()) << edit.error();
    JobProgress progress;
    progress.cancel.cancel();
    Status cancelled = mounted_publish_import(*edit, testing::pattern(174'848, 11), progress);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().is_cancelled());
    EXPECT_EQ(test::english(cancelled.error().message), "Cancelled");
    EXPECT_EQ(on_server(), original);
    EXPECT_TRUE(staging_folders().empty());

    // Cancelled while the drives are checked under the lock, the last moment
    // a cancel counts: the staged image goes, the old one stays.
    JobProgress late;
    devices.access->on_read = [&late] { late.cancel.cancel(); };
    Status late_cancel = mounted_publish_import(*edit, testing::pattern(174'848, 11), late);
    devices.access->on_read = nullptr;
    ASSERT_FALSE(late_cancel.ok());
    EXPECT_TRUE(late_cancel.error().is_cancelled());
    EXPECT_EQ(test::english(late_cancel.error().message), "Cancelled");
    EXPECT_EQ(on_server(), original);
    EXPECT_TRUE(staging_folders().empty());
    EXPECT_FALSE(devices.access->held);
}

TEST_P(DeviceImageImport, LocationsThatCannotBeEditedAreRefusedBeforeAnythingIsRead) {
    const std::string connect =
        "Connect via Ctrl+K → Ultimate so the mounted drives can be checked before editing this D64.";
    const RemoteServer s = storage;
    RemoteServer tls = s;
    tls.protocol = RemoteProtocol::Ftps;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {image_location(s) + "/FILE.prg", "Choose the remote D64 itself as the destination."},
        {*ftp_disk_image_location_of(remote_url_with_path(tls, games_ftp + "/game.d64")), connect},
        {*ftp_disk_image_location_of(remote_url_with_path(s, games_ftp + "/ga*e.d64")),
         "The destination contains an ambiguous wildcard."},
        {"d64+ftp://", "Invalid remote D64 location."},
    };
    for (const auto& [location, text] : cases) {
        SCOPED_TRACE(location);
        auto edit = mounted_open_for_import(location);
        ASSERT_FALSE(edit.ok());
        EXPECT_EQ(test::english(edit.error()), text);
    }
    EXPECT_EQ(devices.access->reads, 0);

    // An image too large for any D64 is refused by its listed size.
    testing::write_file(games + "/game.d64", testing::pattern(206'115, 12));
    hand_to_server();
    auto large = mounted_open_for_import(image_location(s));
    ASSERT_FALSE(large.ok());
    EXPECT_EQ(test::english(large.error()), games_ftp + "/game.d64: file too large");
}

TEST_P(DeviceImageImport, ABlankImageIsPlacedInADeviceFolderOnlyOnce) {
    const std::string folder = remote_url_with_path(storage, games_ftp);
    auto made = blank_d64_create(folder, "Новый диск 🎮", "NEW DISK", "01");
    ASSERT_TRUE(made.ok()) << made.error().message;
    EXPECT_EQ(*made, remote_url_with_path(storage, games_ftp + "/Новый диск 🎮.d64"));
    const Bytes image = testing::read_file(games + "/Новый диск 🎮.d64");
    EXPECT_EQ(image.size(), 174'848u);
    testing::write_file(local / "blank.d64", image);
    const auto valid = testing::run_tool({"cc1541", "-V", "-U", "1", "blank.d64"}, local.path());
    EXPECT_EQ(valid.exit_code, 0) << valid.out;
    EXPECT_NE(valid.out.find("664 BLOCKS FREE."), std::string::npos) << valid.out;
    EXPECT_TRUE(staging_folders().empty());

    auto same = blank_d64_create(folder, "Новый диск 🎮.D64", "OTHER", "02");
    ASSERT_FALSE(same.ok());
    EXPECT_EQ(test::english(same.error().message), "A file or folder named “Новый диск 🎮.D64” already exists.");
    EXPECT_EQ(testing::read_file(games + "/Новый диск 🎮.d64"), image);

    auto root = blank_d64_create(remote_url_with_path(storage, "/"), "x", "X", "01");
    ASSERT_FALSE(root.ok());
    EXPECT_EQ(test::english(root.error().message), "Open a storage volume on the Ultimate first.");
}

}  // namespace
}  // namespace varnwick
