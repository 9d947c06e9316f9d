// Transfers against an FTP server that misbehaves at the worst moment: the
// check of a target breaks, the server refuses or dies half-way through an
// upload, a download is cut short. Every case runs as a queued job and then
// looks at the server's files: an old file must be intact, nothing short may
// sit under a real name, and a failure is reported as one, naming the file.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "domain/language.hpp"
#include "infra/ftp/fake_ftp_server.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/services/file_services.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "infra/xfer/xfer_move.hpp"
#include "support/scratch.hpp"
#include "xfer_places.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeFtpServer;
using Session = FakeFtpServer::Session;

void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Takes `keep` bytes of an upload, then answers with `reply`.
FakeFtpServer::Handler stor_cut_after(std::size_t keep, std::string reply) {
    return [keep, reply](Session& s, const std::string& path) {
        s.reply("150 Ready for data");
        const int fd = s.accept_data();
        std::string content;
        char chunk[65536];
        for (ssize_t n; fd >= 0 && content.size() < keep && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
            content.append(chunk, static_cast<std::size_t>(n));
        }
        content.resize(std::min(content.size(), keep));
        s.close_data(fd);
        s.server().set_file(path, content);  // what a real server keeps of a broken STOR
        if (reply.empty()) {
            s.close();  // the server died
        } else {
            s.reply(reply);
        }
    };
}

class FtpFaultsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.add_folder("/pub");
        fake.set_file("/pub/old.bin", old_content);
        auto url = ftp_connect(fake.server(), std::string("pw"));
        ASSERT_TRUE(url.ok());
    }
    void TearDown() override { ftp_disconnect(fake.server()); }

    std::string url(const std::string& path) const { return remote_url_with_path(fake.server(), path); }
    std::string local(const std::string& name, const std::string& bytes) {
        const std::string path = scratch.path() + "/" + name;
        write_file(path, bytes);
        return path;
    }
    JobOutcome run(const JobKind& kind) { return test::run_job(services, kind).outcome; }
    // Names the server holds in a folder that are not `except`.
    std::vector<std::string> other_files(const std::string& except) {
        std::vector<std::string> out;
        for (const std::string& line : fake.received()) {
            if (line.rfind("STOR ", 0) == 0 && line.substr(5) != except && fake.file(line.substr(5))) {
                out.push_back(line.substr(5));
            }
        }
        return out;
    }

    const std::string old_content = test::bytes_of(300'000, 3);
    FakeFtpServer fake;
    test::TempFolder scratch{"ftp-faults"};
    FileServices services = fs_services_create(RepaintNotifier());
};

// The target check breaks twice (the retry too): whatever the overwrite
// choice, the item fails with its name and the server's file is untouched.
TEST_F(FtpFaultsTest, TargetCheckThatBreaksWritesAndRemovesNothing) {
    fake.on("LIST", [](Session& s, const std::string&) { s.close(); });
    const std::string source = local("old.bin", test::bytes_of(500'000, 9));
    for (const bool overwrite : {true, false}) {
        SCOPED_TRACE(overwrite);
        for (const JobKind& job : {JobKind(CopyJob{{source}, url("/pub/old.bin"), overwrite}),
                                   JobKind(MoveJob{{source}, url("/pub/old.bin"), overwrite})}) {
            const JobOutcome outcome = run(job);
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(test::english(outcome.error()).rfind("old.bin: ", 0), 0u) << test::english(outcome.error());
            EXPECT_EQ(fake.file("/pub/old.bin"), old_content);
            EXPECT_TRUE(std::filesystem::exists(source));
        }
    }
    EXPECT_EQ(fake.count("STOR"), 0);
    EXPECT_EQ(fake.count("DELE"), 0);
    EXPECT_EQ(fake.count("RNTO"), 0);
}

// A move whose source cannot be looked at is a failure, not a skipped item.
TEST_F(FtpFaultsTest, MoveWhoseSourceCheckBreaksFailsWithTheName) {
    fake.on("LIST", [](Session& s, const std::string&) { s.close(); });
    const JobOutcome outcome = run(MoveJob{{url("/pub/old.bin")}, scratch.path(), false});
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(test::english(outcome.error()).rfind("old.bin: ", 0), 0u) << test::english(outcome.error());
    EXPECT_EQ(fake.file("/pub/old.bin"), old_content);
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/old.bin"));
}

// The server refuses or dies in the middle of an upload: an old file stays
// whole, a new one never appears under its name, no partial file is left,
// and the server's own words are the error.
TEST_F(FtpFaultsTest, UploadBrokenOffHalfWayLeavesNoShortFileAndKeepsTheOld) {
    struct Case {
        const char* target;
        const char* reply;  // empty: the server dies
        const char* text;
    };
    const std::string source = local("payload.bin", test::bytes_of(3'000'000, 5));
    for (const Case& c :
         {Case{"/pub/old.bin", "552 Disk quota exceeded", "(552). The server says: “Disk quota exceeded”"},
          Case{"/pub/new.bin", "552 Disk quota exceeded", "(552). The server says: “Disk quota exceeded”"},
          Case{"/pub/old.bin", "", ""}, Case{"/pub/new.bin", "", ""}}) {
        SCOPED_TRACE(std::string(c.target) + " " + c.reply);
        fake.on("STOR", stor_cut_after(1'000'000, c.reply));
        for (const JobKind& job :
             {JobKind(CopyJob{{source}, url(c.target), true}), JobKind(MoveJob{{source}, url(c.target), true})}) {
            const JobOutcome outcome = run(job);
            ASSERT_FALSE(outcome.ok());
            EXPECT_EQ(test::english(outcome.error()).rfind("payload.bin: ", 0), 0u) << test::english(outcome.error());
            EXPECT_NE(test::english(outcome.error()).find(c.text), std::string::npos) << test::english(outcome.error());
            EXPECT_EQ(fake.file("/pub/old.bin"), old_content);
            EXPECT_FALSE(fake.file("/pub/new.bin"));
            EXPECT_TRUE(std::filesystem::exists(source));
        }
    }
    EXPECT_EQ(fake.count("STOR /pub/old.bin"), 0);
    EXPECT_EQ(fake.count("STOR /pub/new.bin"), 0);
    EXPECT_EQ(fake.count("DELE /pub/old.bin"), 0);
    EXPECT_EQ(other_files(""), std::vector<std::string>{});
}

// A complete upload of a new file reaches its name only by a rename.
TEST_F(FtpFaultsTest, NewFileArrivesUnderItsNameOnlyWhenComplete) {
    const std::string bytes = test::bytes_of(700'000, 6);
    const std::string source = local("fresh.bin", bytes);
    const JobOutcome outcome = run(CopyJob{{source}, url("/pub/fresh.bin"), false});
    ASSERT_TRUE(outcome.ok()) << test::english(outcome.error());
    EXPECT_EQ(fake.file("/pub/fresh.bin"), bytes);
    EXPECT_EQ(fake.count("STOR /pub/fresh.bin"), 0);
    EXPECT_EQ(fake.count("RNTO /pub/fresh.bin"), 1);
}

// Listings per operation on a folder of many files: one per folder, not one
// or two per file, whichever way the files go.
TEST_F(FtpFaultsTest, EachFolderIsListedOncePerOperation) {
    constexpr int kFiles = 300;
    fake.add_folder("/many");
    for (int i = 0; i < kFiles; ++i) fake.set_file("/many/f" + std::to_string(i), std::string(10, 'x'));
    const auto listings_of = [&](const std::string& folder) {
        return fake.count("LIST " + folder) + fake.count("MLSD " + folder);
    };
    const auto all_listings = [&] { return fake.count("LIST") + fake.count("MLSD"); };

    const int before = all_listings();
    const JobOutcome down = run(CopyJob{{url("/many")}, scratch.path(), false});
    ASSERT_TRUE(down.ok()) << test::english(down.error());
    EXPECT_EQ(listings_of("/many"), 1);
    EXPECT_LE(all_listings() - before, 3) << "the folder once, its parent for the checks of the item";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path() + "/many"), {}), kFiles);

    // Into the existing folder on the server again: every name is there.
    const int up_before = all_listings();
    const JobOutcome up = run(CopyJob{{scratch.path() + "/many"}, url("/"), false});
    ASSERT_TRUE(up.ok()) << test::english(up.error());
    EXPECT_EQ(test::english(*up), "Copied: 1 item, existing skipped: 300");
    EXPECT_LE(all_listings() - up_before, 3);

    const int delete_before = all_listings();
    const JobOutcome removed = run(DeleteJob{{url("/many")}});
    ASSERT_TRUE(removed.ok()) << test::english(removed.error());
    EXPECT_LE(all_listings() - delete_before, 3);
    EXPECT_FALSE(fake.file("/many/f0"));
}

// An upload-only folder stores files but renames nothing: new files still
// arrive whole, under their own names once the refusal was seen.
TEST(FtpUploadOnly, NewFilesArriveWhereRenamingIsRefused) {
    test::TempFolder folder("ftp-incoming");
    testing::Vsftpd server(folder.path(), {.upload_only = true});
    auto start = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
    std::vector<std::string> sources;
    for (int i = 0; i < 3; ++i) {
        sources.push_back(folder.path() + "/up-" + std::to_string(i) + ".bin");
        write_file(sources.back(), test::bytes_of(100'000, 20 + i));
    }
    JobProgress progress;
    auto copied = xfer_copy(sources, *start, false, progress);
    ASSERT_TRUE(copied.ok()) << test::english(copied.error());
    for (const std::string& source : sources) {
        const std::string name = std::filesystem::path(source).filename();
        EXPECT_EQ(testing::sha256sum(server.root() + "/" + name), testing::sha256sum(source));
    }
    EXPECT_LE(server.logged("RNFR"), 1) << "the refusal is learned once";
    ftp_disconnect(server.server());
}

// A server that allows an address two connections (the session's and one
// for transfers, as small NAS boxes do) takes a folder of many small files:
// the files that go side by side never open a third, every one arrives
// whole under its name, and nothing temporary is left.
TEST(FtpConnectionLimit, AFolderOfSmallFilesGoesWholeOverTwoConnections) {
    test::TempFolder folder("ftp-two-connections");
    testing::Vsftpd server(folder.path(), {.connections_per_address = 2});
    auto start = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
    const auto content = [](int i) {
        return test::bytes_of(500 + static_cast<std::size_t>(i), static_cast<unsigned>(i));
    };
    constexpr int kFiles = 120;
    for (int i = 0; i < kFiles; ++i) {
        write_file(folder.path() + "/album/part-" + std::to_string(i % 3) + "/f" + std::to_string(i), content(i));
    }
    JobProgress progress;
    auto copied = xfer_copy({folder.path() + "/album"}, *start, false, progress);
    ASSERT_TRUE(copied.ok()) << test::english(copied.error());
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(server.root() + "/album")) {
        if (e.is_directory()) continue;
        const std::string name = e.path().filename().string();
        names.push_back(name);
        ASSERT_TRUE(name.starts_with("f")) << "left behind: " << name;
        std::ifstream in(e.path(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content(std::stoi(name.substr(1)))) << name;
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kFiles));
    ftp_disconnect(server.server());
}

// The clock of a job that stops the server at its n-th reading (the copy
// loop reads it once per 256 KiB piece).
struct StopServerAt {
    static inline std::atomic<int> readings{0};
    static inline int at = 0;
    static inline testing::Vsftpd* server = nullptr;
    static std::chrono::steady_clock::time_point now() {
        if (++readings == at && server) server->process().stop();
        return std::chrono::steady_clock::time_point() + std::chrono::milliseconds(60) * readings.load();
    }
};

// A real server that dies in the middle of an upload, plain and over TLS:
// an overwritten file keeps its old bytes (sha256sum on the server's disk)
// and a new file never appears, short, under its name.
TEST(FtpServerDeath, UploadCutByAServerCrashLeavesNothingShortUnderTheName) {
    for (const bool tls : {false, true}) {
        for (const bool existing : {true, false}) {
            for (const bool move : {false, true}) {
                SCOPED_TRACE(std::string(tls ? "FTPS" : "FTP") + (existing ? " overwrite" : " new") +
                             (move ? " move" : " copy"));
                test::TempFolder folder("ftp-death");
                testing::Vsftpd server(folder.path(), {.tls = tls});
                std::optional<testing::TrustedCa> trust;
                if (tls) trust.emplace(server.certificates()->ca_file);
                const std::string target = server.root() + "/target.bin";
                if (existing) write_file(target, test::bytes_of(2'000'000, 1));
                const std::string before = existing ? testing::sha256sum(target) : "";
                const std::string source = folder.path() + "/source.bin";
                write_file(source, test::bytes_of(12 << 20, 2));
                auto start = ftp_connect(server.server(), std::nullopt);
                ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));

                StopServerAt::readings = 0;
                StopServerAt::at = 10;
                StopServerAt::server = &server;
                JobProgress progress;
                progress.now = &StopServerAt::now;
                progress.byte_progress = true;
                const std::string url = remote_url_with_path(server.server(), target);
                auto result =
                    move ? xfer_move({source}, url, true, progress) : xfer_copy({source}, url, true, progress);
                StopServerAt::server = nullptr;
                ASSERT_FALSE(result.ok());
                EXPECT_EQ(test::english(result.error()).rfind("source.bin: ", 0), 0u) << test::english(result.error());
                if (existing) {
                    EXPECT_EQ(testing::sha256sum(target), before);
                } else {
                    EXPECT_FALSE(std::filesystem::exists(target));
                }
                EXPECT_TRUE(std::filesystem::exists(source));
                ftp_disconnect(server.server());
            }
        }
    }
}

}  // namespace
}  // namespace varnwick
