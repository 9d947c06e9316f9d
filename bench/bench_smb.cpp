// SMB transfers against smbclient, side by side in one run on the same smbd
// over loopback: a file of 100 MiB + 7 bytes copied to a share and back.
// The first round of each of our sides also checks that the copy is
// byte-identical (cmp).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "infra/ftp/ftp_peers.hpp"
#include "infra/remote/remote_connect.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/smb/smb_peer.hpp"
#include "platform/smb_fs.hpp"
#include "remote_copy.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::fail;
using bench::must;
using bench::q;

namespace {

constexpr std::int64_t kSize = 100 * 1024 * 1024 + 7;

struct Fixture {
    bench::ScratchFolder scratch;  // goes after the server has stopped
    std::string dir = scratch.root(), big;
    std::unique_ptr<testing::SmbPeer> peer;
    Fixture() {
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                              std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                              std::filesystem::perms::others_exec);
        peer = std::make_unique<testing::SmbPeer>(dir);
        if (!peer->available()) fail("smbd did not start");
        smb_set_port(peer->port());
        big = dir + "/big.bin";
        must("head -c " + std::to_string(kSize) + " /dev/urandom > " + q(big));
        ConnectRequest request;
        request.server = RemoteServer{testing::kSmbUser, "\\\\127.0.0.1\\photos", 445, RemoteProtocol::Smb};
        request.password = testing::kSmbPassword;
        if (auto connected = remote_connect(request, std::nullopt); !connected) {
            fail(connect_error_text(connected.error()));
        }
    }
    ~Fixture() {
        smb_forget_credentials("127.0.0.1");
        peer.reset();
    }
    static RemoteHandle open(const std::string& name) {
        auto h = remote_open("\\\\127.0.0.1\\photos\\" + name);
        if (!h) fail(h.error().text);
        return *h;
    }
    void smbclient(const std::string& command) {
        must("smbclient -q //127.0.0.1/photos -p " + std::to_string(peer->port()) + " -U " + testing::kSmbUser + "%" +
             testing::kSmbPassword + " -s " + q(peer->config()) + " -c " + q(command) + " > /dev/null 2>&1");
    }
    void check(const std::string& copy, bool& checked) {
        if (checked) return;
        checked = true;
        must("cmp " + q(big) + " " + q(copy));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_Upload_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    bool checked = false;
    bench::timed_rounds(
        state, nullptr,
        [&] {
            if (auto failed = bench::upload_from(f.big, Fixture::open("up.bin"))) fail(*failed);
        },
        [&] {
            f.check(f.peer->photos() + "/up.bin", checked);
            must("rm -f " + q(f.peer->photos() + "/up.bin"));
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void BM_Upload_smbclient(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, nullptr, [&] { f.smbclient("put " + f.big + " up.bin"); },
        [&] { must("rm -f " + q(f.peer->photos() + "/up.bin")); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void BM_Download_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    const std::string down = f.dir + "/down.bin";
    bool checked = false;
    must("cp " + q(f.big) + " " + q(f.peer->photos() + "/source.bin"));
    bench::timed_rounds(
        state, nullptr,
        [&] {
            if (auto failed = bench::download_to(Fixture::open("source.bin"), down)) fail(*failed);
        },
        [&] {
            f.check(down, checked);
            must("rm -f " + q(down));
        });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

void BM_Download_smbclient(benchmark::State& state) {
    auto& f = fixture();
    const std::string down = f.dir + "/down.bin";
    must("cp " + q(f.big) + " " + q(f.peer->photos() + "/source.bin"));
    bench::timed_rounds(
        state, nullptr, [&] { f.smbclient("get source.bin " + down); }, [&] { must("rm -f " + q(down)); });
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
}

}  // namespace

BENCHMARK(BM_Upload_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Upload_smbclient)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Download_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Download_smbclient)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
