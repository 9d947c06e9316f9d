// SFTP transfers against OpenSSH's sftp, side by side in one run on the same
// sshd over loopback: a file of 1 GiB + 7 bytes downloaded and uploaded,
// sftp with 16 requests in flight of 32 KiB each ("-R 16 -B 32768"). Goal:
// at least 80 % of sftp's throughput. The first round of each of our sides
// also checks that the copy is byte-identical (sha256sum).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "infra/ftp/ftp_peers.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/sftp/sshd_peer.hpp"
#include "remote_copy.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::fail;
using bench::must;
using bench::q;

namespace {

constexpr std::int64_t kSize = 1024LL * 1024 * 1024 + 7;

struct Fixture {
    std::optional<testing::Sshd> sshd;
    std::string big, sum;
    Fixture() {
        sshd.emplace();
        if (!sshd->available()) fail(sshd->why_not());
        big = sshd->folder() + "/big.bin";
        must("head -c " + std::to_string(kSize) + " /dev/urandom > " + q(big));
        sum = testing::sha256sum(big);
        SftpLogin login;
        login.key_file = sshd->client_key();
        auto first = sftp_connect(sshd->key_server(), login, std::nullopt);
        if (!first && std::holds_alternative<UnknownHostKey>(first.error())) {
            first = sftp_connect(sshd->key_server(), login, std::get<UnknownHostKey>(first.error()).fingerprint);
        }
        if (!first) fail(connect_error_text(first.error()));
    }
    ~Fixture() { sftp_disconnect(sshd->key_server()); }

    RemoteHandle open(const std::string& path) {
        auto h = remote_open(remote_url_with_path(sshd->key_server(), path));
        if (!h) fail(h.error().text);
        return *h;
    }
    void sftp_batch(const std::string& command) {
        const std::string batch = sshd->folder() + "/batch";
        std::ofstream(batch) << command << "\n";
        must("sftp -q -R 16 -B 32768 -b " + q(batch) + " -i " + q(sshd->client_key()) +
             " -o UserKnownHostsFile=" + q(sshd->known_hosts()) + " -o StrictHostKeyChecking=yes -P " +
             std::to_string(sshd->port()) + " " + sshd->key_server().user + "@127.0.0.1 > /dev/null");
    }
    void check(const std::string& copy, bool& checked) {
        if (checked) return;
        checked = true;
        if (testing::sha256sum(copy) != sum) fail("the copy differs: " + copy);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void download(const std::string& remote, const std::string& local) {
    if (auto failed = bench::download_to(fixture().open(remote), local)) fail(*failed);
}

void upload(const std::string& local, const std::string& remote) {
    if (auto failed = bench::upload_from(local, fixture().open(remote))) fail(*failed);
}

void BM_Download_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    const std::string down = f.sshd->folder() + "/down.bin";
    bool checked = false;
    bench::timed_rounds(
        state, nullptr, [&] { download(f.big, down); },
        [&] {
            f.check(down, checked);
            must("rm -f " + q(down));
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void BM_Download_sftp(benchmark::State& state) {
    auto& f = fixture();
    const std::string down = f.sshd->folder() + "/down.bin";
    bench::timed_rounds(
        state, nullptr, [&] { f.sftp_batch("get " + q(f.big) + " " + q(down)); }, [&] { must("rm -f " + q(down)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void BM_Upload_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    const std::string up = f.sshd->files() + "/up.bin";
    bool checked = false;
    bench::timed_rounds(
        state, nullptr, [&] { upload(f.big, up); },
        [&] {
            f.check(up, checked);
            must("rm -f " + q(up));
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void BM_Upload_sftp(benchmark::State& state) {
    auto& f = fixture();
    const std::string up = f.sshd->files() + "/up.bin";
    bench::timed_rounds(
        state, nullptr, [&] { f.sftp_batch("put " + q(f.big) + " " + q(up)); }, [&] { must("rm -f " + q(up)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

}  // namespace

BENCHMARK(BM_Download_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Download_sftp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_sftp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
