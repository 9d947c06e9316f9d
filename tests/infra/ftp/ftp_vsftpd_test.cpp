// The FTP client and the remote layer against a real vsftpd, plain and with
// TLS (protected data connections that must resume the control connection's
// TLS session), checked on the server's side with sha256sum.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "domain/language.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote_access/folder_services.hpp"
#include "infra/remote_access/remote_access.hpp"
#include "infra/remote_access/remote_backend.hpp"
#include "platform/local_fs_temp_tree.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::TempTree;
using testing::Vsftpd;

// The size of one read or write in both helpers below; the round-trip test also picks its file
// sizes around it.
constexpr std::size_t kChunk = 256 * 1024;

// Returning early destroys the writer unfinished, so a partial upload is not confirmed. Success is
// decided by finish_writer, not by the writes.
Status upload_file(const RemoteHandle& target, const std::string& local) {
    auto writer = remote_open_writer(target);
    if (!writer) return writer.error();
    std::ifstream in(local, std::ios::binary);
    std::string chunk(kChunk, '\0');
    // A short last read sets the stream's fail bit but still reports its bytes through gcount().
    // With kChunk + 1 bytes, the first read is full, the second fails with one byte to write, and
    // the third yields nothing and ends the loop. An empty file skips the loop and is still
    // created by finish_writer.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        if (Status st = (*writer)->write_all(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
            !st) {
            return st;
        }
    }
    return finish_writer(std::move(writer).value());
}

Status download_file(const RemoteHandle& source, const std::string& local) {
    auto reader = remote_open_reader(source);
    if (!reader) return reader.error();
    std::ofstream out(local, std::ios::binary);
    std::string chunk(kChunk, '\0');
    for (;;) {
        auto n = (*reader)->read(chunk.data(), chunk.size());
        if (!n) return n.error();
        // Zero bytes without an error marks a complete transfer; one that was cut off comes back
        // as an error above. `out` is flushed and closed on return, so the caller can hash the
        // file.
        if (*n == 0) return {};
        out.write(chunk.data(), static_cast<std::streamsize>(*n));
    }
}

// The parameter chooses between plain FTP (false) and TLS (true). Every test starts logged in, and
// `start` is the folder the server put it in.
class VsftpdTest : public ::testing::TestWithParam<bool> {
protected:
    VsftpdTest() : server(t.root(), {.tls = GetParam()}) {
        // With TLS the authority has to be trusted before SetUp connects; the plain run leaves
        // `trust` empty.
        if (GetParam()) trust.emplace(server.certificates()->ca_file);
    }
    void SetUp() override {
        auto url = ftp_connect(server.server(), std::nullopt);
        ASSERT_TRUE(url.ok()) << test::english(connect_error_text(url.error()));
        start = parse_remote_location(*url)->path;
        // The path the client sees equals the path on disk. url(), handle() and on_disk() rely on
        // this to name the same file for the same relative path.
        ASSERT_EQ(start, server.root());
    }
    Location url(const std::string& rel) const { return remote_url_with_path(server.server(), start + "/" + rel); }
    RemoteHandle handle(const std::string& rel) const {
        auto h = remote_open(url(rel));
        EXPECT_TRUE(h.ok());
        return h.ok() ? *h : RemoteHandle{};
    }
    std::string on_disk(const std::string& rel) const { return server.root() + "/" + rel; }

    // The order of the members matters: the server is built inside the tree, and destruction runs
    // backwards, so the trust goes first, then the server, and its folder last.
    TempTree t;
    Vsftpd server;
    std::optional<testing::TrustedCa> trust;
    std::string start;
};

TEST_P(VsftpdTest, FoldersAndFilesOfEverySizeRoundTrip) {
    ASSERT_TRUE(remote_make_dir(handle("docs")).ok());
    // Here docs exists already, while 2024 and the folder inside it do not, so the call has to
    // accept the first and create the others.
    ASSERT_TRUE(remote_create_dir_all(handle("docs/2024/Привет")).ok());
    EXPECT_TRUE(fs::is_directory(on_disk("docs/2024/Привет")));
    EXPECT_TRUE(remote_create_dir_all(handle("docs/2024/Привет")).ok()) << "what exists is left as it is";

    std::uint64_t total = 0;
    // Sizes of zero, one, and just below, at and just above a chunk are where a transfer loop is
    // likely to lose or repeat bytes.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kChunk - 1, kChunk, kChunk + 1}) {
        SCOPED_TRACE(size);
        const std::string name = "файл 🎉 " + std::to_string(size) + ".bin";
        const std::string local = t.path("up-" + std::to_string(size));
        testing::write_random_file(local, size, static_cast<unsigned>(size));
        ASSERT_TRUE(upload_file(handle("docs/" + name), local).ok());
        // Comparing with the server's own disk catches an upload error that the download might
        // undo, which a round trip alone would not show.
        EXPECT_EQ(testing::sha256sum(on_disk("docs/" + name)), testing::sha256sum(local));
        const std::string back = t.path("down-" + std::to_string(size));
        ASSERT_TRUE(download_file(handle("docs/" + name), back).ok());
        EXPECT_EQ(testing::sha256sum(back), testing::sha256sum(local));
        auto info = remote_metadata(url("docs/" + name));
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->size, size);
        total += size;
    }
    // With kChunk = 262,144 the sum is 0 + 1 + 262,143 + 262,144 + 262,145 = 786,433 bytes, and
    // nothing is skipped. The folders below docs are still empty and add nothing.
    EXPECT_EQ(remote_folder_size(url("docs"), CancelFlag()), (FolderSize{total, 0}));

    const std::string one = "docs/файл 🎉 1.bin";
    ASSERT_TRUE(remote_rename(handle(one), handle("docs/2024/renamed.bin")).ok());
    EXPECT_FALSE(fs::exists(on_disk(one)));
    EXPECT_TRUE(fs::exists(on_disk("docs/2024/renamed.bin")));
    EXPECT_EQ(test::english(remote_check_folder(url("docs/2024/renamed.bin"))),
              url("docs/2024/renamed.bin") + ": not a folder");
    EXPECT_EQ(test::english(remote_check_folder(url("docs/none"))), url("docs/none") + ": folder not found");
    EXPECT_EQ(test::russian(remote_check_folder(url("docs/none"))), url("docs/none") + ": папка не найдена");
    EXPECT_EQ(remote_check_folder(url("docs/2024")), std::nullopt);

    ASSERT_TRUE(remote_remove_file(handle("docs/2024/renamed.bin")).ok());
    ASSERT_TRUE(remote_remove_dir(handle("docs/2024/Привет")).ok());
    EXPECT_FALSE(remote_remove_dir(handle("docs")).ok()) << "a folder with files is not removed";
    // A default-constructed directory_iterator is the end iterator, so equality means that the
    // folder is empty on the server's disk.
    EXPECT_EQ(fs::directory_iterator(on_disk("docs/2024")), fs::directory_iterator());
}

TEST_P(VsftpdTest, DownloadCutOffHalfWayIsAnError) {
    // The file is far larger than the 1 MiB read first, so the transfer is still under way when
    // the server's sessions are killed.
    testing::write_random_file(on_disk("cut.bin"), 32 * 1024 * 1024, 3);
    auto reader = remote_open_reader(handle("cut.bin"));
    ASSERT_TRUE(reader.ok());
    std::string head(1024 * 1024, '\0');
    ASSERT_TRUE((*reader)->read_exact(head.data(), head.size()).ok());
    server.process().kill_sessions();
    std::string rest;
    // Data already on its way may still arrive after the kill, so the test does not expect an
    // exact length, just an error and fewer bytes than the file has.
    auto n = (*reader)->read_to_end(rest);
    EXPECT_FALSE(n.ok()) << "a transfer the server never confirmed is not complete";
    EXPECT_LT(head.size() + rest.size(), 32u * 1024 * 1024);
}

TEST_P(VsftpdTest, LocalhostTriesEveryAddressAndCheckesItsName) {
    // Debian's localhost is ::1 first; the server listens on 127.0.0.1 only.
    auto url = ftp_connect(server.server("localhost"), std::nullopt);
    ASSERT_TRUE(url.ok()) << test::english(connect_error_text(url.error()));
    t.file("served/x.txt", 3);
    auto listed = remote_list_folder(*url, CancelFlag(), false);
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed->size(), 1u);
    // The entry's location starts with the URL that ftp_connect returned, so it keeps "localhost"
    // as its host and not the address that finally answered.
    EXPECT_EQ((*listed)[0].os_name, *url + "/x.txt");
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, VsftpdTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Ftps" : "Ftp"; });

TEST(FtpVsftpd, HundredMegabytesBothWaysOverTls) {
    TempTree t;
    Vsftpd server(t.root(), {.tls = true});
    testing::TrustedCa trust(server.certificates()->ca_file);
    auto start = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(start.ok()) << test::english(connect_error_text(start.error()));
    auto big = remote_open(*start + "/big.bin");
    ASSERT_TRUE(big.ok());
    const std::string local = t.path("big.bin");
    testing::write_random_file(local, 100 * 1024 * 1024, 7);
    // The hash is taken now because the local file is deleted before the download; what is
    // compared at the end cannot be a leftover of the original.
    const std::string hash = testing::sha256sum(local);
    ASSERT_TRUE(upload_file(*big, local).ok());
    EXPECT_EQ(testing::sha256sum(server.root() + "/big.bin"), hash);
    fs::remove(local);
    ASSERT_TRUE(download_file(*big, local).ok());
    EXPECT_EQ(testing::sha256sum(local), hash);
}

// What `openssl x509` prints after "=" for a certificate file.
std::string openssl_field(const std::string& cert, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {"openssl", "x509", "-noout", "-in", cert};
    argv.insert(argv.end(), options.begin(), options.end());
    std::string out = testing::run_output(argv);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // Cuts at the first "=", so "subject=CN=localhost" gives "CN=localhost". Without any "=", find
    // returns npos, npos + 1 wraps to 0, and the whole text is returned.
    return out.substr(out.find('=') + 1);
}

// A refused certificate is named by its subject and SHA-256 fingerprint, as
// openssl shows them, so the user can decide whether to trust its authority.
std::string named(const std::string& cert) {
    return " (certificate of " + openssl_field(cert, {"-subject", "-nameopt", "RFC2253"}) + ", SHA-256 fingerprint " +
           openssl_field(cert, {"-fingerprint", "-sha256"}) + ")";
}

TEST(FtpVsftpd, TlsOnlyWithACertificateForThisServer) {
    TempTree t;
    {
        // The authority is trusted here, so the name in the certificate is the one thing left to
        // fail. The messages differ because the client checks for a host name in one case and an
        // IP address in the other. Leaving the block removes this trust again, which the untrusted
        // case below needs.
        Vsftpd wrong_name(t.path(""), {.tls = true, .certificate_for_other_name = true});
        testing::TrustedCa trust(wrong_name.certificates()->ca_file);
        const std::string cert = named(wrong_name.certificates()->other_cert_file);
        auto by_name = ftp_connect(wrong_name.server("localhost"), std::nullopt);
        ASSERT_FALSE(by_name.ok());
        EXPECT_EQ(test::english(connect_error_text(by_name.error())),
                  "Could not start TLS: certificate verify failed: hostname mismatch" + cert);
        auto refused = ftp_connect(wrong_name.server(), std::nullopt);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(test::english(connect_error_text(refused.error())),
                  "Could not start TLS: certificate verify failed: IP address mismatch" + cert);
    }
    fs::create_directory(t.path("untrusted"));
    Vsftpd untrusted(t.path("untrusted"), {.tls = true});
    auto refused = ftp_connect(untrusted.server(), std::nullopt);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(test::english(connect_error_text(refused.error())),
              "Could not start TLS: certificate verify failed: unable to get local issuer certificate" +
                  named(untrusted.certificates()->cert_file));
    // The expected text above is itself built from openssl's output, so this fixed string checks
    // that a real subject is shown.
    EXPECT_NE(test::english(connect_error_text(refused.error())).find("CN=localhost"), std::string::npos);
    // Trusting the private authority, as the README says, lets it in.
    testing::TrustedCa trust(untrusted.certificates()->ca_file);
    // The server is the same one that was refused a moment ago; adding its authority is the sole
    // change, and it takes effect without a restart.
    auto trusted = ftp_connect(untrusted.server(), std::nullopt);
    EXPECT_TRUE(trusted.ok()) << test::english(connect_error_text(trusted.error()));
    ftp_disconnect(untrusted.server());
}

TEST(FtpVsftpd, ListingsReopenedWithinTheirLifetimeAskTheServerOnce) {
    TempTree t;
    Vsftpd server(t.root());
    t.file("served/a.txt", 10);
    auto start = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(start.ok());
    const LocalFsProvider provider({.remote = remote_backend_new()});
    // Records a failed listing with EXPECT and returns no names, because a lambda that returns a
    // value cannot use ASSERT.
    const auto names = [&](bool refresh) {
        std::vector<std::string> out;
        auto listed = provider.list_folder(*start, CancelFlag(), refresh);
        EXPECT_TRUE(listed.ok());
        if (listed.ok()) {
            for (const FileEntry& e : *listed) out.push_back(e.name);
        }
        return out;
    };
    EXPECT_EQ(names(false), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(names(false), std::vector<std::string>{"a.txt"});
    EXPECT_EQ(provider.check_folder(*start), std::nullopt);
    // Two listings and a folder check cost one LIST: the first fills the cache and the others are
    // answered from it.
    EXPECT_EQ(server.logged("LIST"), 1);

    auto target = remote_open(*start + "/b.txt");
    ASSERT_TRUE(target.ok());
    auto writer = remote_open_writer(*target);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE((*writer)->write_all("new").ok());
    ASSERT_TRUE(finish_writer(std::move(writer).value()).ok());
    // Finishing the upload dropped the folder's cached listing. Without that, b.txt would be
    // missing here and the count would stay at 1.
    EXPECT_EQ(names(false), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(server.logged("LIST"), 2);
    EXPECT_EQ(names(true).size(), 2u);
    EXPECT_EQ(server.logged("LIST"), 3) << "a refresh asks again";
    ASSERT_TRUE(provider.list_folder_fresh(*start, CancelFlag()).ok());
    EXPECT_EQ(names(false).size(), 2u);
    // The refresh brought the count to 3 and the fresh listing to 4. The names(false) in between
    // is answered from what the refresh stored, so it adds nothing.
    EXPECT_EQ(server.logged("LIST"), 4) << "a fresh listing neither reads nor fills the cache";

    auto info = provider.metadata(*start + "/a.txt");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->size, 10u);
    // 10 bytes of a.txt and the 3 bytes of "new" in b.txt make 13.
    EXPECT_EQ(provider.folder_size(*start, CancelFlag()), (FolderSize{13, 0}));
}

TEST(FtpVsftpd, NamesOfEveryKindAndRefusedLogins) {
    TempTree t;
    Vsftpd server(t.root());
    for (const char* name : {"Привет 🎉.txt", ".hidden", "back\\slash", "line\nbreak", "tab\tname"}) {
        t.file(std::string("served/") + name, 4);
    }
    auto start = ftp_connect(server.server(), std::nullopt);
    ASSERT_TRUE(start.ok());
    // Names no place can hold fail the listing, naming the first of them.
    auto refused_listing = remote_list_folder(*start, CancelFlag(), false);
    ASSERT_FALSE(refused_listing.ok());
    // rfind with position 0 tests for a prefix. The name after it is left open because it depends
    // on the order in which the server lists the files.
    EXPECT_EQ(test::english(refused_listing.error()).rfind("Invalid filename in remote directory: ", 0), 0u)
        << test::english(refused_listing.error());
    // The files are deleted on disk because the client has no way to address such names.
    for (const char* name : {"back\\slash", "line\nbreak", "tab\tname"})
        fs::remove(t.path(std::string("served/") + name));
    auto listed = remote_list_folder(*start, CancelFlag(), true);
    ASSERT_TRUE(listed.ok()) << test::english(listed.error());
    std::map<std::string, bool> hidden;
    for (const FileEntry& e : *listed) hidden[e.name] = e.hidden;
    EXPECT_EQ(hidden, (std::map<std::string, bool>{{".hidden", true}, {"Привет 🎉.txt", false}}));
    auto size = remote_folder_size(*start, CancelFlag());
    ASSERT_TRUE(size.has_value());
    // The two remaining files have 4 bytes each, and the hidden one counts too.
    EXPECT_EQ(size->bytes, 8u);
    EXPECT_EQ(size->skipped, 0u);

    RemoteServer stranger = server.server();
    // A copy of the server's description with another user name, so the refusal is about the login
    // and not about reaching the server.
    stranger.user = "bob";
    auto refused = ftp_connect(stranger, std::string("secret"));
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(std::holds_alternative<AuthFailed>(refused.error()));
}

}  // namespace
}  // namespace varnwick
