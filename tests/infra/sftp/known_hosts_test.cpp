// Looking server keys up in known_hosts text and adding trusted keys.
#include "infra/sftp/known_hosts.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "infra/ftp/ftp_peers.hpp"
#include "infra/sftp/sftp_packet.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

SshPublicKey key(std::string_view type, char fill) {
    SftpWriter w;
    w.string(type).string(std::string(32, fill));
    return SshPublicKey{std::string(type), w.take()};
}

std::string line(std::string_view hosts, const SshPublicKey& k) {
    return std::string(hosts) + " " + k.type + " " + base64_encode(k.blob) + "\n";
}

TEST(KnownHostsTest, LookupVerdicts) {
    const SshPublicKey ours = key("ssh-ed25519", 'a');
    const SshPublicKey other = key("ssh-ed25519", 'b');
    const SshPublicKey rsa = key("ssh-rsa", 'c');
    struct Case {
        const char* what;
        std::string text;
        std::string host;
        KnownHostsVerdict verdict;
        std::uint64_t line;
    };
    const Case cases[] = {
        {"plain name", line("example.org", ours), "example.org", KnownHostsVerdict::Known, 0},
        {"one of a list", line("a.org,example.org", ours), "example.org", KnownHostsVerdict::Known, 0},
        {"CRLF line ends", "example.org ssh-ed25519 " + base64_encode(ours.blob) + "\r\n", "example.org",
         KnownHostsVerdict::Known, 0},
        {"other port is another host", line("example.org", ours), "[example.org]:2222", KnownHostsVerdict::NotFound, 0},
        {"bracketed entry is not port 22", line("[example.org]:2222", ours), "example.org", KnownHostsVerdict::NotFound,
         0},
        {"bracketed entry", line("[example.org]:2222", ours), "[example.org]:2222", KnownHostsVerdict::Known, 0},
        {"wildcards mean nothing", line("*", other), "example.org", KnownHostsVerdict::NotFound, 0},
        {"names differ in case", line("Example.org", other), "example.org", KnownHostsVerdict::NotFound, 0},
        {"comments count as lines", "# a\n# b\n# c\n" + line("example.org", other), "example.org",
         KnownHostsVerdict::Changed, 4},
        {"a later contradiction wins", line("example.org", ours) + "\n" + line("example.org", other), "example.org",
         KnownHostsVerdict::Changed, 3},
        {"another key type is not a contradiction", line("example.org", rsa), "example.org",
         KnownHostsVerdict::NotFound, 0},
        {"a damaged line is skipped", "example.org ssh-ed25519 !!!notbase64\n" + line("example.org", ours),
         "example.org", KnownHostsVerdict::Known, 0},
        {"a damaged line hides no contradiction",
         "example.org ssh-ed25519 AAAA=A\nexample.org\n" + line("example.org", other), "example.org",
         KnownHostsVerdict::Changed, 3},
        {"revoked key", line("example.org", ours) + "@revoked " + line("example.org", ours), "example.org",
         KnownHostsVerdict::Revoked, 2},
        {"revoking another key", "@revoked " + line("example.org", other) + line("example.org", ours), "example.org",
         KnownHostsVerdict::Known, 0},
        {"certificate authorities are not host keys", "@cert-authority " + line("example.org", other), "example.org",
         KnownHostsVerdict::NotFound, 0},
        {"last line without line feed",
         "\n" + line("example.org", ours).substr(0, line("example.org", ours).size() - 1), "example.org",
         KnownHostsVerdict::Known, 0},
    };
    for (const Case& c : cases) {
        const KnownHostsAnswer a = known_hosts_lookup(c.text, c.host, ours);
        EXPECT_EQ(a.verdict, c.verdict) << c.what;
        if (c.line != 0) {
            EXPECT_EQ(a.line, c.line) << c.what;
        }
    }
}

class KnownHostsFileTest : public ::testing::Test {
protected:
    void SetUp() override { folder_ = scratch_.path(); }
    std::string read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    test::TempFolder scratch_{"known"};
    std::string folder_;
};

TEST_F(KnownHostsFileTest, AddCreatesThePrivateFolderAndEndsTheLastLine) {
    const std::string file = folder_ + "/.ssh/known_hosts";
    const SshPublicKey k = key("ssh-ed25519", 'k');
    ASSERT_TRUE(known_hosts_add(file, "[127.0.0.1]:2222", k));
    struct stat st {};
    ASSERT_EQ(::stat((folder_ + "/.ssh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string first = "[127.0.0.1]:2222 ssh-ed25519 " + base64_encode(k.blob) + "\n";
    EXPECT_EQ(read(file), first) << "a new file starts with its entry, not an empty line";
    ASSERT_TRUE(known_hosts_add(file, "пример.example", k));
    EXPECT_EQ(read(file), first + "пример.example ssh-ed25519 " + base64_encode(k.blob) + "\n");
    EXPECT_EQ(known_hosts_check(file, "[127.0.0.1]:2222", k).verdict, KnownHostsVerdict::Known);

    std::ofstream(file, std::ios::trunc) << "# no line feed";
    ASSERT_TRUE(known_hosts_add(file, "example.org", k));
    EXPECT_EQ(read(file), "# no line feed\nexample.org ssh-ed25519 " + base64_encode(k.blob) + "\n");
    EXPECT_EQ(known_hosts_check(folder_ + "/missing", "example.org", k).verdict, KnownHostsVerdict::NotFound);
}

TEST_F(KnownHostsFileTest, EntriesHashedByOpenSshAreFound) {
    const std::string file = folder_ + "/known_hosts";
    const SshPublicKey k = key("ssh-ed25519", 'h');
    std::ofstream(file) << line("[127.0.0.1]:2222", k) << line("other.org", key("ssh-ed25519", 'o'));
    int status = -1;
    testing::run_output({"ssh-keygen", "-q", "-H", "-f", file}, &status);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(read(file).find("127.0.0.1"), std::string::npos) << "not hashed";
    EXPECT_EQ(known_hosts_check(file, "[127.0.0.1]:2222", k).verdict, KnownHostsVerdict::Known);
    EXPECT_EQ(known_hosts_check(file, "127.0.0.1", k).verdict, KnownHostsVerdict::NotFound);
    EXPECT_EQ(known_hosts_check(file, "other.org", k).verdict, KnownHostsVerdict::Changed);
}

TEST(KnownHostsTest, Base64RoundTripsAndRefusesGarbage) {
    for (std::string_view bytes : {"", "a", "ab", "abc", "abcd", "\xff\x00\x10"}) {
        EXPECT_EQ(base64_decode(base64_encode(bytes)), std::string(bytes));
    }
    EXPECT_FALSE(base64_decode("ab$c"));
    EXPECT_FALSE(base64_decode("a"));
    EXPECT_FALSE(base64_decode("ab=c"));
}

}  // namespace
}  // namespace varnwick
