// A server that hangs in the middle of a copy: its processes are stopped
// with SIGSTOP, so nothing is closed and nothing answered. Cancel still ends
// the copy job within a second (a live server cancels in a tenth of a
// second), uploads and downloads, one
// big file and a folder of many small files that go side by side, on SFTP,
// SMB, FTP and FTPS. Temporary files left on the server are the next
// connection's to sweep.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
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
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kBigFile = 200u << 20;
constexpr int kSmallFiles = 4000;
constexpr auto kCancelBound = 1s;

// The two sources, made once per test: one big file and a folder of small
// files, with their copies on the server made as hard links.
struct Sources {
    std::string big, many;
    explicit Sources(const std::string& folder) : big(folder + "/big.bin"), many(folder + "/many") {
        fs::create_directories(many);
        testing::write_random_file(big, kBigFile, 1);
        for (int i = 0; i < kSmallFiles; ++i) {
            testing::write_random_file(many + "/f" + std::to_string(i), 500 + static_cast<std::size_t>(i) % 3000,
                                       static_cast<unsigned>(i + 2));
        }
    }
    // Links of both in `served` (a folder the server serves).
    void serve_in(const std::string& served) const {
        fs::create_hard_link(big, served + "/big.bin");
        fs::create_directories(served + "/many");
        for (const auto& e : fs::directory_iterator(many)) {
            fs::create_hard_link(e.path(), served + "/many/" + e.path().filename().string());
        }
    }
};

// Starts the copy as the program does, stops the server's processes once
// bytes moved, cancels, and checks that the job said "Cancelled" in time.
// `ended_first` tells of a copy that was done before the server could be
// stopped: it showed nothing, and the caller tries again.
void expect_cancel_in_time(const std::string& source, const std::string& destination,
                           const std::function<std::vector<pid_t>()>& server_processes, bool& ended_first) {
    ended_first = false;
    const FileServices services = fs_services_create(RepaintNotifier());
    JobState state = jobs_start(CopyJob{{source}, destination, false}, RepaintNotifier(), services.files);
    auto* running = std::get_if<RunningJob>(&state);
    ASSERT_NE(running, nullptr);
    std::optional<JobOutcome> outcome;
    JobMessage m;
    const auto next = [&](Clock::time_point until) -> const JobProgressMessage* {
        while (Clock::now() < until) {
            if (running->receiver.recv_timeout(m, 10ms) != RecvStatus::Value) continue;
            if (auto* p = std::get_if<JobProgressMessage>(&m)) return p;
            outcome = std::get<JobFinishedMessage>(m).outcome;
            return nullptr;
        }
        return nullptr;
    };
    for (const auto until = Clock::now() + 30s; !outcome && Clock::now() < until;) {
        const JobProgressMessage* p = next(until);
        if (p && p->done > 0) break;
    }
    if (outcome && outcome->ok()) {
        ended_first = true;
        return;
    }
    ASSERT_FALSE(outcome) << test::english(outcome->error());
    std::optional<testing::FrozenProcesses> frozen(std::in_place, server_processes());
    ASSERT_GT(frozen->count(), 0u);
    // The lanes run into the silent server and wait on it.
    std::this_thread::sleep_for(300ms);
    const Clock::time_point cancelled = Clock::now();
    running->cancel_flag.cancel();
    for (const auto until = cancelled + 60s; !outcome && Clock::now() < until;) next(until);
    const auto took = Clock::now() - cancelled;
    frozen.reset();
    ASSERT_TRUE(outcome) << "no outcome within a minute of the Cancel";
    EXPECT_LT(took, kCancelBound) << std::chrono::duration<double>(took).count() << " s";
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(test::english(outcome->error()), "Cancelled");
}

// Each source up into a fresh folder of the server and down from the
// server's copy into a fresh local folder, each cancelled on a frozen server.
// `connect` logs in anew before each case; `url` gives a location on the
// server for a path below its served folder.
void expect_every_case(const std::string& work, const std::string& served, const std::function<void()>& connect,
                       const std::function<std::string(const std::string&)>& url,
                       const std::function<std::vector<pid_t>()>& server_processes) {
    const Sources sources(work + "/sources");
    sources.serve_in(served);
    int n = 0;
    for (const bool upload : {true, false}) {
        for (const std::string name : {"big.bin", "many"}) {
            SCOPED_TRACE(std::string(upload ? "upload " : "download ") + name);
            // A loaded machine may let a fast copy end before the server
            // is stopped; such a round is run again into a fresh folder.
            bool ended_first = true;
            for (int round = 0; round < 3 && ended_first; ++round) {
                const std::string tag = "case-" + std::to_string(++n);
                connect();
                if (upload) {
                    fs::create_directories(served + "/" + tag);
                    expect_cancel_in_time(work + "/sources/" + name, url(tag), server_processes, ended_first);
                } else {
                    fs::create_directories(work + "/" + tag);
                    expect_cancel_in_time(url(name), work + "/" + tag, server_processes, ended_first);
                }
            }
            EXPECT_FALSE(ended_first) << "the copy ended before the server could be stopped, three times";
        }
    }
}

TEST(FrozenServer, CancelEndsSftpCopiesAtOnce) {
    testing::Sshd sshd;
    if (!sshd.available()) GTEST_SKIP() << sshd.why_not();
    const auto connect = [&] {
        SftpLogin login;
        login.key_file = sshd.client_key();
        auto first = sftp_connect(sshd.key_server(), login, std::nullopt);
        if (!first && std::holds_alternative<UnknownHostKey>(first.error())) {
            first = sftp_connect(sshd.key_server(), login, std::get<UnknownHostKey>(first.error()).fingerprint);
        }
        ASSERT_TRUE(first) << test::english(connect_error_text(first.error()));
    };
    test::TempFolder work("frozen-sftp");
    expect_every_case(
        work.path(), sshd.files(), connect,
        [&](const std::string& rel) { return remote_url_with_path(sshd.key_server(), sshd.files() + "/" + rel); },
        [&] { return sshd.session_pids(); });
    sftp_disconnect(sshd.key_server());
}

TEST(FrozenServer, CancelEndsSmbCopiesAtOnce) {
    test::TempFolder work("frozen-smb");
    fs::permissions(work.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
    testing::SmbPeer smb(work.path() + "/server");
    if (!smb.available()) GTEST_SKIP() << "smbd did not start (it serves only a test run as root)";
    smb_set_port(smb.port());
    smb_set_credentials("127.0.0.1", testing::kSmbUser, testing::kSmbPassword);
    expect_every_case(
        work.path(), smb.photos(), [] { smb_drop_connections(); },
        [](const std::string& rel) { return "\\\\127.0.0.1\\photos\\" + rel; }, [&] { return smb.session_pids(); });
    smb_forget_credentials("127.0.0.1");
}

TEST(FrozenServer, CancelEndsFtpAndFtpsCopiesAtOnce) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls ? "FTPS" : "FTP");
        test::TempFolder work("frozen-ftp");
        testing::Vsftpd server(work.path(), {.tls = tls});
        std::optional<testing::TrustedCa> trust;
        if (tls) trust.emplace(server.certificates()->ca_file);
        const auto connect = [&] {
            auto start = ftp_connect(server.server(), std::nullopt);
            ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
        };
        expect_every_case(
            work.path(), server.root(), connect,
            // The server's paths are the machine's own.
            [&](const std::string& rel) { return remote_url_with_path(server.server(), server.root() + "/" + rel); },
            [&] { return server.process().session_pids(); });
        ftp_disconnect(server.server());
    }
}

}  // namespace
}  // namespace varnwick
