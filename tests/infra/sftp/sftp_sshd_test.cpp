// The SFTP client against a real OpenSSH server: server keys and
// known_hosts, every login method, files through the remote dispatch checked
// with outside tools, free space, reconnects and a server that stops answering.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this; the exit test copies it to build the environment
// of its child.
extern char** environ;

#include "infra/remote/remote_handle.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/sftp/sftp_channel.hpp"
#include "infra/sftp/sftp_file_stream.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "sshd_peer.hpp"
#include "support/language_check.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

using namespace std::chrono_literals;
using testing::run_output;
using testing::Sshd;
using testing::SshdOptions;

// Asks ssh-keygen for the fingerprint, so the client's own calculation is compared with an outside
// one. The first word of the output is the key length and is read only to get past it.
std::string fingerprint_of(const std::string& pub) {
    // "256 SHA256:… comment (ED25519)"
    std::istringstream words(run_output({"ssh-keygen", "-lf", pub}));
    std::string bits, fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

SftpLogin key_login(const Sshd& sshd) {
    SftpLogin login;
    login.key_file = sshd.client_key();
    return login;
}

// Connects as the user would: the unknown key is shown, then trusted.
Result<Location, RemoteConnectError> connect_trusting(const Sshd&, const RemoteServer& server, const SftpLogin& login) {
    // Without a fingerprint an unknown key is reported, not accepted. Success, or a different
    // error, is returned as it is; only an unknown key leads to a second attempt, which hands back
    // the fingerprint just reported.
    auto first = sftp_connect(server, login, std::nullopt);
    if (first || !std::holds_alternative<UnknownHostKey>(first.error())) return first;
    return sftp_connect(server, login, std::get<UnknownHostKey>(first.error()).fingerprint);
}

// Connects with the test key, trusting the server; says why not, with the server's log.
::testing::AssertionResult connected_by_key(const Sshd& sshd) {
    auto done = connect_trusting(sshd, sshd.key_server(), key_login(sshd));
    if (done) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << test::english(connect_error_text(done.error())) << "\n" << sshd.log();
}

// An unprivileged sshd serves only its own user, and refuses even that one
// when the account is locked (as "nobody" is): nothing to test then.
#define CONNECT_BY_KEY_OR_SKIP(sshd)                                                     \
    do {                                                                                 \
        auto connected = connected_by_key(sshd);                                         \
        if (!connected && (sshd).log().find("account is locked") != std::string::npos) { \
            GTEST_SKIP() << "the account running the tests is locked for SSH logins";    \
        }                                                                                \
        ASSERT_TRUE(connected);                                                          \
    } while (false)

std::string location_of(const RemoteServer& server, const std::string& path) {
    return remote_url_with_path(server, path);
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty string, the same as
// an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts the threads of this process by the name the kernel holds in each task's comm file. That
// file ends in a newline, which has to go before the comparison. Linux keeps at most 15 characters
// of a thread name, so a longer name would not be found.
int threads_named(const std::string& name) {
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = read_file(task.path() / "comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        count += comm == name ? 1 : 0;
    }
    return count;
}

// Gives each test a server of its own. The client's list of connected servers lives outside the
// fixture, so TearDown takes this server out again; GoogleTest runs it after a skipped or failed
// test as well.
class SftpSshdTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sshd.available()) GTEST_SKIP() << sshd.why_not();
    }
    void TearDown() override { sftp_disconnect(sshd.key_server()); }
    Sshd sshd;
};

TEST_F(SftpSshdTest, UnknownKeyIsAskedTrustedAndRecordedForOpenSsh) {
    const RemoteServer server = sshd.key_server();
    auto first = sftp_connect(server, key_login(sshd), std::nullopt);
    ASSERT_FALSE(first);
    ASSERT_TRUE(std::holds_alternative<UnknownHostKey>(first.error())) << test::english(connect_error_text(first.error()));
    const std::string fingerprint = std::get<UnknownHostKey>(first.error()).fingerprint;
    // The fingerprint shown to the user must equal what ssh-keygen says about the server's key
    // file, or comparing the two by eye would be pointless.
    EXPECT_EQ(fingerprint, fingerprint_of(sshd.host_key_pub()));
    EXPECT_FALSE(sftp_is_connected(server));

    // Trusting another fingerprint than the one offered trusts nothing.
    auto wrong = sftp_connect(server, key_login(sshd), "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(std::holds_alternative<UnknownHostKey>(wrong.error()));
    // Neither the question nor the wrong answer may write to known_hosts; the file appears only
    // with the accepted key.
    EXPECT_FALSE(std::filesystem::exists(sshd.known_hosts()));

    // The steps of CONNECT_BY_KEY_OR_SKIP are written out here because the refusals before the
    // trusted login are part of the test. The locked account is recognised from the server's log
    // in the same way.
    auto trusted = sftp_connect(server, key_login(sshd), fingerprint);
    if (!trusted && sshd.log().find("account is locked") != std::string::npos) {
        GTEST_SKIP() << "the account running the tests is locked for SSH logins";
    }
    ASSERT_TRUE(trusted) << test::english(connect_error_text(trusted.error()));
    EXPECT_EQ(trusted->rfind(location_of(server, "/"), 0), 0u) << *trusted;
    EXPECT_TRUE(sftp_is_connected(server));
    EXPECT_EQ(threads_named("varnwick-ssh"), 2);

    struct stat st {};
    ASSERT_EQ(::stat((sshd.home() + "/.ssh").c_str(), &st), 0);
    // The client had to create the .ssh folder itself, and it must be open to its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // OpenSSH writes a host on a port other than 22 as [address]:port in known_hosts, and the
    // lookup finds the entry only in that form.
    const std::string host = "[127.0.0.1]:" + std::to_string(sshd.port());
    int status = -1;
    const std::string found = run_output({"ssh-keygen", "-F", host, "-f", sshd.known_hosts()}, &status);
    EXPECT_EQ(status, 0) << read_file(sshd.known_hosts());
    EXPECT_NE(found.find("ssh-ed25519"), std::string::npos);
    // The real ssh client is the judge of the entry: strict checking refuses a host it does not
    // know and batch mode rules out a question, so exit status 0 means that it accepted the
    // recorded key.
    run_output({"ssh", "-o", "StrictHostKeyChecking=yes", "-o", "BatchMode=yes", "-o",
                "UserKnownHostsFile=" + sshd.known_hosts(), "-o", "IdentitiesOnly=yes", "-i", sshd.client_key(), "-p",
                std::to_string(sshd.port()), "-l", server.user, "127.0.0.1", "true"},
               &status);
    EXPECT_EQ(status, 0);

    // Known from now on: no question.
    sftp_disconnect(server);
    // No fingerprint is passed, so this can succeed only through the entry in known_hosts.
    EXPECT_TRUE(sftp_connect(server, key_login(sshd), std::nullopt));
}

TEST_F(SftpSshdTest, ChangedKeyNamesTheLineAndIsNeverTrusted) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    // The first login has recorded the old key. Its session is dropped so that what follows starts
    // from known_hosts alone.
    sftp_disconnect(sshd.key_server());
    {
        // Comments before the entry still count as lines.
        const std::string entry = read_file(sshd.known_hosts());
        std::ofstream(sshd.known_hosts()) << "# one\n# two\n\n" << entry.substr(entry.find_first_not_of('\n'));
    }
    sshd.regenerate_host_key();
    const std::string log_before = sshd.log();
    // The fingerprint passed is the correct one of the new key. It must still be refused: trusting
    // a fingerprint answers for an unknown host, not for one whose recorded key differs.
    auto changed = sftp_connect(sshd.key_server(), key_login(sshd), fingerprint_of(sshd.host_key_pub()));
    ASSERT_FALSE(changed);
    ASSERT_TRUE(std::holds_alternative<HostKeyChanged>(changed.error())) << test::english(connect_error_text(changed.error()));
    EXPECT_EQ(std::get<HostKeyChanged>(changed.error()).line, 4u);
    EXPECT_EQ(std::get<HostKeyChanged>(changed.error()).fingerprint, fingerprint_of(sshd.host_key_pub()));
    EXPECT_EQ(test::english(connect_error_text(changed.error())),
              "The server key changed (" + fingerprint_of(sshd.host_key_pub()) +
                  ") and does not match known_hosts (line 4). Connection refused.");
    // The search starts at the old length of the log, which skips the successful login made
    // earlier. With neither word in the new part, no login attempt reached the server before the
    // key was refused.
    EXPECT_EQ(sshd.log().find("Accepted", log_before.size()), std::string::npos);
    EXPECT_EQ(sshd.log().find("Failed", log_before.size()), std::string::npos);
}

TEST_F(SftpSshdTest, KeyLoginsPlainEncryptedDefaultAndBroken) {
    CONNECT_BY_KEY_OR_SKIP(sshd);

    // An encrypted copy of the key needs its passphrase.
    const std::string encrypted = sshd.folder() + "/encrypted_key";
    std::filesystem::copy_file(sshd.client_key(), encrypted);
    int status = -1;
    // Changes the passphrase of the copy in place, from empty to "pass phrase", and leaves the
    // original key usable for the last step.
    run_output({"ssh-keygen", "-q", "-p", "-P", "", "-N", "pass phrase", "-f", encrypted}, &status);
    ASSERT_EQ(status, 0);
    SftpLogin login;
    login.key_file = encrypted;
    login.key_passphrase = "pass phrase";
    EXPECT_TRUE(sftp_connect(sshd.key_server(), login, std::nullopt));
    login.key_passphrase = "wrong";
    // A password is offered next to the key that cannot be opened. The error must be about the
    // key, which shows that the client does not quietly go on to the password.
    login.password = "never tried";
    // The server still has a working session from the login above, yet this fails: sftp_connect
    // checks the login it is given and does not answer from an existing session.
    auto wrong = sftp_connect(sshd.key_server(), login, std::nullopt);
    ASSERT_FALSE(wrong);
    EXPECT_EQ(test::english(connect_error_text(wrong.error())).rfind("Key " + encrypted + ": ", 0), 0u)
        << test::english(connect_error_text(wrong.error()));

    login.key_file = sshd.folder() + "/missing key";
    auto missing = sftp_connect(sshd.key_server(), login, std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(test::english(connect_error_text(missing.error())), "Key " + *login.key_file + ": No such file or folder");

    // Without a chosen key the default keys of ~/.ssh are tried; without
    // any key or password the login fails.
    auto none = sftp_connect(sshd.key_server(), SftpLogin{}, std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_TRUE(std::holds_alternative<AuthFailed>(none.error()));
    std::filesystem::copy_file(sshd.client_key(), sshd.home() + "/.ssh/id_ed25519");
    EXPECT_TRUE(sftp_connect(sshd.key_server(), SftpLogin{}, std::nullopt));
}

// The parameter says whether the server offers the plain password method. When it is false, the
// same password has to go through keyboard-interactive prompts.
class SftpPasswordTest : public ::testing::TestWithParam<bool> {};

TEST_P(SftpPasswordTest, PasswordAndKeyboardInteractive) {
    SshdOptions options;
    options.password_logins = true;
    options.password_method = GetParam();  // off: only keyboard-interactive (PAM) takes it
    Sshd sshd(options);
    if (!sshd.available()) GTEST_SKIP() << sshd.why_not();
    SftpLogin login;
    login.password = Sshd::kPassword;
    auto connected = connect_trusting(sshd, sshd.password_server(), login);
    ASSERT_TRUE(connected) << test::english(connect_error_text(connected.error()));
    // The location returned is the folder in which the server starts the session, not the root.
    EXPECT_EQ(*connected, location_of(sshd.password_server(), sshd.files()));
    sftp_disconnect(sshd.password_server());
    if (!GetParam()) return;  // each refusal costs PAM's delay: one server shows it

    // Refused by both methods: one attempt each, nothing repeated.
    login.password = "wrong";
    // The host key was recorded by the first connect, so no fingerprint is needed and the error
    // can only come from the login.
    auto refused = sftp_connect(sshd.password_server(), login, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(std::holds_alternative<AuthFailed>(refused.error())) << test::english(connect_error_text(refused.error()));
}

INSTANTIATE_TEST_SUITE_P(Methods, SftpPasswordTest, ::testing::Bool());

// What an SSH server refuses reads in the interface language: our words, the
// server's and the library's only as a quoted detail.
TEST_F(SftpSshdTest, FailuresReadInTheInterfaceLanguage) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    const RemoteServer server = sshd.key_server();
    const std::string out = sshd.folder() + "/out";
    std::filesystem::create_directory(out);
    // Finds a port on which nobody listens: binding to port 0 lets the kernel pick a free one,
    // getsockname tells which, and closing the socket releases it. A connect to it is then refused
    // at once.
    const std::uint16_t closed_port = [] {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(s);
        return ntohs(a.sin_port);
    }();
    // Returns a function that connects when it is called. It keeps copies of the server and the
    // login, because the case below passes temporaries that are gone by the time the cases run.
    auto connect_text = [](const RemoteServer& to, const SftpLogin& login) {
        return [to, login] {
            auto connected = sftp_connect(to, login, std::nullopt);
            return connected ? Message::outside("(connected)") : connect_error_text(connected.error());
        };
    };
    SftpLogin no_key;
    no_key.key_file = sshd.folder() + "/missing key";
    const std::vector<test::MessageCase> cases = {
        {"copying a file that is not there",
         [&] {
             JobProgress progress;
             auto copied = xfer_copy({location_of(server, sshd.files() + "/none.txt")}, out, false, progress);
             return copied ? Message::outside("(copied)") : copied.error().message;
         }},
        {"a key file that is not there", connect_text(server, no_key)},
        {"nobody listens",
         connect_text(RemoteServer{server.user, "127.0.0.1", closed_port, RemoteProtocol::Sftp}, key_login(sshd))},
    };
    // The second argument lists the paths, the address and the user name, which read the same in
    // any language.
    test::expect_each_worded_in_its_language(
        cases, {*no_key.key_file, sshd.folder(), sshd.files(), "none.txt", "127.0.0.1", server.user});
}

TEST_F(SftpSshdTest, FilesRoundTripByteForByte) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    const RemoteServer server = sshd.key_server();
    // The sizes cover an empty file, a single byte, both sides of 261,120 bytes (255 KiB) and a
    // file of several such blocks that ends on an odd length. Each size also seeds the random
    // content, so two rounds do not share their bytes.
    for (std::size_t size : {0u, 1u, 32'700u, 261'120u, 261'121u, 3'000'017u}) {
        SCOPED_TRACE(size);
        const std::string source = sshd.folder() + "/source";
        testing::write_random_file(source, size, static_cast<unsigned>(size));
        const std::string bytes = read_file(source);

        const std::string name = "up 📦 " + std::to_string(size);
        auto file = remote_open(location_of(server, sshd.files() + "/" + name));
        ASSERT_TRUE(file);
        auto writer = remote_open_writer(*file);
        ASSERT_TRUE(writer) << test::english(writer.error());
        ASSERT_TRUE((*writer)->write_all(bytes));
        // The upload counts as done only after this call, which takes the writer over. Errors of
        // writes still under way can surface here, so a successful write_all alone proves nothing.
        auto finished = finish_writer(std::move(writer).value());
        ASSERT_TRUE(finished) << test::english(finished.error());
        // Both sums are taken on the local disk by an outside tool. Reading back through the
        // client alone could hide an error that writing and reading have in common.
        EXPECT_EQ(testing::sha256sum(sshd.files() + "/" + name), testing::sha256sum(source));

        auto reader = remote_open_reader(*file);
        ASSERT_TRUE(reader);
        std::string back;
        // A small buffer makes the reader hand out each reply in pieces.
        char chunk[7000];
        while (true) {
            auto n = (*reader)->read(chunk, sizeof chunk);
            ASSERT_TRUE(n) << test::english(n.error());
            // Zero bytes mean the end of the file. For the empty file this is the first answer,
            // and the text read stays empty.
            if (*n == 0) break;
            back.append(chunk, *n);
        }
        EXPECT_TRUE(back == bytes);
        // Reading on after the end must give zero again, not an error and not old data.
        auto again = (*reader)->read(chunk, sizeof chunk);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, 0u);
    }
    // No temporary upload names are left behind.
    for (const auto& e : std::filesystem::directory_iterator(sshd.files())) {
        EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
    }
}

// A read that knows the size the listing gave stops where a reply ends at
// that size; a file that grew or shrank since is read to its real end and
// fails the size check of the copy.
TEST_F(SftpSshdTest, ReadsKnowingTheListedSizeStillCatchAChangedSize) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    // The sizes below sit around a read limit, so the test needs a server that states one.
    ASSERT_TRUE(sftp_registered_session(sshd.key_server())->limits) << "the server states no read limit";
    std::vector<char> buffer(256 * 1024);
    // The smallest size is 2, so that the listed size minus one is still not zero. 261,119 to
    // 261,121 step across the 255 KiB boundary one byte at a time.
    for (std::size_t size : {2u, 4'096u, 261'119u, 261'120u, 261'121u, 600'000u}) {
        const std::string source = sshd.files() + "/listed " + std::to_string(size);
        testing::write_random_file(source, size, static_cast<unsigned>(size) + 3);
        const std::string bytes = read_file(source);
        auto file = remote_open(location_of(sshd.key_server(), source));
        ASSERT_TRUE(file);
        for (const std::size_t listed : {size, size - 1, size + 1}) {
            SCOPED_TRACE(::testing::Message() << size << " bytes, listed as " << listed);
            // The listed size goes to the reader and to the copy. A reader that simply stopped at
            // that size would hide a file that grew: 4,096 bytes listed as 4,095 would look
            // complete to the copy.
            auto reader = sftp_open_reader(*file, listed);
            ASSERT_TRUE(reader) << test::english(reader.error());
            std::string got;
            JobProgress progress;
            const Status copied = xfer_copy_stream(
                **reader,
                [&](std::string_view piece) -> Status {
                    got.append(piece);
                    return {};
                },
                buffer, listed, progress);
            // Listed one byte too small stands for a file that grew, one byte too large for a file
            // that shrank. Both must end in the same error.
            if (listed == size) {
                ASSERT_TRUE(copied) << test::english(copied.error());
                EXPECT_TRUE(got == bytes);
            } else {
                ASSERT_FALSE(copied);
                EXPECT_EQ(test::english(copied.error()), "File size changed during transfer");
            }
        }
    }
}

TEST_F(SftpSshdTest, AbandonedUploadLeavesNothingPartial) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    // The stream is a temporary and closes at the end of the statement, so the old contents are on
    // disk before the upload begins.
    std::ofstream(sshd.files() + "/kept") << "old contents";
    for (const char* name : {"kept", "new"}) {
        auto file = remote_open(location_of(sshd.key_server(), sshd.files() + "/" + name));
        ASSERT_TRUE(file);
        auto writer = remote_open_writer(*file);
        ASSERT_TRUE(writer);
        // The writer is destroyed at the end of each round without finish_writer. That must remove
        // what was sent and leave the target name alone, whether it existed ("kept") or not
        // ("new").
        ASSERT_TRUE((*writer)->write_all(std::string(300'000, 'n')));
        // Dropped half-way, as a cancelled copy drops it.
    }
    EXPECT_EQ(read_file(sshd.files() + "/kept"), "old contents");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(sshd.files())) names.push_back(e.path().filename());
    // One comparison covers two things: "new" was not created and no temporary name stayed behind.
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

TEST_F(SftpSshdTest, ListingFolderChangesAndFreeSpace) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    const RemoteServer server = sshd.key_server();
    const std::string root = sshd.files();
    std::filesystem::create_directory(root + "/folder");
    std::ofstream(root + "/Ünïcødé 😀 file") << "12345";
    // Three dots are an ordinary file name. A filter that drops names beginning with dots, instead
    // of exactly "." and "..", would lose it.
    std::ofstream(root + "/...") << "";
    std::filesystem::create_directory_symlink(root + "/folder", root + "/to folder");
    std::filesystem::create_symlink(root + "/nowhere", root + "/broken");
    ::chmod((root + "/folder").c_str(), 0755);

    auto folder = remote_open(location_of(server, root));
    ASSERT_TRUE(folder);
    auto listed = remote_list(*folder, CancelFlag());
    ASSERT_TRUE(listed) << test::english(listed.error());
    std::map<std::string, RemoteEntryInfo> by_name;
    for (const auto& e : listed->entries) by_name[e.name] = e.info;
    ASSERT_EQ(by_name.size(), 5u);
    EXPECT_TRUE(by_name["folder"].is_dir);
    EXPECT_EQ(by_name["folder"].attributes, "drwxr-xr-x");
    EXPECT_EQ(by_name["Ünïcødé 😀 file"].size, 5u);
    // A link to a folder counts as both and shows the attributes of the folder it leads to, hence
    // the 'd'. The broken link has no target to ask, so it keeps its own 'l' and is not a folder.
    EXPECT_TRUE(by_name["to folder"].is_dir && by_name["to folder"].is_link);
    EXPECT_EQ(by_name["to folder"].attributes->front(), 'd');
    EXPECT_TRUE(by_name["broken"].is_link && !by_name["broken"].is_dir);
    EXPECT_EQ(by_name["broken"].attributes->front(), 'l');
    EXPECT_TRUE(by_name.count("..."));

    auto made = remote_open(location_of(server, root + "/made"));
    ASSERT_TRUE(made);
    ASSERT_TRUE(remote_make_dir(*made));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/made"));
    // Making a folder that already exists is an error, not a silent success.
    auto again = remote_make_dir(*made);
    EXPECT_FALSE(again);
    auto moved = remote_open(location_of(server, root + "/folder/moved"));
    // The target lies in another folder, so this tests a move and not just a new name.
    ASSERT_TRUE(remote_rename(*made, *moved));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/folder/moved"));
    ASSERT_TRUE(remote_remove_dir(*moved));
    auto file = remote_open(location_of(server, root + "/Ünïcødé 😀 file"));
    ASSERT_TRUE(remote_remove_file(*file));
    auto gone = remote_remove_file(*file);
    ASSERT_FALSE(gone);
    // The second removal must report a missing file as such, not as a general failure.
    EXPECT_EQ(gone.error().kind, ErrorKind::NotFound);
    EXPECT_FALSE(remote_metadata(location_of(server, root + "/Ünïcødé 😀 file")));

    auto space = remote_free_space(location_of(server, root));
    ASSERT_TRUE(space);
    // With -B1 df prints plain bytes. Its output is a line with two headings and then the two
    // figures, which is why two words are read first.
    std::istringstream df(run_output({"df", "-B1", "--output=size,avail", root}));
    std::string header1, header2;
    std::uint64_t size = 0, avail = 0;
    df >> header1 >> header2 >> size >> avail;
    EXPECT_EQ(space->total, size);
    // Other programs write meanwhile: the free figure is compared loosely.
    EXPECT_NEAR(static_cast<double>(space->free), static_cast<double>(avail), 64.0 * 1024 * 1024);
}

TEST_F(SftpSshdTest, KilledConnectionReconnectsOnNextUse) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    const std::string location = location_of(sshd.key_server(), sshd.files());
    ASSERT_TRUE(remote_list_folder(location, CancelFlag(), true));
    // Kept for the whole test: it tells when the old session has ended and, later, that the
    // registry holds a different one.
    const SftpSessionPtr before = sftp_registered_session(sshd.key_server());
    sshd.kill_sessions();
    // The client notices the lost connection on its own threads, so the test polls, for at most
    // 200 times 10 ms, or two seconds.
    for (int i = 0; i < 200 && before->alive(); ++i) std::this_thread::sleep_for(10ms);
    // The session is dead, yet the server still counts as connected, because nobody asked to
    // disconnect. That state is what allows the next use to reconnect.
    EXPECT_TRUE(sftp_is_connected(sshd.key_server()));
    auto listed = remote_list_folder(location, CancelFlag(), true);
    EXPECT_TRUE(listed) << test::english(listed.error());
    EXPECT_NE(sftp_registered_session(sshd.key_server()), before);

    // A handle opened before a disconnect fails instead of reconnecting.
    auto held = remote_open(location);
    ASSERT_TRUE(held);
    sftp_disconnect(sshd.key_server());
    EXPECT_FALSE(sftp_is_connected(sshd.key_server()));
    for (int i = 0; i < 200 && before->alive(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(remote_list(*held, CancelFlag()));
    // After a disconnect that was asked for, opening must not bring the connection back; it
    // reports NotConnected instead.
    auto reopened = remote_open(location);
    ASSERT_FALSE(reopened);
    EXPECT_EQ(reopened.error().kind, ErrorKind::NotConnected);
}

TEST_F(SftpSshdTest, FailedReconnectsPauseBeforeTheNextAttempt) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    const std::string location = location_of(sshd.key_server(), sshd.files());
    sshd.stop();
    // The registered session is fetched anew on each pass. The loop goes on when it has died, or
    // after about two seconds.
    for (int i = 0; i < 200 && sftp_registered_session(sshd.key_server())->alive(); ++i)
        std::this_thread::sleep_for(10ms);
    auto refused = remote_open(location);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::NotConnected);
    EXPECT_EQ(test::english(refused.error()), "127.0.0.1: The connection was refused");

    // Right after a failure the server is not asked again, even when it is back.
    sshd.start();
    // The server is running again, so the same error text can only be the remembered failure,
    // given back without a new attempt.
    auto paused = remote_open(location);
    ASSERT_FALSE(paused);
    EXPECT_EQ(test::english(paused.error()), test::english(refused.error()));
    EXPECT_TRUE(sftp_is_connected(sshd.key_server()));
    // Waits a little over one second, by which time the pause has to be over and the next open
    // reconnects.
    std::this_thread::sleep_for(1100ms);
    auto back = remote_open(location);
    EXPECT_TRUE(back) << test::english(back.error());
}

TEST_F(SftpSshdTest, StoppedServerTimesOutAnUpload) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    // Shortens the wait for an answer to two seconds, so that the test does not have to sit
    // through the normal timeout.
    sftp_registered_session(sshd.key_server())->channel().set_request_timeout(2s);
    std::ofstream(sshd.files() + "/kept") << "old contents";
    auto file = remote_open(location_of(sshd.key_server(), sshd.files() + "/kept"));
    ASSERT_TRUE(file);
    auto writer = remote_open_writer(*file);
    ASSERT_TRUE(writer);
    const std::vector<pid_t> sessions = sshd.session_pids();
    // A stopped process keeps its connection open but no longer reads or answers. The client sees
    // no error from the socket, only silence, so the timeout has to end the upload.
    for (pid_t pid : sessions) ::kill(pid, SIGSTOP);
    Status outcome;
    const std::string block(32'768, 'x');
    // Writes may go on succeeding for a while, since data can be sent before earlier blocks are
    // answered. The loop offers at most 200 blocks of 32,768 bytes, about 6.5 MB, and stops at the
    // first failure.
    for (int i = 0; i < 200 && outcome; ++i) outcome = (*writer)->write_all(block);
    // If all the writes were taken, the missing answers have to show when the upload is finished.
    if (outcome) outcome = finish_writer(std::move(writer).value());
    // The processes continue before the first ASSERT, since a failed ASSERT leaves the test at
    // once and would leave them stopped.
    for (pid_t pid : sessions) ::kill(pid, SIGCONT);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, ErrorKind::TimedOut);
    EXPECT_EQ(test::english(outcome.error()), "The server did not answer in time");
    EXPECT_EQ(read_file(sshd.files() + "/kept"), "old contents");
}

// The child of ProgramsThatUsedSftpExitCleanly: connects, lists, asks for
// a disconnect and leaves main at once, so that the disconnect is still on
// its way while the process exits. With "stop" it stops the runtime itself
// first and checks that its threads are gone and requests fail at once.
TEST(SftpExitChild, DISABLED_ConnectsListsDisconnectsAndExits) {
    const char* request = ::getenv("VARNWICK_SFTP_EXIT_CHILD");
    ASSERT_NE(request, nullptr);
    std::istringstream words(request);
    std::string user, key, folder, mode;
    std::uint16_t port = 0;
    // The order is that of the request string built by the parent. The words are split at blanks,
    // so neither the user name nor the paths may contain one.
    words >> port >> user >> key >> folder >> mode;
    const RemoteServer server{user, "127.0.0.1", port, RemoteProtocol::Sftp};
    SftpLogin login;
    login.key_file = key;
    // No fingerprint is passed: the child relies on the host key that the parent recorded when it
    // connected.
    auto connected = sftp_connect(server, login, std::nullopt);
    ASSERT_TRUE(connected) << test::english(connect_error_text(connected.error()));
    const std::string location = location_of(server, folder);
    ASSERT_TRUE(remote_list_folder(location, CancelFlag(), true));
    if (mode == "stop") {
        // Opened before the runtime stops, so that the listing below tests a request on an
        // existing handle and not a failing open.
        auto held = remote_open(location);
        ASSERT_TRUE(held);
        sftp_runtime_stop();
        EXPECT_EQ(threads_named("varnwick-ssh"), 0);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(remote_list(*held, CancelFlag()));
        // The request must fail because the runtime is gone, not after waiting for an answer that
        // can no longer come.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
    // Also reached after the runtime was stopped, where it must do no harm. Nothing waits for it,
    // so the process exits right behind it.
    sftp_disconnect(server);
}

TEST_F(SftpSshdTest, ProgramsThatUsedSftpExitCleanly) {
    CONNECT_BY_KEY_OR_SKIP(sshd);
    const std::string log = sshd.folder() + "/child.log";
    // The first round stops the runtime itself, the other nine just exit. A clash between threads
    // and process exit depends on timing, so one clean run would say little.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::string mode = round == 0 ? "stop" : "exit";
        const std::string request = "VARNWICK_SFTP_EXIT_CHILD=" + std::to_string(sshd.port()) + " " +
                                 sshd.key_server().user + " " + sshd.client_key() + " " + sshd.files() + " " + mode;
        // The list holds borrowed pointers into environ and into request, and both outlive the
        // spawn. posix_spawn needs the null pointer at the end.
        std::vector<char*> env;
        for (char** e = environ; *e; ++e) env.push_back(*e);
        env.push_back(const_cast<char*>(request.c_str()));
        env.push_back(nullptr);
        // Starts this same test program again. The filter picks the child test alone, and the
        // third argument is needed because a DISABLED_ test is otherwise left out.
        std::string exe = "/proc/self/exe", filter = "--gtest_filter=SftpExitChild.*",
                    disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        // The actions run in the order they are added: output goes to the log first, then errors
        // join it. Each round empties the log, so a failure prints the output of its own child.
        posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        pid_t child = 0;
        ASSERT_EQ(::posix_spawn(&child, exe.c_str(), &files, nullptr, argv, env.data()), 0);
        posix_spawn_file_actions_destroy(&files);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that crashes while exiting ends by a signal, and a failed check inside it gives
        // a status other than 0. Both fail here, and the message tells them apart.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << (WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status)) : "failed") << "\n"
            << read_file(log);
    }
}

// A server that takes the connection and never says a word: only the
// cancel flag (or the 20-second deadline) ends the wait.
TEST(SftpConnectTest, CancelEndsAConnectToASilentServer) {
    // Nothing ever accepts on this socket. The kernel still completes the TCP connection for a
    // listening socket, so the client gets through and then waits for a greeting that does not
    // come.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    const RemoteServer silent{"u", "127.0.0.1", ntohs(address.sin_port), RemoteProtocol::Sftp};

    CancelFlag cancel;
    // The thread has its own copy of the flag, so the test also depends on copies sharing one
    // state: cancelling the copy must reach the connect that holds the original.
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(300ms);
        cancel.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    auto outcome = sftp_connect(silent, SftpLogin{}, std::nullopt, cancel);
    const auto took = std::chrono::steady_clock::now() - start;
    // Joined before the first ASSERT that follows: leaving the test with a joinable thread would
    // terminate the whole program.
    canceller.join();
    ::close(listener);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(test::english(connect_error_text(outcome.error())), "Cancelled");
    // Three seconds leave ample room after the 300 ms cancel and stay far below the 20-second
    // deadline, so the two ways of ending cannot be confused.
    EXPECT_LT(took, 3s);
    EXPECT_FALSE(sftp_is_connected(silent));
}

TEST(SftpLimitedServerTest, FailedOverwriteKeepsTheOldFile) {
    SshdOptions options;
    options.file_size_limit = 2048;  // 1 MiB in blocks of 512 bytes
    Sshd sshd(options);
    if (!sshd.available()) GTEST_SKIP() << sshd.why_not();
    CONNECT_BY_KEY_OR_SKIP(sshd);
    const std::string target = sshd.files() + "/document";
    std::ofstream(target) << "the old version";
    // Refused in the middle, or only at the last write, which leaves with
    // the CLOSE; to a file that exists and to a new name.
    for (const std::size_t size : {std::size_t{2} << 20, (std::size_t{1} << 20) + 100}) {
        for (const bool fresh : {false, true}) {
            SCOPED_TRACE(::testing::Message() << size << (fresh ? " bytes to a new name" : " bytes over the old file"));
            auto file = remote_open(location_of(sshd.key_server(), fresh ? sshd.files() + "/new 🐟" : target));
            ASSERT_TRUE(file);
            Status outcome;
            {
                // The writer lives in an inner block, so it is destroyed and has cleaned up before
                // the folder is examined below.
                auto writer = fresh ? sftp_open_new_writer(*file) : remote_open_writer(*file);
                ASSERT_TRUE(writer);
                // The refusal may come back from a write or only from finishing, depending on when
                // the answers arrive. Either one counts as the failure.
                outcome = (*writer)->write_all(std::string(size, 'n'));
                if (outcome) outcome = finish_writer(std::move(writer).value());
            }
            EXPECT_FALSE(outcome);
            EXPECT_EQ(read_file(target), "the old version");
            std::size_t files = 0;
            for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(sshd.files())) ++files;
            // The one file left is the old document: the new name must not appear, and the
            // temporary file has to be gone as well.
            EXPECT_EQ(files, 1u);
        }
    }
    // This test does not use the fixture, so it takes its server out of the client's list itself.
    sftp_disconnect(sshd.key_server());
}

}  // namespace
}  // namespace varnwick
