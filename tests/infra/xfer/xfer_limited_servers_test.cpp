// Servers that allow a client few handles, connections or sessions, as NAS
// boxes and small devices do: an sftp-server with about ten open files, an
// SMB share that takes two tree connections, a vsftpd that allows one
// connection per address. A folder of many small files goes up and down
// whole through the copy job the program runs; the copy gives way to the
// limit (fewer files side by side, down to the one connection the server
// allows) instead of failing. Both sides are compared with sha256sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/job.hpp"
#include "domain/language.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/services/file_services.hpp"
#include "infra/services/job_runner.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/sftp/sshd_peer.hpp"
#include "infra/smb/smb_fs.hpp"
#include "infra/smb/smb_peer.hpp"
#include "support/scratch.hpp"
#include "xfer_places.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 300;

// `kFiles` files of 1 to 4,000 bytes in two folders and one of 12 MiB (a
// large file is written with several writes in flight), written straight
// to disk.
void make_album(const std::string& folder) {
    for (int i = 0; i < kFiles; ++i) {
        const std::string sub = folder + (i % 3 == 0 ? "/raw" : "");
        fs::create_directories(sub);
        testing::write_random_file(sub + "/s" + std::to_string(i) + ".bin", 1 + static_cast<std::size_t>(i * 13) % 4000,
                                   static_cast<unsigned>(i + 1));
    }
    testing::write_random_file(folder + "/raw/large.bin", (12u << 20) + 3, 0);
}

// Every file's relative name and sha256, as sha256sum prints them.
std::string sums_of(const std::string& folder) {
    return testing::run_output(
        {"sh", "-c", "cd \"$1\" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum", "sh", folder});
}

// How `got` (sha256sum lines) differs from `want`: the count of lines each
// lacks and the first few of them; empty when equal.
std::string difference(const std::string& got, const std::string& want) {
    const auto lines = [](const std::string& text) {
        std::set<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.insert(line);
        return out;
    };
    const std::set<std::string> g = lines(got), w = lines(want);
    std::vector<std::string> missing, extra;
    std::set_difference(w.begin(), w.end(), g.begin(), g.end(), std::back_inserter(missing));
    std::set_difference(g.begin(), g.end(), w.begin(), w.end(), std::back_inserter(extra));
    if (missing.empty() && extra.empty()) return {};
    std::string out = std::to_string(missing.size()) + " missing or different, " + std::to_string(extra.size()) +
                      " unexpected; first missing:";
    for (std::size_t i = 0; i < std::min<std::size_t>(3, missing.size()); ++i) out += " " + missing[i].substr(66);
    return out;
}

// Copies the album up into a folder of the server and back down, each
// through the copy job. `url` gives the server folder's location for "" and
// the album's there for "album"; the folder's files lie in `disk_folder`.
void expect_round_trip(const std::string& local_root, const std::function<std::string(std::string_view)>& url,
                       const std::string& disk_folder) {
    const std::string album = local_root + "/album";
    make_album(album);
    const std::string want = sums_of(album);
    ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), kFiles + 1);
    FileServices services = fs_services_create(RepaintNotifier());

    const auto up = test::run_job(services, CopyJob{{album}, url(""), false}).outcome;
    ASSERT_TRUE(up.ok()) << test::english(up.error());

    EXPECT_EQ(difference(sums_of(disk_folder + "/album"), want), "") << "upload";

    const std::string down = local_root + "/down";
    fs::create_directories(down);
    const auto back = test::run_job(services, CopyJob{{url("album")}, down, false}).outcome;
    ASSERT_TRUE(back.ok()) << test::english(back.error());
    EXPECT_EQ(difference(sums_of(down + "/album"), want), "") << "download";
}

TEST(LimitedServers, SftpServerWithTenOpenFilesTakesAFolderBothWays) {
    testing::SshdOptions limited;
    limited.open_files_limit = 13;
    testing::Sshd sshd(limited);
    if (!sshd.available()) GTEST_SKIP() << sshd.why_not();
    SftpLogin login;
    login.key_file = sshd.client_key();
    auto first = sftp_connect(sshd.key_server(), login, std::nullopt);
    if (!first && std::holds_alternative<UnknownHostKey>(first.error())) {
        first = sftp_connect(sshd.key_server(), login, std::get<UnknownHostKey>(first.error()).fingerprint);
    }
    if (!first) GTEST_SKIP() << test::english(connect_error_text(first.error()));
    test::TempFolder local("limited-sftp");
    const auto url = [&](std::string_view rel) {
        return remote_url_with_path(sshd.key_server(), rel.empty() ? sshd.files() : sshd.files() + "/" + std::string(rel));
    };
    expect_round_trip(local.path(), url, sshd.files());
    sftp_disconnect(sshd.key_server());
}

TEST(LimitedServers, SmbShareOfTwoConnectionsTakesAFolderBothWays) {
    test::TempFolder work("limited-smb");
    fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    testing::SmbPeer smb(work.path() + "/server", {.max_connections = 2});
    if (!smb.available()) GTEST_SKIP() << "smbd did not start (it serves only a test run as root)";
    smb_set_port(smb.port());
    smb_set_credentials("127.0.0.1", testing::kSmbUser, testing::kSmbPassword);
    smb_drop_connections();
    fs::create_directories(work.path() + "/local");
    const auto url = [](std::string_view rel) {
        return rel.empty() ? std::string("\\\\127.0.0.1\\photos") : "\\\\127.0.0.1\\photos\\" + std::string(rel);
    };
    expect_round_trip(work.path() + "/local", url, smb.photos());
    smb_forget_credentials("127.0.0.1");
}

TEST(LimitedServers, FtpServerOfOneConnectionPerAddressTakesAFolderBothWays) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "FTPS" : "FTP");
        test::TempFolder work("limited-ftp");
        testing::Vsftpd server(work.path(), {.tls = tls, .connections_per_address = 1});
        std::optional<testing::TrustedCa> trust;
        if (tls) trust.emplace(server.certificates()->ca_file);
        auto start = ftp_connect(server.server(), std::nullopt);
        ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
        fs::create_directories(work.path() + "/local");
        // The server's paths are the machine's own: its folder is server.root().
        const auto url = [&](std::string_view rel) {
            return remote_url_with_path(server.server(), rel.empty() ? server.root() : server.root() + "/" + std::string(rel));
        };
        expect_round_trip(work.path() + "/local", url, server.root());

        ftp_disconnect(server.server());
    }
}

}  // namespace
}  // namespace varnwick
