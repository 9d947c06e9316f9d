// Feeds seeded random damage of SFTP replies and known_hosts text to the
// readers. The sanitizers catch any read out of bounds or undefined
// arithmetic; the checks below catch answers no input may give.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "infra/sftp/known_hosts.hpp"
#include "infra/sftp/sftp_packet.hpp"
#include "infra/text_mutation.hpp"

using namespace varnwick;

namespace {

std::string key_blob(char fill) {
    SftpWriter w;
    w.string("ssh-ed25519").string(std::string(32, fill));
    return w.take();
}

std::vector<std::string> reply_seeds() {
    std::vector<std::string> seeds;
    SftpWriter names;
    names.u32(7).u32(2);
    names.string("file").string("-rw-r--r-- 1 u g 5 file").u32(0xF).u64(5).u32(1).u32(2).u32(0100644).u32(7).u32(9);
    names.string("link").string("l").u32(0x80000004u).u32(0120777).u32(1).string("x@y").string("v");
    seeds.push_back(sftp_frame(sftp_type::Name, names.bytes()));
    SftpWriter status;
    status.u32(9).u32(2).string("No such file").string("en");
    seeds.push_back(sftp_frame(sftp_type::Status, status.bytes()));
    SftpWriter version;
    version.u32(3).string("limits@openssh.com").string("1").string("statvfs@openssh.com").string("2");
    seeds.push_back(sftp_frame(sftp_type::Version, version.bytes()));
    SftpWriter data;
    data.u32(4).string(std::string(100, 'd'));
    seeds.push_back(sftp_frame(sftp_type::Data, data.bytes()));
    return seeds;
}

std::string known_hosts_seed() {
    return "# comment\n"
           "example.org ssh-ed25519 " +
           base64_encode(key_blob('a')) +
           "\n"
           "|1|c2FsdHNhbHRzYWx0c2FsdA==|aGFzaGhhc2hoYXNoaGFzaGhhc2g= ssh-ed25519 " +
           base64_encode(key_blob('b')) +
           "\n"
           "@revoked [example.org]:2222,other ssh-ed25519 " +
           base64_encode(key_blob('c')) + " comment\r\n";
}

std::string mutate(std::string text, std::mt19937& random) {
    static constexpr char interesting[] = {'\0', '\xff', '\x7f', '\x80', '\n', '\r', ' ', ',', '|', '=', '@', '['};
    return testing::mutate_text(std::move(text), random, std::string_view(interesting, sizeof interesting));
}

void check(bool ok, const char* what, const std::string& input) {
    if (ok) return;
    std::fprintf(stderr, "%s for an input of %zu bytes\n", what, input.size());
    std::exit(1);
}

}  // namespace

int main() {
    std::mt19937 random(20261214);
    const std::vector<std::string> replies = reply_seeds();
    const std::string hosts = known_hosts_seed();
    const SshPublicKey offered{"ssh-ed25519", key_blob('a')};
    for (int round = 0; round < 40000; ++round) {
        const std::string damaged = mutate(replies[static_cast<std::size_t>(round) % replies.size()], random);
        if (const std::size_t length = sftp_framed_length(damaged)) {
            check(length <= damaged.size(), "a frame longer than its input", damaged);
            if (auto packet = sftp_parse_packet(damaged.substr(0, length))) {
                check(packet->body.size() < length, "a body longer than its frame", damaged);
                (void)sftp_read_names(packet->body);
                (void)sftp_read_status(packet->body);
                (void)sftp_read_version(packet->body);
                SftpReader r(packet->body);
                (void)r.attributes();
            }
        }
        const std::string text = mutate(hosts, random);
        const KnownHostsAnswer a = known_hosts_lookup(text, "example.org", offered);
        check(a.verdict == KnownHostsVerdict::NotFound || a.line >= 1, "a verdict without its line", text);
        (void)known_hosts_lookup(text, "[example.org]:2222", offered);
        (void)base64_decode(text);
    }
    std::puts("sftp decoders survived every damaged input");
    return 0;
}
