// A folder of 1,000 files of 10 KB copied from the local disk to a loopback
// vsftpd by the transfer copy (as the F5 job runs it), side by side with
// `lftp mirror -R`. Goal: within 1.5× of it. (curl, even uploading the whole
// list on one connection, takes minutes here, far behind lftp.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/language.hpp"
#include "core/queue.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::fail;
using bench::must;
using bench::q;

namespace {

constexpr int kFiles = 1000;

struct Fixture {
    bench::ScratchFolder scratch;  // goes after the server has stopped
    std::string root = scratch.root(), source;
    std::optional<testing::Vsftpd> server;
    Location start;

    Fixture() {
        server.emplace(root);
        source = root + "/files";
        std::filesystem::create_directories(source);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "file-" + std::to_string(i) + ".bin";
            testing::write_random_file(source + "/" + name, 10'000, static_cast<unsigned>(i));
        }
        auto url = ftp_connect(server->server(), std::nullopt);
        if (!url) fail(connect_error_text(url.error()));
        start = *url;
    }
    ~Fixture() {
        ftp_disconnect(server->server());
        server.reset();
    }
    std::string target(const std::string& name) const { return server->root() + "/" + name; }
    std::string port() const { return std::to_string(server->server().port); }
    void clear(const std::string& name) const {
        std::error_code ec;
        std::filesystem::remove_all(target(name), ec);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void check_copied(const std::string& folder) {
    std::size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.file_size() == 10'000;
    if (n != kFiles) fail(folder + " holds " + std::to_string(n) + " complete files");
}

void BM_TransferCopy(benchmark::State& state) {
    Fixture& f = fixture();
    bench::timed_rounds(
        state, [&] { f.clear("ours"); },
        [&] {
            JobProgress progress;
            progress.byte_progress = true;
            auto done = xfer_copy({f.source}, f.start + "/ours", false, progress);
            if (!done) fail(word(Language::English, done.error().message));
        },
        [&] { check_copied(f.target("ours")); });
}

void BM_LftpMirror(benchmark::State& state) {
    Fixture& f = fixture();
    bench::timed_rounds(
        state, [&] { f.clear("lftp"); },
        [&] {
            must("lftp -c 'set cmd:fail-exit yes; open -u anonymous, -p " + f.port() +
                 " 127.0.0.1; mirror -R --no-perms " + f.source + " " + f.target("lftp") + "' >/dev/null 2>&1");
        },
        [&] { check_copied(f.target("lftp")); });
}

BENCHMARK(BM_TransferCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LftpMirror)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
