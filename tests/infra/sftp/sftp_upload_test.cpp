// Uploads to a real OpenSSH server through the copy job's transfer code:
// names at the length limit, replacing files that have a mode of their own
// or are reached through links, temporary files that killed uploads left
// behind, and servers without "posix-rename@openssh.com". What arrived is
// checked on the server's disk with sha256sum, stat and ls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <utility>

#include "infra/remote/raced_reader.hpp"
#include "infra/remote/upload_temp.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/xfer/job_clock_hook.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "sshd_peer.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::sha256sum;
using testing::Sshd;
using testing::SshdOptions;

using testing::ClockHook;

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> temporary_names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& name : names_in(folder)) {
        if (name.ends_with(".part")) names.push_back(name);
    }
    return names;
}

void make_old(const std::string& path, std::chrono::hours age) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

class SftpUploadTest : public ::testing::Test {
protected:
    explicit SftpUploadTest(SshdOptions options = {}) : sshd(options) {}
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
        fs::create_directories(sshd.folder() + "/local");
    }
    void TearDown() override { sftp_disconnect(sshd.key_server()); }

    // A local file with random bytes.
    std::string local_file(const std::string& name, std::size_t size, unsigned seed) {
        const std::string path = sshd.folder() + "/local/" + name;
        testing::write_random_file(path, size, seed);
        return path;
    }
    std::string on_server(const std::string& rel) const { return sshd.files() + "/" + rel; }
    std::string url(const std::string& rel) const {
        return remote_url_with_path(sshd.key_server(), on_server(rel));
    }
    JobOutcome upload(const std::string& local, const std::string& rel, bool overwrite) {
        JobProgress progress;
        return xfer_copy({local}, url(rel), overwrite, progress);
    }

    Sshd sshd;
};

// A local name with "\\" is one name on this host; on a server it would
// read as a path and put the file into another folder ("back" here). It is
// refused naming it, alone or inside a folder, and nothing is written.
TEST_F(SftpUploadTest, ANameWithABackslashIsRefusedNotSplit) {
    fs::create_directories(on_server("to/back"));
    const std::string file = local_file("back\\slash.txt", 1000, 1);
    fs::create_directories(sshd.folder() + "/local/tree");
    testing::write_random_file(sshd.folder() + "/local/tree/back\\slash.txt", 1000, 2);
    struct Case {
        std::string source, text;
    };
    for (const Case& c : {Case{file, "back\\slash.txt: A name with “\\” cannot be used on a server"},
                          Case{sshd.folder() + "/local/tree",
                               "back\\slash.txt: A name with “\\” cannot be used on a server. Files copied before "
                               "the failure: 0"}}) {
        SCOPED_TRACE(c.source);
        auto copied = upload(c.source, "to", false);
        ASSERT_FALSE(copied) << copied.value();
        EXPECT_EQ(test::english(copied.error()), c.text);
        EXPECT_EQ(names_in(on_server("to/back")), std::vector<std::string>{});
    }
}

// Names of 241 to 255 bytes: the temporary name beside them would not fit.
TEST_F(SftpUploadTest, NamesAtTheLengthLimitUploadAndReplace) {
    fs::create_directories(on_server("long"));
    for (std::size_t length : {241u, 248u, 255u}) {
        std::string name = "📦 ";
        while (name.size() + 2 <= length - 4) name += "я";
        while (name.size() < length - 4) name += "x";
        name += ".txt";
        ASSERT_EQ(name.size(), length);
        SCOPED_TRACE(length);
        const std::string first = local_file("first", 70'000, static_cast<unsigned>(length));
        auto created = upload(first, "long/" + name, false);
        ASSERT_TRUE(created) << test::english(created.error());
        EXPECT_EQ(sha256sum(on_server("long/" + name)), sha256sum(first));

        const std::string second = local_file("second", 90'001, static_cast<unsigned>(length) + 1);
        auto replaced = upload(second, "long/" + name, true);
        ASSERT_TRUE(replaced) << test::english(replaced.error());
        EXPECT_EQ(sha256sum(on_server("long/" + name)), sha256sum(second));
    }
    EXPECT_EQ(temporary_names_in(on_server("long")), std::vector<std::string>{});
    EXPECT_EQ(names_in(on_server("long")).size(), 3u);
}

// Replacing keeps the file's mode, and a link keeps pointing at the file
// that now holds the new content, as writing into the file itself would.
TEST_F(SftpUploadTest, ReplacingKeepsTheModeAndWritesThroughLinks) {
    fs::create_directories(on_server("real"));
    std::ofstream(on_server("script.sh")) << "#!/bin/sh\necho old\n";
    ::chmod(on_server("script.sh").c_str(), 0750);
    std::ofstream(on_server("real/target.txt")) << "old target";
    ::chmod(on_server("real/target.txt").c_str(), 0604);
    fs::create_symlink("real/target.txt", on_server("link.txt"));
    fs::create_symlink("link.txt", on_server("link to link.txt"));
    fs::create_symlink(on_server("real/made.txt"), on_server("dangling.txt"));

    struct Case {
        std::string upload_to, lands_in;
        mode_t mode;  // 0: the server's default for a new file
    };
    for (const Case& c : {Case{"script.sh", "script.sh", 0750}, Case{"link.txt", "real/target.txt", 0604},
                          Case{"link to link.txt", "real/target.txt", 0604},
                          Case{"dangling.txt", "real/made.txt", 0}}) {
        SCOPED_TRACE(c.upload_to);
        const std::string source = local_file("new", 50'000 + c.upload_to.size(), 3);
        auto replaced = upload(source, c.upload_to, true);
        ASSERT_TRUE(replaced) << test::english(replaced.error());
        EXPECT_EQ(sha256sum(on_server(c.lands_in)), sha256sum(source));
        struct stat st {};
        ASSERT_EQ(::stat(on_server(c.lands_in).c_str(), &st), 0);
        if (c.mode != 0) {
            EXPECT_EQ(st.st_mode & 07777, c.mode);
        }
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
    EXPECT_TRUE(fs::is_symlink(on_server("link.txt")));
    EXPECT_EQ(fs::read_symlink(on_server("link.txt")), "real/target.txt");
    EXPECT_TRUE(fs::is_symlink(on_server("link to link.txt")));
    EXPECT_TRUE(fs::is_symlink(on_server("dangling.txt")));
    EXPECT_EQ(temporary_names_in(sshd.files()), std::vector<std::string>{});
    EXPECT_EQ(temporary_names_in(on_server("real")), std::vector<std::string>{});
}

// The first upload into a folder removes temporary files of ours that
// nothing wrote to for long; young ones (an upload may be running) and names
// that are not ours stay.
TEST_F(SftpUploadTest, FirstUploadIntoAFolderSweepsOldTemporaryFiles) {
    const std::string folder = on_server("sweep");
    fs::create_directories(folder + "/.d.0123abcd.part");
    struct Leftover {
        std::string name;
        bool old, swept;
    };
    const std::vector<Leftover> leftovers{
        {".фото 😀.jpg.0123abcd.part", true, true},  {".89abcdef.part", true, true},
        {".report.pdf.0123abce.part", false, false}, {".notes.part", true, false},
        {"visible.0123abcd.part", true, false},      {".report.pdf.0123ABCD.part", true, false},
        {".report.pdf.123abcd.part", true, false},
    };
    for (const auto& l : leftovers) {
        std::ofstream(folder + "/" + l.name) << "left";
        if (l.old) make_old(folder + "/" + l.name, std::chrono::hours(25));
    }
    make_old(folder + "/.d.0123abcd.part", std::chrono::hours(25));

    auto copied = upload(local_file("a", 1000, 1), "sweep/new.txt", false);
    ASSERT_TRUE(copied) << test::english(copied.error());
    for (const auto& l : leftovers) EXPECT_EQ(fs::exists(folder + "/" + l.name), !l.swept) << l.name;
    EXPECT_TRUE(fs::is_directory(folder + "/.d.0123abcd.part"));
    EXPECT_TRUE(fs::exists(folder + "/new.txt"));
}

// A connection cut half-way leaves the temporary file on the server, since
// nothing can remove it then; the next upload into that folder does.
TEST_F(SftpUploadTest, UploadCutByAKilledConnectionIsCleanedUpByTheNextOne) {
    fs::create_directories(on_server("cut"));
    const std::string big = local_file("big.bin", 24 << 20, 5);
    {
        JobProgress progress;
        progress.now = &ClockHook::now;
        progress.byte_progress = true;
        ClockHook hook(20, [this] { sshd.kill_sessions(); });
        auto cut = xfer_copy({big}, url("cut/big.bin"), false, progress);
        ASSERT_FALSE(cut);
    }
    EXPECT_FALSE(fs::exists(on_server("cut/big.bin")));
    ASSERT_EQ(temporary_names_in(on_server("cut")).size(), 1u) << "the cut upload left no temporary file";

    const std::string small = local_file("small.bin", 10'000, 6);
    auto next = upload(small, "cut/small.bin", false);
    ASSERT_TRUE(next) << test::english(next.error());
    EXPECT_EQ(names_in(on_server("cut")), std::vector<std::string>{"small.bin"});
    EXPECT_EQ(sha256sum(on_server("cut/small.bin")), sha256sum(small));
}

using test::RacedReader;

// The listing showed the name free, and another client took it while the
// upload ran. Whether the upload then completes or fails, the other's file
// stays as it is, and no temporary name of ours remains.
TEST_F(SftpUploadTest, ANameTakenDuringTheUploadStaysTheOthers) {
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "the upload fails" : "the upload completes");
        const std::string name = fail ? "taken-failing.txt" : "taken.txt";
        auto target = remote_open(url(name));
        ASSERT_TRUE(target);
        const auto open = [&]() -> Result<RemoteReaderPtr> {
            return RemoteReaderPtr(
                std::make_unique<RacedReader>([&] { std::ofstream(on_server(name)) << "the other's file"; }, fail));
        };
        JobProgress progress;
        const Status uploaded = xfer_upload(open, *target, 1000, false, progress);
        ASSERT_FALSE(uploaded) << "the upload replaced a file it had not seen";
        if (!fail) {
            EXPECT_EQ(uploaded.error().kind, ErrorKind::AlreadyExists) << test::english(uploaded.error());
        }
        std::ifstream kept(on_server(name));
        std::string text;
        std::getline(kept, text);
        EXPECT_EQ(text, "the other's file");
    }
    EXPECT_EQ(temporary_names_in(sshd.files()), std::vector<std::string>{});
}

// Without "posix-rename@openssh.com" a plain RENAME refuses the taken name:
// the old file is renamed aside first, and removed only once the new one
// took its name. A server that refuses that rename too keeps the old file
// as it was, and no temporary name is left.
class SftpWithoutRenameTest : public SftpUploadTest {
protected:
    SftpWithoutRenameTest() : SftpUploadTest(options()) {}
    static SshdOptions options() {
        SshdOptions o;
        o.denied_requests = "rename";
        return o;
    }
};

TEST_F(SftpWithoutRenameTest, RefusedRenamesKeepTheOldFile) {
    sftp_registered_session(sshd.key_server())->extensions.posix_rename = false;
    std::ofstream(on_server("doc.txt")) << "old contents";
    const std::string old_sum = sha256sum(on_server("doc.txt"));
    const std::string source = local_file("doc", 40'000, 9);
    auto replaced = upload(source, "doc.txt", true);
    ASSERT_FALSE(replaced);
    EXPECT_NE(test::english(replaced.error()).find("the old file was kept"), std::string::npos) << test::english(replaced.error());
    EXPECT_EQ(sha256sum(on_server("doc.txt")), old_sum);
    EXPECT_EQ(names_in(sshd.files()), std::vector<std::string>{"doc.txt"});
}

TEST_F(SftpUploadTest, ReplacingWithoutPosixRenamePutsTheOldFileAsideFirst) {
    sftp_registered_session(sshd.key_server())->extensions.posix_rename = false;
    std::ofstream(on_server("doc.txt")) << "old contents";
    ::chmod(on_server("doc.txt").c_str(), 0640);
    const std::string source = local_file("doc", 40'000, 10);
    auto replaced = upload(source, "doc.txt", true);
    ASSERT_TRUE(replaced) << test::english(replaced.error());
    EXPECT_EQ(sha256sum(on_server("doc.txt")), sha256sum(source));
    struct stat st {};
    ASSERT_EQ(::stat(on_server("doc.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(names_in(sshd.files()), std::vector<std::string>{"doc.txt"});
}

TEST(UploadTempNames, FormAndRecognition) {
    EXPECT_EQ(upload_temp_name("a.txt", "0123abcd"), ".a.txt.0123abcd.part");
    EXPECT_EQ(upload_temp_name(std::string(241, 'n'), "0123abcd"), ".0123abcd.part");
    EXPECT_EQ(upload_temp_name(std::string(240, 'n'), "0123abcd").size(), 255u);
    const std::string tag = upload_temp_tag();
    EXPECT_TRUE(is_upload_temp_name(upload_temp_name("фото.jpg", tag))) << tag;
    EXPECT_TRUE(is_upload_temp_name(upload_temp_name(std::string(250, 'n'), tag)));
    for (const char* other : {".notes.part", "a.0123abcd.part", ".a.0123ABCD.part", ".a.0123abcd.tmp", ".part"}) {
        EXPECT_FALSE(is_upload_temp_name(other)) << other;
    }
}

}  // namespace
}  // namespace varnwick
