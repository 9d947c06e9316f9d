// A folder of 20,000 small files downloaded from a loopback vsftpd by the
// transfer copy, as the F5 job runs it, paired with `lftp mirror` of the same
// folder: alternating which goes first, a sync before each, both outputs
// compared with the served folder (diff -r) after every round. Goal: within
// 1.5× of lftp.
//
//   bench_xfer_download [--rounds N] [--files N]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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

struct Fixture {
    bench::ScratchFolder scratch;  // goes after the server has stopped
    std::string root = scratch.root();
    std::optional<testing::Vsftpd> server;
    std::string served, ours, theirs;
    Location start;

    explicit Fixture(int files) {
        server.emplace(root);
        served = server->root() + "/many";
        ours = root + "/ours";
        theirs = root + "/theirs";
        std::filesystem::create_directories(served);
        for (int i = 0; i < files; ++i) {
            testing::write_random_file(served + "/file-" + std::to_string(i) + ".bin", 1000 + i % 3000,
                                       static_cast<unsigned>(i));
        }
        auto url = ftp_connect(server->server(), std::nullopt);
        if (!url) fail(connect_error_text(url.error()));
        start = *url;
    }
    ~Fixture() {
        ftp_disconnect(server->server());
        server.reset();
    }
};

}  // namespace

int main(int argc, char** argv) {
    int rounds = 4, files = 20'000;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--files") files = std::max(1, std::atoi(args[i + 1].c_str()));
    }
    set_language(Language::English);
    Fixture f(files);
    const std::string port = std::to_string(f.server->server().port);
    const bench::PairedCase c{
        .name = "FTP download " + std::to_string(files) + " files",
        .goal = 1.5,
        .prepare = nullptr,
        .ours =
            [&] {
                JobProgress progress;
                progress.byte_progress = true;
                auto done = xfer_copy({f.start + "/many"}, f.ours, false, progress);
                if (!done) fail(word(Language::English, done.error().message));
            },
        .theirs =
            [&] {
                must("lftp -c 'set cmd:fail-exit yes; open -u anonymous, -p " + port +
                     " 127.0.0.1; mirror --no-perms " + q(f.served) + " " + q(f.theirs) + "' >/dev/null 2>&1");
            },
        .check =
            [&](int) {
                return bench::shell("diff -r -q " + q(f.served) + " " + q(f.ours) + " >/dev/null") &&
                       bench::shell("diff -r -q " + q(f.served) + " " + q(f.theirs) + " >/dev/null");
            },
        .cleanup = [&] { must("rm -rf " + q(f.ours) + " " + q(f.theirs)); },
    };
    return bench::run_paired(c, rounds) ? 0 : 3;
}
