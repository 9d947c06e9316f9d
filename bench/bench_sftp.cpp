// SFTP transfers against OpenSSH's sftp, side by side in one run on the same
// sshd over loopback: a file of 1 GiB + 7 bytes downloaded and uploaded,
// sftp with 16 requests in flight of 32 KiB each ("-R 16 -B 32768"). Goal:
// at least 80 % of sftp's throughput. The first round of each of our sides
// also checks that the copy is byte-identical (sha256sum).
//
// A folder of 20,000 small files downloaded by the copy job's transfer code
// (what F5 runs) and by "sftp -r", in pairs with alternating order; both
// copies are compared with the source (diff -r) every round. Goal: at most
// 1.2× the time of sftp -r (median of the rounds' ratios).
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
#include "infra/xfer/xfer_copy.hpp"
#include "remote_copy.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

#include <filesystem>
#include <random>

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

constexpr int kSmallFiles = 20'000;

// The served folder of small files (1 to 4,096 bytes), made once.
const std::string& small_tree() {
    static const std::string tree = [] {
        const std::string folder = fixture().sshd->files() + "/tree";
        std::filesystem::create_directories(folder);
        std::mt19937 random(7);
        std::string bytes;
        for (int i = 0; i < kSmallFiles; ++i) {
            bytes.resize(1 + random() % 4096);
            for (char& c : bytes) c = static_cast<char>(random());
            std::ofstream(folder + "/file " + std::to_string(i) + ".bin", std::ios::binary) << bytes;
        }
        return folder;
    }();
    return tree;
}

void BM_Folder20000_Paired(benchmark::State& state) {
    auto& f = fixture();
    const std::string tree = small_tree();
    const std::string ours = f.sshd->folder() + "/ours", theirs = f.sshd->folder() + "/theirs";
    const std::string remote = remote_url_with_path(f.sshd->key_server(), tree);
    bool met = true;
    for (auto _ : state) {
        const bench::PairedCase c{
            .name = "folder 20000 files",
            .goal = 1.2,
            .prepare = [&] { must("rm -rf " + q(ours) + " " + q(theirs) + " && mkdir " + q(ours) + " " + q(theirs)); },
            .ours =
                [&] {
                    JobProgress progress;
                    auto copied = xfer_copy({remote}, ours, false, progress);
                    if (!copied) fail(copied.error().text);
                },
            .theirs = [&] { f.sftp_batch("get -r " + q(tree) + " " + q(theirs)); },
            .check =
                [&](int) {
                    return bench::shell("diff -r -q " + q(tree) + " " + q(ours + "/tree") + " && diff -r -q " + q(tree) +
                                        " " + q(theirs + "/tree"));
                },
            .cleanup = [&] { must("rm -rf " + q(ours) + " " + q(theirs)); },
        };
        met = bench::run_paired(c, static_cast<int>(state.range(0)));
    }
    state.counters["goal_met"] = met ? 1 : 0;
}

}  // namespace

BENCHMARK(BM_Folder20000_Paired)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Download_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Download_sftp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_sftp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
