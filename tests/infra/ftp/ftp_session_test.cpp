// The FTP client against our own scriptable server, for the behaviour that
// real servers show only when something goes wrong.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "domain/language.hpp"
#include "infra/ftp/fake_ftp_server.hpp"
#include "infra/ftp/ftp_listing.hpp"
#include "infra/ftp/ftp_operations.hpp"
#include "infra/ftp/ftp_paths.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/ftp/ftp_transfer.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::FakeFtpServer;
using Session = FakeFtpServer::Session;

// Sessions live in a registry looked up by server, so the helpers take no session: they find
// whichever one is registered for `fake` at that moment, which after a second connect() is the
// newer one. A test must call connect() before session() or cached(), because session()
// dereferences the lookup without checking it.
class FtpSessionTest : public ::testing::Test {
protected:
    // gtest runs TearDown before it destroys the fixture's members, so the session is dropped
    // while `fake` still exists to be talked to.
    void TearDown() override { ftp_disconnect(fake.server()); }

    // A failed login is recorded with EXPECT and the test runs on with an empty string, since
    // gtest's ASSERT macros cannot be used in a function that returns a value.
    std::string connect() {
        auto url = ftp_connect(fake.server(), std::string("pw"));
        EXPECT_TRUE(url.ok()) << (url.ok() ? "" : test::english(connect_error_text(url.error())));
        return url.ok() ? *url : std::string();
    }
    RemoteHandle handle(const std::string& path) {
        auto h = ftp_handle_for(fake.server(), path);
        EXPECT_TRUE(h.ok());
        return h.ok() ? *h : RemoteHandle{};
    }
    Location url(const std::string& path) { return remote_url_with_path(fake.server(), path); }
    FtpSession& session() { return *ftp_registered_session(fake.server()); }
    // The pointer from get() is compared with null while the cache's mutex is held and is not
    // kept, because the entry may be dropped once the lock is released. This looks at the session
    // registered now, not at the one an older handle may hold.
    bool cached(const std::string& path) {
        LockedListingCache* c = session().listing_cache();
        std::lock_guard lock(c->mutex);
        return c->cache.get(path) != nullptr;
    }

    FakeFtpServer fake;
};

// Shortens the client's time-outs for one test.
struct ShortTimeouts {
    // The initializer of `saved` runs before the body, so it holds the old values by the time the
    // new ones are set. The test chooses the reply time-out, and the other stays at 2 s. The
    // settings are shared by the whole client, so the destructor must put them back for later
    // tests.
    explicit ShortTimeouts(std::chrono::milliseconds reply) : saved(ftp_timeouts()) { set_ftp_timeouts({2s, reply}); }
    ~ShortTimeouts() { set_ftp_timeouts(saved); }
    FtpTimeouts saved;
};

// Returns whatever arrived even when the transfer failed, and hands the outcome back through
// `status`, so a test can judge the bytes and the verdict separately.
std::string read_all(RemoteReader& reader, Status& status) {
    std::string out;
    auto n = reader.read_to_end(out);
    status = n.ok() ? Status() : Status(n.error());
    return out;
}

// PWD and FEAT replies are fed in, and the results are read from the URL that ftp_connect returns
// and from the command the first listing uses.
TEST_F(FtpSessionTest, ConnectFindsStartFolderAndListingCommand) {
    struct Case {
        std::string pwd;
        std::vector<std::string> features;
        std::string expected_path;
        bool mlsd;
    };
    // In the second row the doubled quotes become single ones and the trailing slash goes. The
    // third path does not start with a slash and the fourth reply is a refusal, so both fall back
    // to "/". It is MLST in the feature list, in either letter case and with a leading space, that
    // switches to MLSD; the bare word MLSD in the second row does not.
    const Case cases[] = {
        {"257 \"/home/tester\" is current", {"UTF8", "MLST type*;size*;modify*;"}, "/home/tester", true},
        {"257 \"/with \"\"quote\"\"/\"", {"MLSD"}, "/with \"quote\"", false},
        {"257 \"C:\\\" is current", {}, "/", false},
        {"550 No PWD here", {" mlst type*;"}, "/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pwd);
        // A new server for each case starts the command counts at zero and has its features in
        // place before the login. TearDown knows nothing of it, hence the disconnect at the end of
        // the loop.
        FakeFtpServer server;
        server.pwd_reply = c.pwd;
        server.features = c.features;
        // This is an MLSD line, yet the two LIST cases get it as well. That does no harm, as the
        // test checks that the listing succeeds and which command was sent, not the entries.
        server.set_listing("/", "type=file;size=1; a\r\n");
        auto url = ftp_connect(server.server(), std::nullopt);
        ASSERT_TRUE(url.ok());
        EXPECT_EQ(*url, remote_url_with_path(server.server(), c.expected_path));
        auto listed = remote_list_folder(remote_url_with_path(server.server(), "/"), CancelFlag(), false);
        EXPECT_TRUE(listed.ok());
        EXPECT_EQ(server.count("MLSD"), c.mlsd ? 1 : 0);
        EXPECT_EQ(server.count("LIST"), c.mlsd ? 0 : 1);
        ftp_disconnect(server.server());
    }
}

TEST_F(FtpSessionTest, LoginSendsPasswordOnlyWhenAskedAndNamesRefusals) {
    // The user name picks the scenario: "open" is let in without a password, "nobody" is refused
    // as a login, "odd" gets a general command error, and other names are asked for a password.
    fake.on("USER", [](Session& s, const std::string& user) {
        if (user == "open") return s.reply("230 Welcome, no password needed");
        if (user == "nobody") return s.reply("530 Unknown user");
        if (user == "odd") return s.reply("500 What?");
        s.reply("331 Password please");
    });
    fake.on("PASS", [](Session& s, const std::string& pw) {
        // The empty password is accepted so that the login without one succeeds, and the test can
        // then look at what was sent for it.
        s.reply(pw == "right" || pw.empty() ? "230 In" : "530 Login incorrect");
    });
    EXPECT_TRUE(ftp_connect(fake.server("open"), std::string("right")).ok());
    EXPECT_EQ(fake.count("PASS"), 0);

    EXPECT_TRUE(ftp_connect(fake.server("someone"), std::nullopt).ok());
    // The exact line "PASS " with nothing after the blank shows that a missing password is sent as
    // an empty argument. The count is 1 because the login as "open" got 230 straight after USER
    // and sent no PASS.
    const auto received = fake.received();
    EXPECT_EQ(std::count(received.begin(), received.end(), "PASS "), 1) << "no password is an empty one";

    auto wrong = ftp_connect(fake.server("someone"), std::string("wrong"));
    ASSERT_FALSE(wrong.ok());
    EXPECT_TRUE(std::holds_alternative<AuthFailed>(wrong.error()));
    EXPECT_EQ(test::english(connect_error_text(wrong.error())), "Wrong user name, password or key");
    EXPECT_TRUE(std::holds_alternative<AuthFailed>(ftp_connect(fake.server("nobody"), std::nullopt).error()));
    // A 500 in answer to USER says nothing about the credentials, so it is reported as a refused
    // command with its code, unlike the 530 for "nobody", which becomes AuthFailed.
    EXPECT_EQ(test::english(connect_error_text(ftp_connect(fake.server("odd"), std::nullopt).error())),
              "The server refused the command (500). The server says: “What?”");
    // These logins used user names of their own, while TearDown disconnects just the default
    // fake.server().
    for (const char* user : {"open", "someone", "nobody", "odd"}) ftp_disconnect(fake.server(user));
}

TEST_F(FtpSessionTest, ConnectFailuresSayWhatHappened) {
    // The server is destroyed when the lambda returns, which leaves a port number that was valid a
    // moment ago and has no listener now, so connecting to it is refused at once.
    const std::uint16_t closed_port = [] {
        FakeFtpServer gone;
        return gone.port();
    }();
    auto refused = ftp_connect(RemoteServer{"u", "127.0.0.1", closed_port, RemoteProtocol::Ftp}, std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(test::english(connect_error_text(refused.error())), "127.0.0.1: The connection was refused");

    // The 421 arrives in place of the greeting, before any login, and must be reported as the
    // server's own words rather than as a lost connection.
    fake.greeting = "421 Too many users";
    auto busy = ftp_connect(fake.server(), std::nullopt);
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(test::english(connect_error_text(busy.error())),
              "127.0.0.1: The server closed the session (421). The server says: “Too many users”");

    FakeFtpServer plain_only;
    // Refusing AUTH has to fail an Ftps connection instead of letting it go on unencrypted. The
    // message is checked in Russian to show that both the outer phrase and the explanation are
    // translated, while the server's text stays as it was sent.
    plain_only.on("AUTH", [](Session& s, const std::string&) { s.reply("502 No TLS here"); });
    auto no_tls = ftp_connect(RemoteServer{"u", "127.0.0.1", plain_only.port(), RemoteProtocol::Ftps}, std::nullopt);
    ASSERT_FALSE(no_tls.ok());
    EXPECT_EQ(test::russian(connect_error_text(no_tls.error())),
              "Не удалось включить TLS: Сервер отклонил команду (502). Ответ сервера: «No TLS here»");
}

TEST_F(FtpSessionTest, ServerThatLeftBetweenOperationsIsRejoinedSilently) {
    connect();
    fake.add_folder("/pub");
    // The server says goodbye on its own after the first listing.
    fake.on("LIST", [](Session& s, const std::string& arg) {
        // The default answer completes the listing first, so the 421 that follows belongs to no
        // command. The count already includes the LIST being handled, so 1 means the first one.
        s.server().answer_default(s, "LIST", arg);
        if (s.server().count("LIST") == 1) {
            s.reply("421 Idle time-out");
            s.close();
        }
    });
    ASSERT_TRUE(remote_list_folder(url("/pub"), CancelFlag(), true).ok());
    // Gives the goodbye and the close time to reach the client, so that the next command meets a
    // connection that has already ended instead of one that breaks halfway.
    std::this_thread::sleep_for(50ms);
    Status made = ftp_make_dir(handle("/pub/new"));
    EXPECT_TRUE(made.ok()) << test::english(made.error());
    // One MKD and two connections together show that the client noticed the goodbye before it sent
    // the command, then logged in again. Had it sent MKD on the old connection, it could not have
    // repeated it.
    EXPECT_EQ(fake.count("MKD"), 1);
    EXPECT_EQ(fake.connections(), 2);
}

TEST_F(FtpSessionTest, Reply421ReconnectsOnceAndEmptiesTheCache) {
    connect();
    fake.add_folder("/a");
    fake.add_folder("/b");
    ASSERT_TRUE(remote_list_folder(url("/a"), CancelFlag(), false).ok());
    ASSERT_TRUE(cached("/a"));
    int lists_of_b = 0;
    fake.on("LIST", [&lists_of_b](Session& s, const std::string& arg) {
        // The && counts requests for /b alone. The first gets the 421 and a close; the second,
        // sent after the reconnect, falls through to the default answer and succeeds.
        if (arg == "/b" && ++lists_of_b == 1) {
            s.reply("421 Service closing");
            return s.close();
        }
        s.server().answer_default(s, "LIST", arg);
    });
    auto listed = remote_list_folder(url("/b"), CancelFlag(), false);
    EXPECT_TRUE(listed.ok());
    EXPECT_EQ(lists_of_b, 2);
    EXPECT_EQ(fake.connections(), 2);
    EXPECT_FALSE(cached("/a")) << "a broken connection empties the cache";
    EXPECT_FALSE(cached("/b")) << "with the pending record of the listing that met it";

    // Replaces the earlier handler, so the repeated attempt is refused too. Since /a has left the
    // cache, listing it has to ask the server and runs into this reply.
    fake.on("LIST", [](Session& s, const std::string&) { s.reply("421 Shutting down now"); });
    auto again = remote_list_folder(url("/a"), CancelFlag(), false);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(test::english(again.error()), "The server closed the session (421). The server says: “Shutting down now”");
    // The five are one LIST for /a at the start, two for /b (the 421 and the repeat) and two for
    // /a here. A third attempt in either place would make it six.
    EXPECT_EQ(fake.count("LIST"), 5) << "sent at most twice";
}

// When the reply to a change is lost, the client cannot know whether the change was made, and a
// repeat might act on something else. These operations must therefore fail instead of being
// retried like a listing.
TEST_F(FtpSessionTest, ChangesAreNeverSentTwice) {
    connect();
    fake.add_folder("/d");
    fake.set_file("/f", "x");
    fake.set_file("/g", "x");
    const auto lose_reply = [](Session& s, const std::string&) { s.close(); };
    // RNFR keeps its default answer, so the rename gets as far as RNTO and loses the reply there.
    // The final counts include RNFR because a retry of the rename would have to begin with it.
    for (const char* verb : {"MKD", "RMD", "DELE", "RNTO"}) fake.on(verb, lose_reply);
    EXPECT_FALSE(ftp_make_dir(handle("/new")).ok());
    EXPECT_FALSE(ftp_remove_dir(handle("/d")).ok());
    EXPECT_FALSE(ftp_remove_file(handle("/f")).ok());
    EXPECT_FALSE(ftp_rename(handle("/g"), handle("/h")).ok());
    for (const char* verb : {"MKD", "RMD", "DELE", "RNFR", "RNTO"}) EXPECT_EQ(fake.count(verb), 1) << verb;
}

TEST_F(FtpSessionTest, RefusalsBecomeKindsWithTheServersText) {
    connect();
    Status gone = ftp_remove_file(handle("/missing"));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(test::english(gone.error()), "File unavailable (550). The server says: “No such file”");

    fake.add_folder("/in");
    // Puts /in into the cache first; without this the later check that the listing was dropped
    // would pass for the wrong reason.
    ASSERT_TRUE(remote_list_folder(url("/in"), CancelFlag(), false).ok());
    // The additional blanks around the text check that it is trimmed before it is quoted in the
    // message.
    fake.on("STOR", [](Session& s, const std::string&) { s.reply("553  Name not allowed  "); });
    auto writer = ftp_open_writer(handle("/in/x.txt"));
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error().kind, ErrorKind::PermissionDenied);
    EXPECT_EQ(test::english(writer.error()), "File name not allowed (553). The server says: “Name not allowed”");
    EXPECT_FALSE(cached("/in")) << "a refused upload still drops the folder's listing";

    fake.on("RMD", [](Session& s, const std::string&) { s.reply("550 Folder not empty"); });
    ASSERT_TRUE(remote_list_folder(url("/in"), CancelFlag(), false).ok());
    EXPECT_FALSE(ftp_remove_dir(handle("/in/sub")).ok());
    EXPECT_FALSE(cached("/in")) << "a failed RMD still drops the parent's listing";
}

TEST_F(FtpSessionTest, DownloadIsCompleteOnlyWhenTheServerSaysSo) {
    connect();
    const std::string content(200'000, 'q');
    fake.set_file("/aborted", content);
    fake.set_file("/unconfirmed", content);
    fake.set_file("/whole", content);
    // Both failing files send 100,000 of the 200,000 bytes and then close the data connection in
    // the ordinary way. On that connection a cut looks just like the end of the file, so the
    // difference has to come from the control connection: a 426 for one, no reply for the other.
    fake.on("RETR", [&](Session& s, const std::string& path) {
        if (path == "/whole") return s.server().answer_default(s, "RETR", path);
        s.reply("150 Sending");
        const int fd = s.accept_data();
        (void)!::send(fd, content.data(), content.size() / 2, MSG_NOSIGNAL);
        s.close_data(fd);
        if (path == "/aborted") return s.reply("426 Connection closed; transfer aborted");
        s.close();  // no reply at all
    });
    struct Case {
        const char* path;
        bool ok;
        const char* text;
    };
    for (const Case& c :
         {Case{"/whole", true, ""},
          Case{"/aborted", false,
               "The transfer was aborted (426). The server says: “Connection closed; transfer aborted”"},
          Case{"/unconfirmed", false, "The server closed the connection"}}) {
        SCOPED_TRACE(c.path);
        auto reader = ftp_open_reader(handle(c.path));
        // Opening succeeds in all three cases because the 150 reply has come by then. The failure
        // can show no earlier than at the end of the reading.
        ASSERT_TRUE(reader.ok());
        Status st;
        const std::string got = read_all(**reader, st);
        EXPECT_EQ(st.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(got, content);
        } else {
            EXPECT_EQ(test::english(st.error()), c.text);
        }
    }
}

TEST_F(FtpSessionTest, UploadIsCompleteOnlyWhenFinishGetsTheVerdict) {
    connect();
    // Takes the whole upload before refusing it with 552, as a server may when it finds out late
    // that it has no room. The writes therefore succeed, and finish_writer is the first to report
    // the failure.
    fake.on("STOR", [](Session& s, const std::string& path) {
        if (path != "/full") return s.server().answer_default(s, "STOR", path);
        s.reply("150 Go ahead");
        const int fd = s.accept_data();
        char sink[65536];
        // Reads until the client closes its end, so the verdict is sent after the last byte has
        // been taken.
        while (::recv(fd, sink, sizeof sink, 0) > 0) {}
        s.close_data(fd);
        s.reply("552 Disk full");
    });
    auto full = ftp_open_writer(handle("/full"));
    ASSERT_TRUE(full.ok());
    EXPECT_TRUE((*full)->write_all(std::string(100'000, 'z')).ok());
    Status verdict = finish_writer(std::move(full).value());
    ASSERT_FALSE(verdict.ok());
    EXPECT_EQ(test::english(verdict.error()), "Not enough storage space (552). The server says: “Disk full”");

    EXPECT_TRUE(ftp_create_empty_file(handle("/empty")).ok());
    EXPECT_EQ(fake.file("/empty"), std::string());
    Status again = ftp_create_empty_file(handle("/empty"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().kind, ErrorKind::AlreadyExists);
    EXPECT_EQ(test::english(again.error()), "The file already exists");
    fake.add_folder("/folder");
    EXPECT_EQ(ftp_create_empty_file(handle("/folder")).error().kind, ErrorKind::AlreadyExists);
    // The two uploads are /full and the first /empty. The second /empty and /folder were turned
    // down before a STOR went out, which is what keeps an existing file from being emptied.
    EXPECT_EQ(fake.count("STOR"), 2);

    // A finished upload leaves its connection for the next transfer; a
    // writer dropped unfinished ends its own connection and the upload.
    const int logins = fake.count("USER"), quits = fake.count("QUIT");
    auto dropped = ftp_open_writer(handle("/dropped"));
    ASSERT_TRUE(dropped.ok());
    // Opening this writer brought no new login, so it uses a connection left over from the uploads
    // above.
    EXPECT_EQ(fake.count("USER"), logins);
    (void)(*dropped)->write_all("part");
    // Destroys the writer without finish_writer, which is how an abandoned upload ends.
    dropped->reset();
    // The server handles the QUIT on its own thread, so the count needs a moment to catch up.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(fake.count("QUIT"), quits + 1);
}

TEST_F(FtpSessionTest, RepliesCutIntoPiecesAreJoined) {
    // The cuts fall inside the reply code, inside a word and between CR and LF. The pauses make it
    // likely that the pieces arrive in separate reads.
    fake.on("USER", [](Session& s, const std::string&) {
        for (const char* piece : {"3", "31 Pass", "word please\r", "\n"}) {
            s.send_raw(piece);
            std::this_thread::sleep_for(5ms);
        }
    });
    fake.on("FEAT", [](Session& s, const std::string&) {
        // The line " 211 not the end" starts with a blank, so it must not end the multi-line
        // reply. The real last line, "211 End", is itself cut after its code.
        for (const char* piece : {"211-Ext", "ensions:\r\n MLST type*;\r\n 211 not", " the end\r\n211", " End\r\n"}) {
            s.send_raw(piece);
            std::this_thread::sleep_for(5ms);
        }
    });
    // This reply ends in a bare LF, which has to be accepted as a line end as well.
    fake.on("PWD", [](Session& s, const std::string&) { s.send_raw("257 \"/p\"\n"); });
    EXPECT_EQ(connect(), url("/p"));
    EXPECT_TRUE(session().uses_mlsd());
}

TEST_F(FtpSessionTest, OddListingLinesGiveTheEntriesAUserExpects) {
    connect();
    // Unix and DOS lines are mixed in one listing. Of the ten, the "total" line, the "." entry and
    // the line that fits no format are dropped without an error, and the other seven keep their
    // order.
    fake.set_listing("/pub",
                     "total 42\r\n"
                     "drwxr-xr-x 2 u g 4096 Mar 3 12:07 docs\r\n"
                     "-rw-r--r-- 1 u g 7 Jan 5 1999 name with  spaces\r\n"
                     "-rw-r--r-- 1 u g 9 Jan 5 1999 Привет 🎉.prg\r\n"
                     "lrwxrwxrwx 1 u g 7 Mar 3 12:07 cur -> release\r\n"
                     "lrwxrwxrwx 1 u g 7 Mar 3 12:07 dead -> nowhere\r\n"
                     "03-04-24  01:05PM       <DIR>          Games\r\n"
                     "03-04-24  01:05PM               12,345 a.prg\r\n"
                     "drwxr-xr-x 2 u g 4096 Mar 3 12:07 .\r\n"
                     "not a listing line at all\r\n");
    // The two folders must exist on the server because remote_folder_size goes down into them
    // later.
    fake.add_folder("/pub/docs");
    fake.add_folder("/pub/Games");
    // A listing does not tell whether a link leads to a folder, so the client tries to enter it.
    // Here /pub/cur can be entered and /pub/dead cannot.
    fake.on("CWD", [](Session& s, const std::string& path) { s.reply(path == "/pub/cur" ? "250 OK" : "550 No"); });
    auto listed = remote_list_folder(url("/pub"), CancelFlag(), false);
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    std::vector<std::string> names;
    for (const FileEntry& e : *listed) names.push_back(e.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"docs", "name with  spaces", "Привет 🎉.prg", "cur", "dead", "Games", "a.prg"}));
    const auto& e = *listed;
    EXPECT_TRUE(e[0].is_dir);
    // The line says 4096, but a folder's entry has size 0.
    EXPECT_EQ(e[0].size, 0u);
    EXPECT_EQ(e[2].os_name, url("/pub/Привет 🎉.prg"));
    EXPECT_TRUE(e[3].is_link && e[3].is_dir) << "a link that can be entered is a folder";
    EXPECT_TRUE(e[4].is_link && !e[4].is_dir);
    EXPECT_TRUE(e[5].is_dir);
    // The DOS line writes the size as 12,345, so the grouping comma has to be removed before the
    // number is read.
    EXPECT_EQ(e[6].size, 12345u);
    auto size = remote_folder_size(url("/pub"), CancelFlag());
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->skipped, 2u) << "two links";
}

// A name no place can hold fails the listing and says which it is; nothing
// is left out silently. (Bytes that are not UTF-8 alone are a name: see the
// transfers to real servers.)
TEST_F(FtpSessionTest, NamesNoPlaceCanHoldFailTheListingNamingThem) {
    connect();
    // On the left is the raw name, on the right how the message shows it: control bytes and stray
    // non-UTF-8 bytes as \xNN, other text unchanged. The third literal is split in two because a
    // hex escape takes every hex digit that follows, so the "b" of "byte" would become part of
    // \x01.
    const std::pair<const char*, const char*> cases[] = {
        {"back\\slash", "back\\slash"},
        {"tab\there", "tab\\x09here"},
        {"bad\xff\x01"
         "byte",
         "bad\\xFF\\x01byte"},
        {"Привет\x7f", "Привет\\x7F"},
    };
    int n = 0;
    for (const auto& [name, shown] : cases) {
        SCOPED_TRACE(shown);
        // A new folder for each case keeps the listings apart. The valid entry "fine" comes first
        // in each one, which shows that a single bad name fails the whole listing.
        const std::string folder = "/odd" + std::to_string(n++);
        fake.set_listing(folder, std::string("-rw-r--r-- 1 u g 1 Jan 5 1999 fine\r\n-rw-r--r-- 1 u g 1 Jan 5 1999 ") +
                                     name + "\r\n");
        auto listed = remote_list_folder(url(folder), CancelFlag(), false);
        ASSERT_FALSE(listed.ok());
        EXPECT_EQ(test::english(listed.error()), std::string("Invalid filename in remote directory: ") + shown);
        auto size = remote_folder_size(url(folder), CancelFlag());
        ASSERT_TRUE(size.has_value());
        // The size is still returned; a folder that cannot be listed counts as one skipped item
        // instead of failing the calculation.
        EXPECT_EQ(size->skipped, 1u) << "the folder that cannot be listed";
    }
}

TEST_F(FtpSessionTest, CancelWhileLinksAreCheckedLeavesNoPartialListing) {
    connect();
    fake.set_listing("/l", "lrwxrwxrwx 1 u g 1 Jan 5 1999 one -> x\r\nlrwxrwxrwx 1 u g 1 Jan 5 1999 two -> y\r\n");
    CancelFlag cancel;
    // Cancels while the client is waiting for the answer about the first of two links. The answer
    // itself is positive, so it is the flag that stops the second CWD and keeps the half-checked
    // listing out of the cache.
    fake.on("CWD", [&](Session& s, const std::string&) {
        cancel.cancel();
        s.reply("250 OK");
    });
    auto listed = remote_list_folder(url("/l"), cancel, false);
    ASSERT_FALSE(listed.ok());
    EXPECT_TRUE(listed.error().is_cancelled());
    EXPECT_EQ(fake.count("CWD"), 1);
    EXPECT_FALSE(cached("/l"));
}

TEST_F(FtpSessionTest, ServerThatStopsAnsweringTimesOutAndFreesTheSession) {
    ShortTimeouts quick(300ms);
    connect();
    fake.set_file("/f", "12345");
    fake.on("LIST", [](Session& s, const std::string&) { s.hang(); });
    auto started = std::chrono::steady_clock::now();
    auto listing = std::async(std::launch::async, [&] { return remote_list_folder(url("/"), CancelFlag(), false); });
    // Lets the listing take the session first, so that the SIZE below really has to wait for it.
    std::this_thread::sleep_for(50ms);
    // Another worker waits for the session only as long as the time-outs last.
    auto size = ftp_session_run(session(), [](FtpConnection& c) -> FtpResult<Done> {
        if (auto r = c.command_expect("SIZE /f"); !r) return std::move(r).take_error();
        return Done{};
    });
    auto listed = listing.get();
    // SIZE succeeds after the hung LIST has timed out, which shows that the failed listing gave
    // the session back in a usable state.
    EXPECT_TRUE(size.ok());
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().kind, ErrorKind::TimedOut);
    // The limit is wide compared with the 300 ms reply time-out so that a slow machine does not
    // fail the test, yet it still catches a wait that does not end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(FtpSessionTest, MetadataProbesOnlyMeanNotFoundWhenTheServerSaysNo) {
    connect();
    // /locked gives a clear refusal, so the client can go on to ask with CWD and SIZE about a
    // single path in it. /flaky gives no answer at all, and nothing may be concluded from that.
    fake.on("LIST", [](Session& s, const std::string& path) {
        if (path == "/locked") return s.reply("550 Permission denied");
        if (path == "/flaky") return s.close();
        s.server().answer_default(s, "LIST", path);
    });
    fake.on("CWD", [](Session& s, const std::string& path) { s.reply(path == "/locked/dir" ? "250 OK" : "550 No"); });
    fake.on("SIZE", [](Session& s, const std::string& path) {
        s.reply(path == "/locked/file" ? "213 1234" : "550 No such file");
    });
    fake.add_folder("/pub");
    fake.set_file("/pub/FILE.TXT", "abc");
    struct Case {
        const char* path;
        bool found;
        bool is_dir = false;
        std::uint64_t size = 0;
    };
    // /locked/dir is found through CWD, /locked/file through SIZE, and /locked/none is missing
    // because both say 550. /pub/file.txt counts as missing although FILE.TXT is there, because
    // ftp_metadata compares names exactly.
    for (const Case& c :
         {Case{"/", true, true}, Case{"/locked/dir", true, true}, Case{"/locked/file", true, false, 1234},
          Case{"/locked/none", false}, Case{"/pub/file.txt", false}, Case{"/pub/FILE.TXT", true, false, 3}}) {
        SCOPED_TRACE(c.path);
        auto m = ftp_metadata(handle(c.path));
        ASSERT_TRUE(m.ok()) << test::english(m.error());
        ASSERT_EQ(m->has_value(), c.found);
        if (!c.found) continue;
        EXPECT_EQ((*m)->is_dir, c.is_dir);
        EXPECT_EQ((*m)->size, c.size);
    }
    // Unlike ftp_metadata, this lookup accepts a name that differs in letter case, as long as one
    // entry matches.
    auto found = ftp_find_entry(handle("/pub/file.txt"));
    ASSERT_TRUE(found.ok() && found->has_value());
    EXPECT_EQ((*found)->size, 3u);
    // FILE.txt now matches both FILE.TXT and file.txt apart from case and neither exactly, so
    // there is no entry to prefer.
    fake.set_file("/pub/file.txt", "x");
    EXPECT_EQ(test::english(ftp_find_entry(handle("/pub/FILE.txt")).error()), "Ambiguous FTP filename");

    // A listing lost with the connection is an error, not a free name to
    // write an empty file over.
    fake.set_file("/flaky/precious", "keep me");
    auto flaky = ftp_metadata(handle("/flaky/precious"));
    EXPECT_FALSE(flaky.ok());
    EXPECT_FALSE(ftp_create_empty_file(handle("/flaky/precious")).ok());
    EXPECT_EQ(fake.count("STOR"), 0);
    EXPECT_EQ(fake.file("/flaky/precious"), "keep me");
}

TEST_F(FtpSessionTest, PassiveConnectionsGoToTheServerWeTalkTo) {
    fake.on("EPSV", [](Session& s, const std::string&) { s.reply("502 EPSV not implemented"); });
    // Answer as a server behind a broken NAT would: its own port, a foreign address.
    fake.on("PASV", [](Session& s, const std::string&) {
        const std::uint16_t port = s.listen_passive();
        // PASV sends the port as two numbers, high byte first: port 50000 becomes 195,80, since
        // 195 * 256 + 80 = 50000. The client has to combine this port with the host of its control
        // connection, because the address given here is not the server's.
        s.reply("227 Entering Passive Mode (10,255,255,1," + std::to_string(port / 256) + "," +
                std::to_string(port % 256) + ")");
    });
    connect();
    fake.set_file("/a", "1");
    // Refreshing both times bypasses the cache, so each listing needs a data connection of its
    // own.
    ASSERT_TRUE(remote_list_folder(url("/"), CancelFlag(), true).ok());
    ASSERT_TRUE(remote_list_folder(url("/"), CancelFlag(), true).ok());
    EXPECT_EQ(fake.count("EPSV"), 1) << "a server without EPSV is not asked again";
    EXPECT_EQ(fake.count("PASV"), 2);
}

TEST_F(FtpSessionTest, ChangesDropCachedListingsOnEverySessionOfTheServer) {
    connect();
    for (const char* f : {"/a", "/a/x", "/a/x/deep", "/b", "/c"}) fake.add_folder(f);
    // The handle keeps its session alive after a newer one has taken its place in the registry,
    // which gives the test two live sessions of one server.
    const RemoteHandle old_handle = handle("/a/x");
    connect();  // a newer session replaces the first in the map
    ASSERT_NE(old_handle.session.get(), handle("/").session.get());
    for (const char* f : {"/", "/a", "/a/x", "/a/x/deep", "/b", "/c"}) {
        ASSERT_TRUE(remote_list_folder(url(f), CancelFlag(), false).ok());
    }
    auto* old_session = static_cast<FtpSession*>(old_handle.session.get());
    {
        // Starts a record for /a in the old session's cache, so that both sessions know the folder
        // when the rename comes. The mutex is held as in cached().
        std::lock_guard lock(old_session->listing_cache()->mutex);
        (void)old_session->listing_cache()->cache.begin("/a");
    }
    // The handles belong to different sessions, but to the same server, so one RNFR/RNTO is
    // enough. Listings of both parents (/a and /b) and of the moved folder with what lies below it
    // (/a/x, /a/x/deep) become stale; "/" and /c are not touched.
    EXPECT_TRUE(ftp_rename(old_handle, handle("/b/y")).ok());
    for (const char* gone : {"/a", "/a/x", "/a/x/deep", "/b"}) EXPECT_FALSE(cached(gone)) << gone;
    for (const char* kept : {"/", "/c"}) EXPECT_TRUE(cached(kept)) << kept;
    EXPECT_EQ(fake.count("RNFR"), 1);
}

TEST_F(FtpSessionTest, FailedReloginIsNotConnectedExceptForTheDiskImageEditor) {
    connect();
    fake.add_folder("/d");
    // From now on the server refuses logins and leaves after its next reply.
    fake.on("USER", [](Session& s, const std::string&) { s.reply("530 No more logins"); });
    // The change of folder succeeds and the connection ends right after it, so the next operation
    // has to log in again and is refused by the USER handler above.
    fake.on("CWD", [](Session& s, const std::string&) {
        s.reply("250 OK");
        s.close();
    });
    EXPECT_TRUE(ftp_change_dir(session(), "/d"));
    std::this_thread::sleep_for(50ms);
    // Both calls meet the same refused login and differ in the kind of error: this one keeps the
    // login message under ErrorKind::Other, while ftp_make_dir reports NotConnected. MKD is not
    // sent by either.
    Status editor = ftp_path_make_dir(handle("/d/x"));
    ASSERT_FALSE(editor.ok());
    EXPECT_EQ(editor.error().kind, ErrorKind::Other);
    EXPECT_EQ(test::english(editor.error()), "Wrong user name, password or key");
    Status panel = ftp_make_dir(handle("/d/x"));
    ASSERT_FALSE(panel.ok());
    EXPECT_EQ(panel.error().kind, ErrorKind::NotConnected);
    EXPECT_EQ(fake.count("MKD"), 0);
}

TEST_F(FtpSessionTest, UltimateClientRidesOnTheRegisteredPlainSession) {
    connect();
    const RemoteHandle first = handle("/");
    // The session only stores and hands back the client; any object stands in for one.
    auto owner = std::make_shared<int>(64);
    // The aliasing constructor shares ownership with `owner` but stores another pointer type. The
    // deleter is still the one for the int, and the pointer must not be dereferenced, just
    // compared.
    std::shared_ptr<UltimateClient> client(owner, reinterpret_cast<UltimateClient*>(owner.get()));
    EXPECT_FALSE(ftp_has_ultimate(fake.server()));
    auto attached = ftp_attach_ultimate(fake.server(), client);
    ASSERT_TRUE(attached.ok());
    EXPECT_TRUE(ftp_has_ultimate(fake.server()));
    // The handle was taken before the client was attached, yet finds it, because the client
    // belongs to the session and not to the handle.
    EXPECT_EQ(ftp_ultimate_client(first), client);

    RemoteServer ftps = fake.server();
    ftps.protocol = RemoteProtocol::Ftps;
    auto refused = ftp_attach_ultimate(ftps, client);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);

    connect();  // a newer session of the same server
    EXPECT_EQ(ftp_ultimate_client(first), nullptr) << "the handle's session is no longer the registered one";
    EXPECT_FALSE(ftp_has_ultimate(fake.server()));
}

}  // namespace
}  // namespace varnwick
