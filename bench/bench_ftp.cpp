// FTP transfers and listings against curl, side by side in one run on the
// same vsftpd over loopback: a 1 GiB download (curl -o) and upload (curl -T),
// both sides writing to and reading from files on the same disk, and a
// folder of 10,000 entries (curl --list-only). Goals: at most 1.1× curl for
// the transfers and 1.5× for the listing. Each curl run logs in anew, as
// each of our transfers does on its own connection; our listing uses the
// session's connection, as panels do, without the listing cache.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/remote/folder_services.hpp"
#include "remote_copy.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::fail;
using bench::must;
using bench::q;

namespace {

struct Fixture {
    bench::ScratchFolder scratch;  // goes after the server has stopped
    std::string root = scratch.root();
    std::optional<testing::Vsftpd> server;
    Location start;  // our location of the served folder
    std::string curl_url;

    Fixture() {
        server.emplace(root);
        must("head -c 1073741824 /dev/urandom > " + q(root + "/big.bin"));
        must("mkdir " + q(server->root() + "/many"));
        for (int i = 0; i < 10'000; ++i) {
            std::ofstream(server->root() + "/many/entry-" + std::to_string(i) + ".txt") << i;
        }
        auto url = ftp_connect(server->server(), std::nullopt);
        if (!url) fail(connect_error_text(url.error()));
        start = *url;
        // "%2F" makes curl's path absolute instead of relative to the login folder.
        curl_url = "ftp://anonymous@127.0.0.1:" + std::to_string(server->server().port) + "/%2F" + server->root();
        must("sync");
    }
    ~Fixture() { server.reset(); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

RemoteHandle open(const std::string& rel) {
    auto h = remote_open(fixture().start + "/" + rel);
    if (!h) fail(h.error().text);
    return *h;
}

void download(const std::string& rel, const std::string& local) {
    if (auto failed = bench::download_to(open(rel), local)) fail(*failed);
}

void upload(const std::string& local, const std::string& rel) {
    if (auto failed = bench::upload_from(local, open(rel))) fail(*failed);
}

void BM_Download_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    must("cp " + q(f.root + "/big.bin") + " " + q(f.server->root() + "/big.bin"));
    bench::timed_rounds(
        state, nullptr, [&] { download("big.bin", f.root + "/down.bin"); },
        [&] { must("rm -f " + q(f.root + "/down.bin")); });
}

void BM_Download_curl(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, nullptr, [&] { must("curl -s -o " + q(f.root + "/down.bin") + " " + q(f.curl_url + "/big.bin")); },
        [&] { must("rm -f " + q(f.root + "/down.bin")); });
}

void BM_Upload_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, nullptr, [&] { upload(f.root + "/big.bin", "up.bin"); },
        [&] { must("rm -f " + q(f.server->root() + "/up.bin")); });
}

void BM_Upload_curl(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, nullptr, [&] { must("curl -s -T " + q(f.root + "/big.bin") + " " + q(f.curl_url + "/up.bin")); },
        [&] { must("rm -f " + q(f.server->root() + "/up.bin")); });
}

void BM_List10000_Varnwick(benchmark::State& state) {
    auto handle = open("many");
    for (auto _ : state) {
        auto listed = remote_list_file_entries(handle, CancelFlag());
        if (!listed || listed->size() != 10'000) fail("listing of 10,000 entries failed");
    }
}

void BM_List10000_curl(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) must("curl -s --list-only " + q(f.curl_url + "/many/") + " > /dev/null");
}

}  // namespace

BENCHMARK(BM_Download_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Download_curl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_curl)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_List10000_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_List10000_curl)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
