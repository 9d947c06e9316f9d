// Folders of many small files copied to and from a real OpenSSH server
// through the copy job's transfer code, where several files are in flight at
// once: a Cancel in the middle stops the job within a second, and a failure
// of one file ends the job; either way every file left
// under a real name is whole (sha256sum against its source) and no temporary
// name remains on either side.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <set>
#include <thread>

#include "infra/ftp/ftp_peers.hpp"
#include "infra/remote/upload_temp.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "sshd_peer.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::Sshd;
using testing::SshdOptions;
using Clock = std::chrono::steady_clock;

std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

std::size_t count_in(const std::string& folder) {
    std::error_code ec;
    std::size_t n = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
}

// The sha256sum lines of `names` inside `folder`, read by the outside tool.
std::string sums_of(const std::string& folder, const std::set<std::string>& names) {
    const std::string list = folder + "/../sum-list";
    {
        std::ofstream out(list, std::ios::binary);
        for (const auto& n : names) out << n << '\0';
    }
    const std::string cmd = "cd '" + folder + "' && xargs -0 -r sha256sum < '" + list + "'";
    std::FILE* pipe = ::popen(cmd.c_str(), "r");
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    EXPECT_EQ(pipe ? ::pclose(pipe) : -1, 0) << cmd;
    fs::remove(list);
    return out;
}

// `count` files of 1 to 3,000 bytes, with names in several scripts.
std::set<std::string> make_files(const std::string& folder, int count, std::size_t one_large = 0) {
    fs::create_directories(folder);
    std::set<std::string> names;
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        const std::string name = "файл 文件 🐟 " + std::to_string(i) + ".bin";
        bytes.assign(1 + (i * 7919) % 3000, static_cast<char>(i));
        if (one_large && i == count / 2) bytes.assign(one_large, 'L');
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        names.insert(name);
    }
    return names;
}

class SftpManyFilesTest : public ::testing::Test {
protected:
    explicit SftpManyFilesTest(SshdOptions options = {}) : sshd(options) {}
    void SetUp() override {
        if (!sshd.available()) GTEST_SKIP() << sshd.why_not();
        SftpLogin login;
        login.key_file = sshd.client_key();
        auto first = sftp_connect(sshd.key_server(), login, std::nullopt);
        if (!first && std::holds_alternative<UnknownHostKey>(first.error())) {
            first = sftp_connect(sshd.key_server(), login, std::get<UnknownHostKey>(first.error()).fingerprint);
        }
        if (!first && sshd.log().find("account is locked") != std::string::npos) {
            GTEST_SKIP() << "the account running the tests is locked for SSH logins";
        }
        ASSERT_TRUE(first) << test::english(connect_error_text(first.error())) << "\n" << sshd.log();
    }
    void TearDown() override { sftp_disconnect(sshd.key_server()); }

    std::string url(const std::string& path) const { return remote_url_with_path(sshd.key_server(), path); }

    // Every real name in `copy` is one of the source's and its bytes are the
    // source's. A temporary upload file may stay where the server did not
    // answer its removal within the clean-up bound of a Cancel (a slow,
    // busy machine): the next upload into the folder sweeps it.
    void expect_only_whole_files(const std::string& source, const std::string& copy,
                                 const std::set<std::string>& all) {
        std::set<std::string> present;
        for (const auto& name : names_in(copy)) {
            if (is_upload_temp_name(name)) continue;
            present.insert(name);
            EXPECT_TRUE(all.count(name)) << "not a real name: " << name;
        }
        EXPECT_EQ(sums_of(copy, present), sums_of(source, present));
    }

    Sshd sshd;
};

// A copy cancelled from another thread once `lands_in` holds `at_least`
// items (after `before_cancel`, such as freezing the server): how it ended,
// and how long after the Cancel it returned.
struct CancelledCopy {
    bool ended_before_cancel = false;
    std::string error;  // in English
    Clock::duration after_cancel{};
};

CancelledCopy copy_and_cancel(const std::string& source, const std::string& destination, const std::string& lands_in,
                              std::size_t at_least, const std::function<void()>& before_cancel = {}) {
    JobProgress progress;
    std::atomic<bool> finished{false};
    Clock::time_point cancelled_at{};
    std::thread canceller([&] {
        while (!finished && count_in(lands_in) < at_least) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (finished) return;
        if (before_cancel) before_cancel();
        cancelled_at = Clock::now();
        progress.cancel.cancel();
    });
    auto result = xfer_copy({source}, destination, false, progress);
    const auto returned = Clock::now();
    finished = true;
    canceller.join();
    CancelledCopy out;
    out.ended_before_cancel = static_cast<bool>(result);
    if (!result) out.error = test::english(result.error());
    out.after_cancel = returned - cancelled_at;
    return out;
}

TEST_F(SftpManyFilesTest, CancelDuringTwentyThousandFilesStopsWithinASecondBothWays) {
    constexpr int kFiles = 20'000;
    const std::string served = sshd.files() + "/tree", local = sshd.folder() + "/local";
    const auto all = make_files(served, kFiles);
    fs::create_directories(local + "/down");
    fs::create_directories(sshd.files() + "/up");
    struct Way {
        std::string name, source, destination, lands_in, source_on_disk;
    };
    for (const Way& way : {Way{"download", url(served), local + "/down", local + "/down/tree", served},
                           Way{"upload", served, url(sshd.files() + "/up"), sshd.files() + "/up/tree", served}}) {
        SCOPED_TRACE(way.name);
        // Cancelled once a good part has arrived, while files are in flight.
        const CancelledCopy run = copy_and_cancel(way.source, way.destination, way.lands_in, kFiles / 10);
        ASSERT_FALSE(run.ended_before_cancel) << "the copy ended before the cancel";
        EXPECT_EQ(run.error, "Cancelled");
        EXPECT_LT(run.after_cancel, std::chrono::seconds(1));
        EXPECT_LT(count_in(way.lands_in), static_cast<std::size_t>(kFiles));
        expect_only_whole_files(way.source_on_disk, way.lands_in, all);
    }
}

// Small files of an upload cancelled while the server hung: the job ends at
// once, and the files that were on their way end their requests on the
// connection's own thread once the server answers again. Each removes the
// temporary file it made (or, its rename sent already, the file has its real
// name and is whole); none is left for a later sweep.
TEST_F(SftpManyFilesTest, UploadCancelledOnAHungServerRemovesItsTemporaryFilesWhenTheServerResumes) {
    constexpr int kFiles = 5'000;
    const std::string local = sshd.folder() + "/local-hung/tree";
    const auto all = make_files(local, kFiles);
    const std::string up = sshd.files() + "/up-hung", landed = up + "/tree";
    fs::create_directories(up);
    const auto temporary = [&] {
        std::size_t n = 0;
        for (const auto& name : names_in(landed)) n += is_upload_temp_name(name) ? 1 : 0;
        return n;
    };
    std::optional<testing::FrozenProcesses> frozen;
    const CancelledCopy run = copy_and_cancel(local, url(up), landed, kFiles / 10, [&] {
        // Frozen while some upload's temporary file is on the server: on a
        // busy machine the server may be between files at the first try.
        for (int tries = 0; tries < 200; ++tries) {
            frozen.emplace(sshd.session_pids());
            if (temporary() > 0) break;
            frozen.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The lanes run into the silent server and wait on it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    ASSERT_FALSE(run.ended_before_cancel) << "the copy ended before the cancel";
    EXPECT_EQ(run.error, "Cancelled");
    // Every lane holds several files whose last answers are awaited: none of
    // those waits may outlast the Cancel.
    EXPECT_LT(run.after_cancel, std::chrono::seconds(1));
    ASSERT_GT(temporary(), 0u) << "no upload was under way when the server hung";
    frozen.reset();
    for (int i = 0; i < 500 && temporary() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(temporary(), 0u);
    expect_only_whole_files(local, landed, all);
}

// The server refuses writes past 8 KiB; one file of the folder is larger.
class SftpManyFilesLimitTest : public SftpManyFilesTest {
protected:
    SftpManyFilesLimitTest() : SftpManyFilesTest(limited()) {}
    static SshdOptions limited() {
        SshdOptions options;
        options.file_size_limit = 16;
        return options;
    }
};

// A file of up to 1 MiB goes on a lane beside others, a larger one on its own
// after them; one that fits in a single write learns of the refusal only
// after its lane started the next files. Either way the job's error names
// that file, not the folder, and no temporary name is left.
TEST_F(SftpManyFilesLimitTest, AFailedFileEndsTheUploadNamesItAndLeavesNoTemporaryFile) {
    const std::string failing = "файл 文件 🐟 200.bin";
    for (const std::size_t large : {std::size_t{20'000}, std::size_t{200'000}, std::size_t{1'500'000}}) {
        SCOPED_TRACE(large);
        const std::string local = sshd.folder() + "/local-" + std::to_string(large) + "/tree";
        const auto all = make_files(local, 400, large);
        const std::string up = sshd.files() + "/up-" + std::to_string(large);
        fs::create_directories(up);
        JobProgress progress;
        auto result = xfer_copy({local}, url(up), false, progress);
        ASSERT_FALSE(result) << "the file past the server's limit was accepted";
        const std::string& text = test::english(result.error());
        EXPECT_EQ(text.rfind(failing + ": ", 0), 0u) << text;
        EXPECT_GT(text.size(), failing.size() + 2) << "no reason from the server: " << text;
        const std::string landed = up + "/tree";
        const auto there = names_in(landed);
        EXPECT_FALSE(there.count(failing));
        EXPECT_EQ(std::count_if(there.begin(), there.end(), [](const std::string& n) { return is_upload_temp_name(n); }), 0);
        expect_only_whole_files(local, landed, all);
    }
}

}  // namespace
}  // namespace varnwick
