// Transfers broken off half-way: a cancelled overwrite keeps the old file
// (checked with sha256sum on the server's disk), a connection killed during
// a move keeps every source file, and nothing temporary is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <utility>

#include "infra/ftp/ftp_peers.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "infra/xfer/xfer_endpoint.hpp"
#include "infra/xfer/xfer_move.hpp"
#include "infra/remote/raced_reader.hpp"
#include "xfer_places.hpp"
#include "job_clock_hook.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using test::Place;
using test::PlaceKind;
using test::Places;

using testing::ClockHook;

JobProgress hooked_progress(bool byte_progress) {
    JobProgress progress;
    progress.now = &ClockHook::now;
    progress.byte_progress = byte_progress;
    return progress;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(TransferInterrupt, CancelledOverwriteKeepsTheOldFileOnEveryTarget) {
    Places places(test::SmbPlace::With);
    const Place* local = places.find(PlaceKind::Local);
    const std::string source = local->url("new-content.bin");
    local->put("new-content.bin", test::bytes_of(12 << 20, 7));
    for (PlaceKind kind : {PlaceKind::Local, PlaceKind::Ftp, PlaceKind::Sftp, PlaceKind::Smb}) {
        const Place* target = places.find(kind);
        if (!target) continue;  // no SFTP or SMB server for this user here
        SCOPED_TRACE(target->name);
        const std::string folder = "overwrite-" + target->name;
        target->put(folder + "/big.bin", test::bytes_of(5 << 20, 8));
        const std::string on_disk = target->disk_root + "/" + folder + "/big.bin";
        const std::string before = testing::sha256sum(on_disk);

        JobProgress progress = hooked_progress(true);
        ClockHook hook(12, [&progress] { progress.cancel.cancel(); });
        auto result = xfer_copy({source}, target->url(folder + "/big.bin"), true, progress);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(test::english(result.error()), "Cancelled");
        EXPECT_GT(progress.done, 0u);
        EXPECT_LT(progress.done, std::uint64_t(12) << 20);
        EXPECT_EQ(testing::sha256sum(on_disk), before);
        EXPECT_EQ(names_in(target->disk_root + "/" + folder), std::vector<std::string>{"big.bin"});
    }
}

TEST(TransferInterrupt, KilledConnectionDuringAMoveKeepsEverySource) {
    Places places(test::SmbPlace::With);
    struct Case {
        PlaceKind from, to;
    };
    for (Case c : {Case{PlaceKind::Ftp, PlaceKind::Local}, Case{PlaceKind::Local, PlaceKind::Ftp},
                   Case{PlaceKind::Sftp, PlaceKind::Local}, Case{PlaceKind::Local, PlaceKind::Sftp},
                   Case{PlaceKind::Smb, PlaceKind::Local}, Case{PlaceKind::Local, PlaceKind::Smb}}) {
        const Place* from = places.find(c.from);
        const Place* to = places.find(c.to);
        if (!from || !to) continue;
        const Place* server = c.from == PlaceKind::Local ? to : from;
        SCOPED_TRACE(from->name + " → " + to->name);
        const std::string tag = from->name + "-to-" + to->name;
        std::map<std::string, std::string> album;
        for (int i = 0; i < 4; ++i) {
            const std::string rel = tag + "/album/track " + std::to_string(i) + ".flac";
            album[rel] = test::bytes_of(3 << 20, 30 + i);
            from->put(rel, album[rel]);
        }
        to->put(tag + "-target", std::nullopt);

        JobProgress progress = hooked_progress(false);
        ClockHook hook(20, [&] {
            if (server->kind == PlaceKind::Ftp) places.ftp().process().kill_sessions();
            if (server->kind == PlaceKind::Sftp) places.sshd()->kill_sessions();
            if (server->kind == PlaceKind::Smb) places.smb()->kill_sessions();
        });
        auto result = xfer_move({from->url(tag + "/album")}, to->url(tag + "-target"), false, progress);
        if (result.ok()) {
            // The kill fell between two files and the next one logged in
            // again: then the whole album must have arrived.
            for (const auto& [rel, bytes] : album)
                EXPECT_EQ(to->read(tag + "-target/" + rel.substr(tag.size() + 1)), bytes);
            continue;
        }
        for (const auto& [rel, bytes] : album) EXPECT_EQ(from->read(rel), bytes) << rel;
        EXPECT_TRUE(progress.undo.empty());
    }
}

using test::RacedReader;

// The folder showed the name free, and another client took it while the
// upload to an SFTP, SMB or FTP server (each writes a hidden name first, and
// each server's rename would replace the other's file) ran. Whether the
// upload then completes or fails, the other's file stays as it is, and
// nothing temporary of ours remains.
TEST(TransferInterrupt, ANameTakenDuringANewUploadStaysTheOthers) {
    Places places(test::SmbPlace::With);
    for (PlaceKind kind : {PlaceKind::Sftp, PlaceKind::Smb, PlaceKind::Ftp}) {
        const Place* server = places.find(kind);
        if (!server) continue;  // no such server for this user here
        for (const bool fail : {false, true}) {
            SCOPED_TRACE(server->name + (fail ? ": the upload fails" : ": the upload completes"));
            const std::string folder = "taken-" + server->name + (fail ? "-failing" : "");
            server->put(folder, std::nullopt);
            auto endpoint = xfer_endpoint_for_path(server->url(folder + "/doc.txt"));
            ASSERT_TRUE(endpoint) << test::english(endpoint.error());
            const auto open = [&]() -> Result<RemoteReaderPtr> {
                return RemoteReaderPtr(std::make_unique<RacedReader>(
                    [&] { server->put(folder + "/doc.txt", std::string("the other's file")); }, fail));
            };
            JobProgress progress;
            const Status uploaded = xfer_upload(open, *endpoint->remote, 1000, false, progress);
            EXPECT_FALSE(uploaded) << "the upload replaced a file it had not seen";
            if (!fail && !uploaded) {
                EXPECT_EQ(uploaded.error().kind, ErrorKind::AlreadyExists) << test::english(uploaded.error());
            }
            EXPECT_EQ(server->read(folder + "/doc.txt"), std::optional<std::string>("the other's file"));
            EXPECT_EQ(names_in(server->disk_root + "/" + folder), std::vector<std::string>{"doc.txt"});
        }
    }
}

TEST(TransferInterrupt, AKeptServerConnectionThatDiedIsReplacedByANewLogin) {
    Places places;
    const Place* local = places.find(PlaceKind::Local);
    const Place* ftp = places.find(PlaceKind::Ftp);
    local->put("again/a.bin", test::bytes_of(100'000, 40));
    JobProgress first;
    ASSERT_TRUE(xfer_copy({local->url("again/a.bin")}, ftp->url("one.bin"), false, first).ok());
    // The server ends every connection, also the one kept for the next transfer.
    places.ftp().process().kill_sessions();
    JobProgress second;
    auto copied = xfer_copy({local->url("again/a.bin")}, ftp->url("two.bin"), false, second);
    ASSERT_TRUE(copied.ok()) << test::english(copied.error());
    EXPECT_EQ(ftp->read("two.bin"), local->read("again/a.bin"));
}

}  // namespace
}  // namespace varnwick
