// The FTP client where servers fail it or differ from one another: downloads
// cut short without a size in the listing, links whose listed size is not
// their target's, silent servers, a Cancel while waiting, listings with names
// no place can hold, and certificates of a private authority.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "domain/language.hpp"
#include "infra/ftp/fake_ftp_server.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/ftp/ftp_transfer.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/services/file_services.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "infra/xfer/xfer_move.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "support/language_check.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::FakeFtpServer;
using testing::TempTree;
using Session = FakeFtpServer::Session;

std::string test_bytes(std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return out;
}

struct ShortTimeouts {
    explicit ShortTimeouts(std::chrono::milliseconds wait) : saved(ftp_timeouts()) { set_ftp_timeouts({wait, wait}); }
    ~ShortTimeouts() { set_ftp_timeouts(saved); }
    FtpTimeouts saved;
};

class FtpFaults : public ::testing::Test {
protected:
    void TearDown() override { ftp_disconnect(fake.server()); }
    void connect() {
        auto url = ftp_connect(fake.server(), std::string("pw"));
        ASSERT_TRUE(url.ok()) << test::english(connect_error_text(url.error()));
    }
    std::string url(const std::string& path) const { return remote_url_with_path(fake.server(), path); }
    JobOutcome copy(const std::string& from, const std::string& to) {
        JobProgress progress;
        return xfer_copy({from}, to, false, progress);
    }

    FakeFtpServer fake;
    TempTree t;
};

TEST(FtpReplies, SizesAnnouncedByRetrAndSize) {
    EXPECT_EQ(ftp_announced_size("150 Opening BINARY mode data connection for a.bin (1234 bytes)."), 1234u);
    EXPECT_EQ(ftp_announced_size("150 Opening data connection for x (0 bytes)"), 0u);
    EXPECT_EQ(ftp_announced_size("150 Opening data connection"), std::nullopt);
    EXPECT_EQ(ftp_announced_size("150 12 kbytes to download"), std::nullopt);
    EXPECT_EQ(ftp_announced_size("150 Opening for (12 bytes) (34 bytes)"), 34u);
    EXPECT_EQ(ftp_size_reply("213 5000000000"), 5'000'000'000u);
    EXPECT_EQ(ftp_size_reply("213 x"), std::nullopt);
    EXPECT_EQ(ftp_size_reply("550 No such file"), std::nullopt);
}

// A download cut short by the server, which then says 226 as if all went
// well, and whose listing gave no size: the size of RETR's reply or of SIZE
// shows the file is short, and nothing short is left behind.
TEST_F(FtpFaults, DownloadCutShortIsAnErrorWithoutASizeInTheListing) {
    const std::string whole = test_bytes(400'000);
    fake.set_file("/pub/cut.bin", whole);
    fake.set_listing("/pub", "03-04-24  01:05PM  cut.bin\r\n");
    struct Case {
        const char* preliminary;
        bool size_known;
    };
    for (const Case& c : {Case{"150 Opening data connection", true},
                          Case{"150 Opening BINARY mode data connection for cut.bin (400000 bytes).", false}}) {
        SCOPED_TRACE(c.preliminary);
        fake.on("SIZE", [&c, &whole](Session& s, const std::string&) {
            s.reply(c.size_known ? "213 " + std::to_string(whole.size()) : "502 SIZE not known");
        });
        fake.on("RETR", [&c, &whole](Session& s, const std::string&) {
            s.reply(c.preliminary);
            const int fd = s.accept_data();
            ::send(fd, whole.data(), whole.size() / 2, MSG_NOSIGNAL);
            s.close_data(fd);
            s.reply("226 Transfer complete");
        });
        connect();
        const std::string folder = t.path(c.size_known ? "a" : "b");
        fs::create_directory(folder);
        auto copied = copy(url("/pub/cut.bin"), folder);
        ASSERT_FALSE(copied.ok());
        EXPECT_EQ(test::english(copied.error()).rfind("cut.bin: ", 0), 0u) << test::english(copied.error());
        EXPECT_TRUE(fs::is_empty(folder));
        ftp_disconnect(fake.server());
    }
}

// vsftpd lists a link with the length of its target's name; the download
// follows the link and must take the target's size.
TEST(FtpLinks, LinksToFilesDownloadWithTheTargetsSize) {
    TempTree t;
    testing::Vsftpd server(t.root());  // serves t.root()/served
    testing::write_random_file(t.path("served/target.bin"), 300'001, 4);
    fs::create_symlink("target.bin", t.path("served/link.bin"));
    t.dir("served/tree");
    fs::create_symlink("../target.bin", t.path("served/tree/inner-link.bin"));
    auto start = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
    const std::string base = *start + (start->back() == '/' ? "" : "/");
    t.dir("out");
    JobProgress progress;
    auto copied = xfer_copy({base + "link.bin", base + "tree"}, t.path("out"), false, progress);
    ASSERT_TRUE(copied.ok()) << test::english(copied.error());
    EXPECT_EQ(testing::sha256sum(t.path("out/link.bin")), testing::sha256sum(t.path("served/target.bin")));
    EXPECT_EQ(testing::sha256sum(t.path("out/tree/inner-link.bin")), testing::sha256sum(t.path("served/target.bin")));
    ftp_disconnect(server.server());
}

// pure-ftpd lists links in MLSD as "type=OS.unix=slink:…": they are entries.
TEST(FtpLinks, MlsdListsLinks) {
    TempTree t;
    testing::PureFtpd server(t.root());
    if (!server.available()) GTEST_SKIP() << server.why_not();
    t.file("served/target.bin", 1000);
    t.dir("served/folder");
    fs::create_symlink("target.bin", t.path("served/link.bin"));
    fs::create_symlink("folder", t.path("served/link-dir"));
    auto start = ftp_connect(server.server(), std::string("secret"));
    ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
    auto listed = remote_list_folder(*start, CancelFlag(), true);
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    std::map<std::string, bool> seen;  // name → is a folder
    for (const FileEntry& e : *listed) seen[e.name] = e.is_dir;
    EXPECT_EQ(seen, (std::map<std::string, bool>{
                        {"folder", true}, {"link-dir", true}, {"link.bin", false}, {"target.bin", false}}));
    ftp_disconnect(server.server());
}

// A server that stops answering after the login: the connect fails within
// the connect time-out instead of reporting success a minute later.
TEST_F(FtpFaults, SilentServerAfterLoginFailsTheConnect) {
    ShortTimeouts quick(500ms);
    for (const char* verb : {"OPTS", "PWD", "FEAT"}) {
        SCOPED_TRACE(verb);
        fake.on(verb, [](Session& s, const std::string&) { s.hang(); });
        const auto began = std::chrono::steady_clock::now();
        auto url = ftp_connect(fake.server(), std::string("pw"));
        ASSERT_FALSE(url.ok());
        EXPECT_EQ(test::english(connect_error_text(url.error())), "127.0.0.1: the server does not respond");
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
        EXPECT_FALSE(ftp_is_connected(fake.server()));
        fake.on(verb, [verb](Session& s, const std::string& arg) { s.server().answer_default(s, verb, arg); });
    }
}

// A server that falls silent during a copy: the first check that waits in
// vain ends the job, without a new login and another wait for every item.
TEST_F(FtpFaults, SilentServerDuringACopyFailsOnceWithoutLoggingInPerItem) {
    ShortTimeouts quick(500ms);
    connect();
    fake.add_folder("/pub");
    fake.on("LIST", [](Session& s, const std::string&) { s.hang(); });
    std::vector<std::string> sources;
    for (int i = 0; i < 5; ++i) {
        sources.push_back(t.path("f" + std::to_string(i)));
        testing::write_random_file(sources.back(), 1000, static_cast<unsigned>(i));
    }
    const int logins = fake.count("USER");
    const auto began = std::chrono::steady_clock::now();
    JobProgress progress;
    auto copied = xfer_copy(sources, url("/pub"), true, progress);
    ASSERT_FALSE(copied.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - began, 4s);
    EXPECT_LE(fake.count("USER") - logins, 2);
    EXPECT_EQ(fake.count("STOR"), 0);
}

// Cancel reaches a download that waits on a silent server within a second,
// long before any time-out.
TEST_F(FtpFaults, CancelInterruptsAWaitingDownload) {
    fake.set_file("/pub/slow.bin", test_bytes(1000));
    connect();
    // The server falls silent in the middle of the data, or while listing
    // for the check of the item.
    for (const char* verb : {"RETR", "LIST"}) {
        SCOPED_TRACE(verb);
        fake.on(verb, [](Session& s, const std::string&) {
            s.reply("150 Opening data connection for slow.bin (1000 bytes)");
            (void)s.accept_data();
            s.hang();
        });
        const std::string out = t.path(std::string("out-") + verb);
        fs::create_directory(out);
        JobProgress progress;
        auto job =
            std::async(std::launch::async, [&] { return xfer_copy({url("/pub/slow.bin")}, out, false, progress); });
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(job.wait_for(0s), std::future_status::timeout);
        progress.cancel.cancel();
        ASSERT_EQ(job.wait_for(1s), std::future_status::ready);
        auto result = job.get();
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(test::english(result.error()), "Cancelled");
        EXPECT_TRUE(fs::is_empty(out));
        fake.on(verb, [verb](Session& s, const std::string& arg) { s.server().answer_default(s, verb, arg); });
    }
}

// A name no place can hold fails the listing and names the entry, in a pane
// and in a folder copy; LIST lines in fact form are read with or without
// their leading blank.
TEST_F(FtpFaults, BadNamesFailTheListingNamingTheEntry) {
    fake.set_listing("/odd", "type=file;size=3; good.txt\r\n-rw-r--r-- 1 u g 3 Jan 01 2020 tab\there\r\n");
    fake.set_listing("/plain", "type=file;size=3; a.txt\r\ntype=dir; sub\r\n");
    connect();
    auto plain = remote_list_folder(url("/plain"), CancelFlag(), true);
    ASSERT_TRUE(plain.ok()) << test::english(plain.error());
    ASSERT_EQ(plain->size(), 2u);
    EXPECT_EQ((*plain)[0].name, "a.txt");
    EXPECT_TRUE((*plain)[1].is_dir);

    auto odd = remote_list_folder(url("/odd"), CancelFlag(), true);
    ASSERT_FALSE(odd.ok());
    EXPECT_EQ(test::english(odd.error()), "Invalid filename in remote directory: tab\\x09here");
    auto copied = copy(url("/odd"), t.path("copy"));
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(test::english(copied.error()), "odd: Invalid filename in remote directory: tab\\x09here");
}

// Names that begin with blanks are names of their own: vsftpd lists them in
// Unix form (LIST), pure-ftpd as fact lines (MLSD). " a.txt" and "a.txt"
// stay two entries; a folder copy (F5) brings each file with its content,
// and deleting (F8) one leaves the other.
TEST(FtpNames, LeadingBlanksStayPartOfTheName) {
    TempTree t;
    testing::Vsftpd vsftpd(t.path("v"));
    testing::PureFtpd pure(t.path("p"));
    struct Server {
        const char* what;
        std::string root;
        RemoteServer server;
        std::optional<std::string> password;
    };
    std::vector<Server> servers{{"vsftpd", vsftpd.root(), vsftpd.server(), std::nullopt}};
    if (pure.available()) servers.push_back({"pure-ftpd", pure.root(), pure.server(), std::string("secret")});
    const std::vector<std::string> names{" a.txt", "a.txt", " sp .txt", "  два 🎉"};
    for (const Server& s : servers) {
        SCOPED_TRACE(s.what);
        const std::string served = s.root + "/lead";
        fs::create_directory(served);
        ::chmod(served.c_str(), 0777);
        for (std::size_t i = 0; i < names.size(); ++i) {
            testing::write_random_file(served + "/" + names[i], 1000 + i, static_cast<unsigned>(i));
            ::chmod((served + "/" + names[i]).c_str(), 0666);
        }
        auto start = ftp_connect(s.server, s.password);
        ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
        const std::string folder = *start + (start->back() == '/' ? "" : "/") + "lead";
        auto listed = remote_list_folder(folder, CancelFlag(), true);
        ASSERT_TRUE(listed.ok()) << test::english(listed.error());
        std::vector<std::string> seen;
        for (const FileEntry& e : *listed) seen.push_back(e.name);
        std::sort(seen.begin(), seen.end());
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen, expected);

        const std::string out = t.path(std::string("out-") + s.what);
        fs::create_directory(out);
        JobProgress progress;
        auto copied = xfer_copy({folder}, out, false, progress);
        ASSERT_TRUE(copied.ok()) << test::english(copied.error());
        for (const std::string& name : names) {
            EXPECT_EQ(testing::sha256sum(out + "/lead/" + name), testing::sha256sum(served + "/" + name)) << name;
        }

        JobProgress deleting;
        auto deleted = xfer_delete({folder + "/ a.txt"}, deleting);
        ASSERT_TRUE(deleted.ok()) << test::english(deleted.error());
        EXPECT_FALSE(fs::exists(served + "/ a.txt"));
        EXPECT_TRUE(fs::exists(served + "/a.txt"));
        ftp_disconnect(s.server);
    }
}

// What an FTP server refuses or breaks reads in the interface language: our
// words for the reply code, the server's own words only as a quoted detail.
TEST_F(FtpFaults, FailuresReadInTheInterfaceLanguage) {
    fake.add_folder("/box");
    fake.set_file("/box/locked.txt", "x");
    fake.set_file("/box/cut.txt", "x");
    fake.on("RETR", [](Session& s, const std::string& path) {
        if (path == "/box/locked.txt") return s.reply("550 Permission denied");
        if (path == "/box/cut.txt") return s.close();
        s.server().answer_default(s, "RETR", path);
    });
    fake.on("USER", [](Session& s, const std::string& user) {
        if (user == "odd") return s.reply("500 What?");
        s.reply("331 Password please");
    });
    fake.on("PASS", [](Session& s, const std::string& pw) { s.reply(pw == "pw" ? "230 In" : "530 Login incorrect"); });
    const std::uint16_t closed_port = [] {
        FakeFtpServer gone;
        return gone.port();
    }();
    fs::create_directory(t.path("out"));
    auto fetch = [this](const std::string& path) {
        return [this, path] {
            ftp_disconnect(fake.server());
            connect();
            auto copied = copy(url(path), t.path("out"));
            return copied.ok() ? Message::outside("(copied)") : copied.error().message;
        };
    };
    auto login = [](const RemoteServer& server) {
        return [server] {
            auto connected = ftp_connect(server, std::string("wrong"));
            ftp_disconnect(server);
            return connected.ok() ? Message::outside("(connected)") : connect_error_text(connected.error());
        };
    };
    const std::vector<test::MessageCase> cases = {
        {"a refused file", fetch("/box/locked.txt")},
        {"the server drops the connection", fetch("/box/cut.txt")},
        {"an odd reply to the login", login(fake.server("odd"))},
        {"a wrong password", login(fake.server())},
        {"nobody listens", login(RemoteServer{"u", "127.0.0.1", closed_port, RemoteProtocol::Ftp})},
    };
    test::expect_each_worded_in_its_language(cases, {"locked.txt", "cut.txt", "127.0.0.1"});
}

// A listing line that claims a file but cannot be read (its size is no
// number) fails the listing and the folder copy naming it, instead of a copy
// that reports success without the file.
TEST_F(FtpFaults, UnreadableListingLineFailsTheFolderCopy) {
    fake.set_file("/box/good.txt", "good");
    fake.set_listing("/box",
                     "-rw-r--r-- 1 u g 4 Jan 01 2020 good.txt\r\n"
                     "-rw-r--r-- 1 u g 4x Jan 01 2020 lost.txt\r\n");
    connect();
    auto listed = remote_list_folder(url("/box"), CancelFlag(), true);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(test::english(listed.error()),
              "Unreadable line in the server's folder listing: -rw-r--r-- 1 u g 4x Jan 01 2020 lost.txt");
    auto copied = copy(url("/box"), t.path("copy"));
    ASSERT_FALSE(copied.ok()) << copied.value();
    EXPECT_EQ(test::english(copied.error()),
              "box: Unreadable line in the server's folder listing: -rw-r--r-- 1 u g 4x Jan 01 2020 lost.txt");
}

// A folder copy that fails part-way names the file that failed and says how
// many files it copied before.
TEST_F(FtpFaults, AFailedCopyOrMoveSaysWhichFileFailedAndHowManyWereDone) {
    fake.add_folder("/box");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) fake.set_file(std::string("/box/") + name, name);
    fake.on("RETR", [](Session& s, const std::string& path) {
        if (path == "/box/b.txt") return s.reply("550 Permission denied");
        s.server().answer_default(s, "RETR", path);
    });
    connect();
    fs::create_directory(t.path("out"));
    auto copied = copy(url("/box"), t.path("out"));
    ASSERT_FALSE(copied.ok()) << copied.value();
    EXPECT_EQ(
        test::english(copied.error()),
        "b.txt: File unavailable (550). The server says: “Permission denied”. Files copied before the failure: 1");
    EXPECT_EQ(testing::sha256sum(t.path("out/box/a.txt")), testing::run_output({"sh", "-c", "printf a.txt | sha256sum"}).substr(0, 64));
    EXPECT_FALSE(fs::exists(t.path("out/box/b.txt")));

    // A move of the files says how many moved before one failed: their
    // sources are gone, the failed one and those after it stay.
    fs::create_directory(t.path("moved"));
    JobProgress progress;
    auto moved = xfer_move({url("/box/a.txt"), url("/box/b.txt"), url("/box/c.txt")}, t.path("moved"), false, progress);
    ASSERT_FALSE(moved.ok()) << moved.value();
    EXPECT_EQ(test::english(moved.error()),
              "b.txt: File unavailable (550). The server says: “Permission denied”. Items moved before the failure: 1");
    EXPECT_TRUE(fs::exists(t.path("moved/a.txt")));
    EXPECT_FALSE(fake.file("/box/a.txt").has_value());
    EXPECT_TRUE(fake.file("/box/b.txt").has_value());
    EXPECT_TRUE(fake.file("/box/c.txt").has_value());
}

// A server that sends its replies a byte at a time is never silent for
// long, yet would hold a login for minutes: a whole reply must arrive within
// the connect time-out while logging in, and within the reply time-out after.
TEST_F(FtpFaults, TricklingRepliesAreBoundedAsAWhole) {
    ShortTimeouts quick(400ms);
    fake.trickle_ms = 60;  // the greeting alone takes 1.2 s
    auto began = std::chrono::steady_clock::now();
    auto refused = ftp_connect(fake.server(), std::string("pw"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(test::english(connect_error_text(refused.error())), "127.0.0.1: the server answers too slowly");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_FALSE(ftp_is_connected(fake.server()));

    fake.trickle_ms = 0;
    fake.add_folder("/pub");
    connect();
    fake.trickle_ms = 60;
    began = std::chrono::steady_clock::now();
    auto listed = remote_list_folder(url("/pub"), CancelFlag(), true);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(test::english(listed.error()), "The server's reply did not arrive in time");
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    fake.trickle_ms = 0;
}

// A server that speaks TLS from the first byte (implicit FTPS) greets
// nobody: the connect says so at once, for FTP and FTPS alike, instead of
// "does not respond" after the whole connect time-out.
TEST(FtpTls, ImplicitTlsServerIsNamedAtOnce) {
    TempTree t;
    testing::Vsftpd server(t.root(), {.tls = true, .implicit_tls = true});
    testing::TrustedCa trust(server.certificates()->ca_file);
    for (const RemoteProtocol protocol : {RemoteProtocol::Ftp, RemoteProtocol::Ftps}) {
        RemoteServer target = server.server();
        target.protocol = protocol;
        const auto began = std::chrono::steady_clock::now();
        auto url = ftp_connect(target, std::nullopt);
        ASSERT_FALSE(url.ok());
        EXPECT_EQ(test::english(connect_error_text(url.error())),
                  "127.0.0.1: the server expects TLS from the first byte (implicit FTPS), which is not supported: "
                  "connect with FTPS to its port for explicit TLS (usually 21)");
        EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    }
}

}  // namespace
}  // namespace varnwick
