#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <thread>

#include "core/cancel.hpp"
#include "domain/language.hpp"
#include "domain/unicode_text.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/remote_access/remote_connect.hpp"
#include "infra/remote_access/smb_backend.hpp"
#include "infra/smb/smb_peer.hpp"
#include "infra/smb/smb_remote_client.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "support/language_check.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

class SmbSharesTest : public ::testing::Test {
protected:
    // One server for the suite: samba-dcerpcd takes seconds to start.
    static void SetUpTestSuite() {
        scratch.emplace("smb");
        dir = scratch->path();
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        peer = std::make_unique<testing::SmbPeer>(dir);
    }
    static void TearDownTestSuite() {
        smb_forget_credentials("127.0.0.1");
        peer.reset();
        scratch.reset();
    }
    void SetUp() override {
        if (!peer || !peer->available()) GTEST_SKIP() << "smbd did not start";
        smb_set_port(peer->port());
    }
    Result<Location, RemoteConnectError> connect(const std::string& host, const std::string& password) {
        ConnectRequest request;
        request.server = RemoteServer{testing::kSmbUser, host, 445, RemoteProtocol::Smb};
        request.password = password;
        return remote_connect(request, std::nullopt);
    }

    static inline std::optional<test::TempFolder> scratch;
    static inline std::string dir;
    static inline std::unique_ptr<testing::SmbPeer> peer;
};

TEST_F(SmbSharesTest, ShareListIsTheServersDiskShares) {
    auto connected = connect("\\\\127.0.0.1", testing::kSmbPassword);
    ASSERT_TRUE(connected) << test::english(connect_error_text(connected.error()));
    const auto backend = smb_backend_new();
    auto listed = backend->smb_list_shares("\\\\127.0.0.1", CancelFlag{});
    ASSERT_TRUE(listed) << test::english(listed.error());

    std::set<std::string> ours, hidden;
    for (const auto& e : listed.value()) {
        ours.insert(e.name);
        if (e.hidden) hidden.insert(e.name);
        EXPECT_EQ(e.os_name, "\\\\127.0.0.1\\" + e.name);
        EXPECT_TRUE(e.is_dir);
        EXPECT_EQ(e.type(), "Network Share");
    }
    std::set<std::string> disk_rows;
    std::istringstream rows(peer->smbclient_list());
    for (std::string line; std::getline(rows, line);) {
        if (line.rfind("Disk|", 0) == 0) disk_rows.insert(line.substr(5, line.find('|', 5) - 5));
    }
    EXPECT_EQ(ours, disk_rows);
    EXPECT_EQ(ours, (std::set<std::string>{"photos", "adm$", "limited"}));
    EXPECT_EQ(hidden, std::set<std::string>{"adm$"});
}

TEST_F(SmbSharesTest, WrongPasswordIsAnAuthenticationFailure) {
    auto refused = connect("\\\\127.0.0.1", "wrong");
    ASSERT_FALSE(refused);
    EXPECT_EQ(test::english(connect_error_text(refused.error())), "Wrong user name, password or key");
    auto refused_share = connect("\\\\127.0.0.1\\photos", "wrong");
    ASSERT_FALSE(refused_share);
    EXPECT_EQ(test::english(connect_error_text(refused_share.error())), "Wrong user name, password or key");
    auto nul = connect("\\\\127.0.0.1", std::string("a\0b", 3));
    ASSERT_FALSE(nul);
    EXPECT_EQ(test::english(connect_error_text(nul.error())), "The password contains an invalid character");
}

TEST_F(SmbSharesTest, ShareOpensAsAFolder) {
    fs::create_directory(peer->photos() + "/2024 Лето");
    std::ofstream(peer->photos() + "/пляж 🏖.jpg") << "jpeg bytes";
    auto opened = connect("\\\\127.0.0.1\\photos", testing::kSmbPassword);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened.value(), "\\\\127.0.0.1\\photos");
    const auto backend = smb_backend_new();
    auto listed = backend->smb_list_folder("\\\\127.0.0.1\\photos", CancelFlag{});
    ASSERT_TRUE(listed) << test::english(listed.error());
    std::map<std::string, std::uint64_t> items;
    for (const auto& e : listed.value()) items[e.name] = e.is_dir ? 0 : e.size + 1;
    EXPECT_EQ(items, (std::map<std::string, std::uint64_t>{{"2024 Лето", 0}, {"пляж 🏖.jpg", 11}}));
    EXPECT_FALSE(backend->smb_check_folder("\\\\127.0.0.1\\photos\\2024 Лето"));
    EXPECT_TRUE(backend->smb_check_folder("\\\\127.0.0.1\\photos\\missing"));
    EXPECT_EQ(test::russian(backend->smb_check_folder("\\\\127.0.0.1\\photos\\пляж 🏖.jpg")), "Это не папка");
}

// A failed attempt in the connect dialog leaves the login that works: a
// tab's next listing (on a thread of its own, as panels list) still gets in.
TEST_F(SmbSharesTest, MistypedPasswordKeepsTheWorkingLogin) {
    ASSERT_TRUE(connect("\\\\127.0.0.1\\photos", testing::kSmbPassword));
    const auto list_as_a_tab = [] {
        Result<std::vector<FileEntry>> listed = Error();
        std::thread([&] { listed = smb_backend_new()->smb_list_folder("\\\\127.0.0.1\\photos", CancelFlag{}); })
            .join();
        return listed;
    };
    auto before = list_as_a_tab();
    ASSERT_TRUE(before) << test::english(before.error());
    for (const char* address : {"\\\\127.0.0.1\\photos", "\\\\127.0.0.1"}) {
        SCOPED_TRACE(address);
        auto refused = connect(address, "mistyped");
        ASSERT_FALSE(refused);
        EXPECT_EQ(test::english(connect_error_text(refused.error())), "Wrong user name, password or key");
        auto after = list_as_a_tab();
        ASSERT_TRUE(after) << test::english(after.error());
        EXPECT_EQ(after->size(), before->size());
    }
    smb_forget_credentials("127.0.0.1");
}

// A server on another port than 445 is reached from the connect dialog's
// form "\\server:port\share", and its share works as a folder afterwards.
TEST_F(SmbSharesTest, ServerOnAnotherPortConnectsFromTheForm) {
    smb_set_port(445);  // back to the peer's port in the next SetUp
    const std::string typed = "\\\\127.0.0.1:" + std::to_string(peer->port()) + "\\photos";
    auto server = smb_server_from_input(typed, testing::kSmbUser);
    ASSERT_TRUE(server) << test::english(server.error());
    ConnectRequest request;
    request.server = *server;
    request.password = testing::kSmbPassword;
    auto connected = remote_connect(request, std::nullopt);
    ASSERT_TRUE(connected) << test::english(connect_error_text(connected.error()));
    EXPECT_EQ(connected.value(), "\\\\127.0.0.1\\photos");
    auto listed = smb_backend_new()->smb_list_folder("\\\\127.0.0.1\\photos", CancelFlag{});
    ASSERT_TRUE(listed) << test::english(listed.error());
    EXPECT_FALSE(listed->empty());
    smb_forget_credentials("127.0.0.1");
}

// Share paths through the remote dispatch, as transfers use them.
class SmbFilesTest : public SmbSharesTest {
protected:
    void SetUp() override {
        SmbSharesTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(connect("\\\\127.0.0.1\\photos", testing::kSmbPassword));
        served = peer->photos() + "/files";
        fs::create_directory(served);
    }
    void TearDown() override {
        if (!served.empty()) fs::remove_all(served);
    }
    static RemoteHandle handle(const std::string& name) {
        auto opened = remote_open("\\\\127.0.0.1\\photos\\files" + (name.empty() ? "" : "\\" + name));
        EXPECT_TRUE(opened) << (opened ? "" : test::english(opened.error()));
        return opened ? *opened : RemoteHandle{};
    }
    static bool same_bytes(const std::string& a, const std::string& b) {
        int status = -1;
        testing::run_output({"cmp", "-s", a, b}, &status);
        return status == 0;
    }
    std::vector<std::string> served_names() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(served)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string served;
};

// Sizes around the large-file paths: writes in flight from 4 MiB on, in
// blocks whose buffers go round, and reads of whole 4 MiB blocks, ending on
// a block's edge or just past it.
TEST_F(SmbFilesTest, CopiesInAndOutAreByteIdentical) {
    const std::string local = dir + "/local", back = dir + "/back";
    for (std::size_t size : {0u, 1u, 65'537u, 3'145'735u, 8u << 20, (9u << 20) + 5}) {
        SCOPED_TRACE(size);
        testing::write_random_file(local, size, static_cast<unsigned>(size));
        const std::string name = "up 📦 Ж " + std::to_string(size);
        std::ofstream(served + "/" + name) << "an older version";
        std::string bytes;
        {
            std::ifstream in(local, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        auto writer = remote_open_writer(handle(name));
        ASSERT_TRUE(writer) << test::english(writer.error());
        for (std::size_t at = 0; at < bytes.size(); at += 200'000) {
            ASSERT_TRUE((*writer)->write_all(std::string_view(bytes).substr(at, 200'000)));
        }
        // Until the upload is finished the old version is what the share holds.
        EXPECT_FALSE(same_bytes(local, served + "/" + name));
        auto finished = finish_writer(std::move(writer).value());
        ASSERT_TRUE(finished) << test::english(finished.error());
        EXPECT_TRUE(same_bytes(local, served + "/" + name));

        // The same as the copy job sends it: read straight into the writer's
        // room once it offers one, in pieces that do not divide its blocks.
        std::ofstream(served + "/" + name, std::ios::trunc) << "an older version";
        auto filling = remote_open_writer(handle(name));
        ASSERT_TRUE(filling) << test::english(filling.error());
        bool roomy = false;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::span<char> room = (*filling)->room();
            const std::size_t most = room.empty() ? 300'007 : std::min<std::size_t>(300'007, room.size());
            std::string_view piece = std::string_view(bytes).substr(at, most);
            if (!room.empty()) {
                roomy = true;
                std::memcpy(room.data(), piece.data(), piece.size());
                piece = std::string_view(room.data(), piece.size());
            }
            ASSERT_TRUE((*filling)->write_all(piece));
            at += piece.size();
        }
        EXPECT_TRUE(roomy || size < (4u << 20));
        finished = finish_writer(std::move(filling).value());
        ASSERT_TRUE(finished) << test::english(finished.error());
        EXPECT_TRUE(same_bytes(local, served + "/" + name));

        // In small pieces, in the copy's usual ones (a large file then comes
        // through blocks of the reader's own), and in the block-sized ones a
        // download of a large file asks for.
        for (const std::size_t piece : {std::size_t{64} << 10, std::size_t{256} << 10, kSmbReadBlock}) {
            SCOPED_TRACE(piece);
            auto reader = remote_open_reader(handle(name));
            ASSERT_TRUE(reader) << test::english(reader.error());
            std::string copied;
            for (;;) {
                const std::size_t at = copied.size();
                copied.resize(at + piece);
                auto n = (*reader)->read(copied.data() + at, piece);
                ASSERT_TRUE(n) << test::english(n.error());
                copied.resize(at + *n);
                if (*n == 0) break;
            }
            std::ofstream(back, std::ios::binary | std::ios::trunc) << copied;
            EXPECT_TRUE(same_bytes(local, back));
        }
    }
    // No temporary upload names are left behind.
    for (const auto& name : served_names()) EXPECT_EQ(name.find(".part"), std::string::npos) << name;
}

TEST_F(SmbFilesTest, AbandonedOrFailedUploadKeepsTheOldFile) {
    std::ofstream(served + "/kept.txt") << "old contents";
    {
        auto writer = remote_open_writer(handle("kept.txt"));
        ASSERT_TRUE(writer);
        ASSERT_TRUE((*writer)->write_all(std::string(100'000, 'n')));
    }  // dropped half-way, as a cancelled copy drops it
    std::ifstream kept(served + "/kept.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old contents");
    EXPECT_EQ(served_names(), std::vector<std::string>{"kept.txt"});

    // A file in a folder that does not exist cannot be written at all.
    auto nowhere = remote_open_writer(handle("missing\\file"));
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().kind, ErrorKind::NotFound);
}

// Temporary files of ours that a killed upload left are removed by the
// first upload into their folder once they are a day old; young ones (an
// upload may be running) and names that are not ours stay.
TEST_F(SmbFilesTest, FirstUploadIntoAFolderSweepsOldTemporaryFiles) {
    const std::string folder = served + "/sweep";
    fs::create_directory(folder);
    struct Leftover {
        std::string name;
        bool old, swept;
    };
    const std::vector<Leftover> leftovers{{".фото 😀.jpg.0123abcd.part", true, true},
                                          {".0123abcf.part", true, true},
                                          {".report.pdf.0123abce.part", false, false},
                                          {".notes.part", true, false}};
    for (const auto& l : leftovers) {
        std::ofstream(folder + "/" + l.name) << "left";
        if (l.old) fs::last_write_time(folder + "/" + l.name, fs::file_time_type::clock::now() - std::chrono::hours(25));
    }
    const std::string local = dir + "/sweep-source";
    testing::write_random_file(local, 5000, 4);
    JobProgress progress;
    auto copied = xfer_copy({local}, "\\\\127.0.0.1\\photos\\files\\sweep\\new.txt", false, progress);
    ASSERT_TRUE(copied) << test::english(copied.error());
    for (const auto& l : leftovers) EXPECT_EQ(fs::exists(folder + "/" + l.name), !l.swept) << l.name;
    EXPECT_TRUE(same_bytes(local, folder + "/new.txt"));
}

TEST_F(SmbFilesTest, FolderChangesNeverReplace) {
    std::ofstream(served + "/a.txt") << "a";
    std::ofstream(served + "/b.txt") << "b";
    auto made = remote_create_dir_all(handle("Папка 📁\\inner"));
    ASSERT_TRUE(made) << test::english(made.error());
    EXPECT_TRUE(fs::is_directory(served + "/Папка 📁/inner"));
    EXPECT_FALSE(remote_make_dir(handle("Папка 📁")));

    auto clash = remote_rename(handle("a.txt"), handle("b.txt"));
    ASSERT_FALSE(clash);
    EXPECT_EQ(clash.error().kind, ErrorKind::AlreadyExists);
    std::ifstream b(served + "/b.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "b");
    // Another case of the same name is the same file: that rename goes ahead.
    ASSERT_TRUE(remote_rename(handle("a.txt"), handle("A.txt")));
    ASSERT_TRUE(remote_rename(handle("A.txt"), handle("Папка 📁\\moved.txt")));
    EXPECT_EQ(served_names(), (std::vector<std::string>{"b.txt", "Папка 📁"}));
    EXPECT_TRUE(fs::exists(served + "/Папка 📁/moved.txt"));

    EXPECT_FALSE(remote_remove_dir(handle("Папка 📁")));  // not empty
    ASSERT_TRUE(remote_remove_file(handle("Папка 📁\\moved.txt")));
    ASSERT_TRUE(remote_remove_dir(handle("Папка 📁\\inner")));
    ASSERT_TRUE(remote_remove_dir(handle("Папка 📁")));
    auto gone = remote_remove_file(handle("Папка 📁\\moved.txt"));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
    EXPECT_FALSE(remote_metadata("\\\\127.0.0.1\\photos\\files\\Папка 📁"));
    EXPECT_EQ(served_names(), std::vector<std::string>{"b.txt"});

    // Only paths inside a share open.
    for (const char* refused : {"\\\\127.0.0.1", "\\\\127.0.0.1\\photos\\..\\adm$"}) {
        auto opened = remote_open(refused);
        ASSERT_FALSE(opened) << refused;
        EXPECT_EQ(opened.error().kind, ErrorKind::InvalidInput);
    }
}

// What fails on a share says what happened, naming the file: a name with
// "\\" (a separator there), one with a character shares refuse, one that is not text
// (SMB carries names as UTF-16); a folder copy says how many files it
// copied before. A server that went away mid-copy says so.
TEST_F(SmbFilesTest, FailuresSayWhatHappenedNamingTheFile) {
    const std::string share = "\\\\127.0.0.1\\photos\\files";
    struct Case {
        std::string name, text;
    };
    // Refused before anything is sent, naming the file (its stray bytes as \xNN).
    const Case cases[] = {
        {"back\\slash.txt", "back\\slash.txt: SMB does not allow “\\” in names"},
        {"a:b.txt", "The name “a:b.txt” is not valid on an SMB share"},
        {"bad\xff.txt", "bad\\xFF.txt: SMB cannot carry this name: it is not valid text"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = dir + "/names-" + std::to_string(++n);
        fs::create_directories(folder);
        testing::write_random_file(folder + "/" + c.name, 1000, 1);
        JobProgress progress;
        auto copied = xfer_copy({folder}, share, false, progress);
        ASSERT_FALSE(copied) << copied.value();
        EXPECT_EQ(test::english(copied.error()), c.text + ". Files copied before the failure: 0");
        JobProgress single;
        auto alone = xfer_copy({folder + "/" + c.name}, share, false, single);
        ASSERT_FALSE(alone);
        EXPECT_EQ(test::english(alone.error()), c.text);
    }

    // The server's session ends while the connection is kept for the next call.
    testing::write_random_file(served + "/gone.bin", 100'000, 7);
    ASSERT_TRUE(remote_metadata(share + "\\gone.bin"));
    peer->kill_sessions();
    const std::string out = dir + "/gone";
    fs::create_directories(out);
    JobProgress progress;
    auto copied = xfer_copy({share + "\\gone.bin"}, out, false, progress);
    ASSERT_FALSE(copied);
    EXPECT_EQ(test::english(copied.error()), "gone.bin: The server closed the connection");
    EXPECT_TRUE(fs::is_empty(out));
}

// What an SMB server refuses or breaks reads in the interface language.
TEST_F(SmbFilesTest, FailuresReadInTheInterfaceLanguage) {
    const std::string share = "\\\\127.0.0.1\\photos\\files";
    const std::string out = dir + "/language";
    fs::create_directories(out);
    auto copy_text = [&](const std::string& from, const std::string& to) {
        JobProgress progress;
        auto copied = xfer_copy({from}, to, false, progress);
        return copied ? Message::outside("(copied)") : copied.error().message;
    };
    const std::vector<test::MessageCase> cases = {
        {"copying a file that is not there", [&] { return copy_text(share + "\\none.bin", out); }},
        {"the server's session ends",
         [&] {
             testing::write_random_file(served + "/gone.bin", 1000, 7);
             EXPECT_TRUE(remote_metadata(share + "\\gone.bin"));
             peer->kill_sessions();
             return copy_text(share + "\\gone.bin", out);
         }},
        {"a name SMB cannot hold",
         [&] {
             testing::write_random_file(dir + "/a:b.txt", 10, 1);
             return copy_text(dir + "/a:b.txt", share);
         }},
    };
    test::expect_each_worded_in_its_language(cases, {dir, share, "none.bin", "gone.bin", "a:b.txt"});
}

// A share that allows one connection at a time refuses the next one: the
// client reports only "invalid argument" for it, the program says what
// happened.
TEST_F(SmbFilesTest, ARefusedShareConnectionSaysSo) {
    // The holder is the only client until it holds the share: a second
    // client probing meanwhile could take the one connection and turn the
    // holder away. smbclient greets only once the share is open.
    const std::string holder_out = dir + "/holder.out";
    testing::ServerProcess holder;
    bool held = false;
    for (int attempt = 0; attempt < 5 && !held; ++attempt) {
        fs::remove(holder_out);
        holder.start({"/bin/sh", "-c",
                      "sleep 300 | stdbuf -o0 smbclient //127.0.0.1/limited -p " + std::to_string(peer->port()) + " -U " +
                          testing::kSmbUser + "%" + testing::kSmbPassword + " -s " + peer->config()},
                     holder_out);
        for (int i = 0; i < 600 && !held; ++i) {
            std::ifstream in(holder_out);
            const std::string said{std::istreambuf_iterator<char>(in), {}};
            held = said.find("Try \"help\"") != std::string::npos;
            if (!held && said.find("NT_STATUS") != std::string::npos) break;
            if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!held) holder.stop();
    }
    ASSERT_TRUE(held);
    auto listed = remote_list_folder("\\\\127.0.0.1\\limited", CancelFlag{}, true);
    ASSERT_FALSE(listed);
    EXPECT_EQ(test::english(listed.error()),
              "The server refused another connection to the share (it may allow only a few at once)");
    holder.stop();
}

TEST_F(SmbFilesTest, FolderSizesAndFreeSpace) {
    fs::create_directories(served + "/deep/deeper");
    testing::write_random_file(served + "/one", 1000, 1);
    testing::write_random_file(served + "/deep/two", 20'000, 2);
    testing::write_random_file(served + "/deep/deeper/three", 300'000, 3);
    const auto backend = smb_backend_new();
    auto size = backend->smb_folder_size("\\\\127.0.0.1\\photos\\files", CancelFlag{});
    ASSERT_TRUE(size);
    EXPECT_EQ(size->bytes, 321'000u);
    EXPECT_EQ(size->skipped, 0u);
    CancelFlag cancelled;
    cancelled.cancel();
    EXPECT_FALSE(backend->smb_folder_size("\\\\127.0.0.1\\photos\\files", cancelled));

    auto space = backend->smb_volume_space("\\\\127.0.0.1\\photos\\files");
    ASSERT_TRUE(space);
    std::istringstream df(testing::run_output({"df", "-B1", "--output=size,avail", served}));
    std::string header1, header2;
    std::uint64_t total = 0, avail = 0;
    df >> header1 >> header2 >> total >> avail;
    EXPECT_EQ(space->total, total);
    // Other programs write meanwhile: the free figure is compared loosely.
    EXPECT_NEAR(static_cast<double>(space->free), static_cast<double>(avail), 64.0 * 1024 * 1024);
}

}  // namespace
}  // namespace varnwick
