// SFTP transfers through the copy job's transfer code (what F5 runs) against
// OpenSSH's own tools at their defaults, side by side in one run on the same
// sshd over loopback, each side logging in within its timed run (ours: a
// fresh connect, as a user's first copy after opening the server):
//   - a file of 1 GiB + 7 bytes downloaded and uploaded, against sftp;
//   - folders of 2,000 and 20,000 small files (1 to 4,096 bytes) downloaded
//     and uploaded, against sftp -r, scp -r and rsync -e ssh.
// Goal: at most 1.0× the best tool's time. Every round runs each side once,
// ours first in even rounds and last in odd ones, with a sync before each;
// the ratio judged is balanced over the orders (balanced_rounds.hpp: ours
// over the best tool of each round, two rounds summed), with each side's CPU
// seconds beside its time. After every
// round each side's output is compared with the source by sha256sum.
//
// The file size in MiB can be lowered with VARNWICK_BENCH_SFTP_MIB, and the
// tools run narrowed with VARNWICK_BENCH_SFTP_TOOLS (names separated by
// commas, for example "rsync"), for a quick look; the verdicts count only at
// the full size with every tool.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "balanced_rounds.hpp"
#include "core/job.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/remote/remote_handle.hpp"
#include "infra/sftp/sftp_registry.hpp"
#include "infra/sftp/sshd_peer.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::fail;
using bench::must;
using bench::q;

namespace {

std::int64_t big_size() {
    const char* mib = std::getenv("VARNWICK_BENCH_SFTP_MIB");
    const std::int64_t m = mib && *mib ? std::atoll(mib) : 1024;
    return m * 1024 * 1024 + 7;
}

std::string size_text() {
    const std::int64_t mib = big_size() / (1024 * 1024);
    return mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB" : std::to_string(mib) + " MiB";
}

struct Fixture {
    std::optional<testing::Sshd> sshd;
    std::string big;
    Fixture() {
        sshd.emplace();
        if (!sshd->available()) fail(sshd->why_not());
        big = sshd->files() + "/big.bin";
        must("head -c " + std::to_string(big_size()) + " /dev/urandom > " + q(big));
        SftpLogin login;
        login.key_file = sshd->client_key();
        auto first = sftp_connect(sshd->key_server(), login, std::nullopt);
        if (!first && std::holds_alternative<UnknownHostKey>(first.error())) {
            first = sftp_connect(sshd->key_server(), login, std::get<UnknownHostKey>(first.error()).fingerprint);
        }
        if (!first) fail(connect_error_text(first.error()));
    }
    ~Fixture() { sftp_disconnect(sshd->key_server()); }

    // Our login, as the connect dialog makes it (the key is known by now).
    void connect() const {
        SftpLogin login;
        login.key_file = sshd->client_key();
        if (auto connected = sftp_connect(sshd->key_server(), login, std::nullopt); !connected) {
            fail(connect_error_text(connected.error()));
        }
    }
    void disconnect() const { sftp_disconnect(sshd->key_server()); }

    std::string url(const std::string& path) const { return remote_url_with_path(sshd->key_server(), path); }
    std::string ssh_options() const {
        return "-i " + q(sshd->client_key()) + " -o UserKnownHostsFile=" + q(sshd->known_hosts()) +
               " -o StrictHostKeyChecking=yes";
    }
    std::string login() const { return sshd->key_server().user + "@127.0.0.1"; }

    // OpenSSH's sftp at its defaults (64 requests of 32 KiB in flight).
    void sftp(const std::string& command) const {
        const std::string batch = sshd->folder() + "/batch";
        std::ofstream(batch) << command << "\n";
        must("sftp -q -b " + q(batch) + " " + ssh_options() + " -P " + std::to_string(sshd->port()) + " " + login() +
             " > /dev/null");
    }
    void scp(const std::string& from, const std::string& to) const {
        must("scp -q -r " + ssh_options() + " -P " + std::to_string(sshd->port()) + " " + q(from) + " " + q(to));
    }
    void rsync(const std::string& from, const std::string& to) const {
        must("rsync -r -e \"ssh " + ssh_options() + " -p " + std::to_string(sshd->port()) + "\" " + q(from) + " " +
             q(to));
    }
    std::string remote(const std::string& path) const { return login() + ":" + path; }

    // A login and the copy job as the queue runs it.
    void ours(const std::string& source, const std::string& destination) const {
        connect();
        JobProgress progress;
        progress.byte_progress = true;
        auto copied = xfer_copy({source}, destination, false, progress);
        if (!copied) fail(word(Language::English, copied.error().message));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// One hash over every file's path and sha256 below `folder`.
std::string tree_sum(const std::string& folder) {
    const std::string cmd = "cd " + q(folder) +
                            " && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum | sha256sum";
    std::FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) fail("cannot run: " + cmd);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (::pclose(pipe) != 0) fail("failed: " + cmd);
    return out;
}

struct Side {
    std::string name;
    std::function<void()> run;
};

// One comparison of ours against the best of several tools.
struct Contest {
    std::string name;
    double goal = 1.0;  // the largest ratio ours / best tool that meets it
    std::function<void()> prepare;        // untimed, before each round
    std::string source;                   // the file or folder copied
    std::function<std::string(const std::string& side)> output;  // where a side's copy lands
    std::function<void()> ours;
    std::vector<Side> tools;
};

using bench::median_of;

bool tool_wanted(const std::string& name) {
    const char* wanted = std::getenv("VARNWICK_BENCH_SFTP_TOOLS");
    if (!wanted || !*wanted) return true;
    return ("," + std::string(wanted) + ",").find("," + name + ",") != std::string::npos;
}

bool run_contest(const Contest& c, const std::string& work, int asked_rounds) {
    const int rounds = bench::balanced_rounds(asked_rounds);
    using Clock = std::chrono::steady_clock;
    std::vector<double> cpu;  // of the last run
    auto timed = [&cpu](const std::function<void()>& run) {
        must("sync");
        const double cpu_before = bench::cpu_seconds();
        const auto start = Clock::now();
        run();
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        cpu.push_back(bench::cpu_seconds() - cpu_before);
        return took;
    };
    const bool is_file = std::filesystem::is_regular_file(c.source);
    const std::string want = is_file ? testing::sha256sum(c.source) : tree_sum(c.source);
    std::vector<Side> sides{{"ours", c.ours}};
    for (const Side& tool : c.tools) {
        if (tool_wanted(tool.name)) sides.push_back(tool);
    }
    if (sides.size() < 2) fail(c.name + ": VARNWICK_BENCH_SFTP_TOOLS leaves no tool to compare with");
    std::vector<double> ours_times, best_times, ours_cpu, best_cpu;
    for (int round = 0; round <= rounds; ++round) {
        for (const Side& s : sides) {
            must("rm -rf " + q(work + "/" + s.name) + " && mkdir -p " + q(work + "/" + s.name));
        }
        if (c.prepare) c.prepare();
        std::vector<double> times(sides.size()), cpus(sides.size());
        for (std::size_t k = 0; k < sides.size(); ++k) {
            const std::size_t i = round % 2 == 0 ? k : sides.size() - 1 - k;
            cpu.clear();
            times[i] = timed(sides[i].run);
            cpus[i] = cpu.back();
        }
        for (const Side& s : sides) {
            const std::string out = c.output(s.name);
            const std::string got = is_file ? testing::sha256sum(out) : tree_sum(out);
            if (got != want) fail(c.name + ": the copy of " + s.name + " differs from the source: " + out);
        }
        const std::size_t best_i = std::min_element(times.begin() + 1, times.end()) - times.begin();
        const double best = times[best_i];
        std::printf("  %s round %d%s:", c.name.c_str(), round, round == 0 ? " (warm-up)" : "");
        for (std::size_t i = 0; i < sides.size(); ++i) {
            std::printf(" %s %.2f s (cpu %.2f)", sides[i].name.c_str(), times[i], cpus[i]);
        }
        std::printf("  ratio %.2f\n", times[0] / best);
        std::fflush(stdout);
        if (round == 0) continue;
        ours_times.push_back(times[0]);
        best_times.push_back(best);
        ours_cpu.push_back(cpus[0]);
        best_cpu.push_back(cpus[best_i]);
    }
    for (const Side& s : sides) must("rm -rf " + q(work + "/" + s.name));
    const double ratio = bench::balanced_ratio(ours_times, best_times);
    const bool met = ratio <= c.goal;
    std::printf(
        "%-24s ours %8.2f s (cpu %.2f s)  best tool %8.2f s (cpu %.2f s) (medians of %d)  ratio %.2f  goal <= %.1f  "
        "%s\n",
        c.name.c_str(), median_of(ours_times), median_of(ours_cpu), median_of(best_times), median_of(best_cpu), rounds, ratio,
        c.goal, met ? "met" : "MISSED");
    std::fflush(stdout);
    return met;
}

// A served folder of `count` small files (1 to 4,096 bytes), made once.
std::string small_tree(int count) {
    const std::string folder = fixture().sshd->files() + "/tree" + std::to_string(count);
    if (std::filesystem::exists(folder)) return folder;
    std::filesystem::create_directories(folder);
    std::mt19937 random(static_cast<unsigned>(count));
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes.resize(1 + random() % 4096);
        for (char& c : bytes) c = static_cast<char>(random());
        std::ofstream(folder + "/file " + std::to_string(i) + ".bin", std::ios::binary) << bytes;
    }
    return folder;
}

// Downloads land in a local folder, uploads in a served one; both are on
// this host, so each side's output is read back directly.
std::string local_work() { return fixture().sshd->folder() + "/down"; }
std::string served_work() { return fixture().sshd->files() + "/up"; }

void report(benchmark::State& state, const Contest& c, const std::string& work) {
    bool met = true;
    for (auto _ : state) met = run_contest(c, work, static_cast<int>(state.range(0)));
    state.counters["goal_met"] = met ? 1 : 0;
}

void BM_Download_File(benchmark::State& state) {
    const auto& f = fixture();
    const std::string work = local_work();
    const std::string name = std::filesystem::path(f.big).filename();
    report(state,
           Contest{
               .name = "download " + size_text(),
               .goal = 1.0,
               .prepare = [&] { f.disconnect(); },
               .source = f.big,
               .output = [=](const std::string& side) { return work + "/" + side + "/" + name; },
               .ours = [&] { f.ours(f.url(f.big), work + "/ours"); },
               .tools = {{"sftp", [&] { f.sftp("get " + q(f.big) + " " + q(work + "/sftp/")); }}},
           },
           work);
}

void BM_Upload_File(benchmark::State& state) {
    const auto& f = fixture();
    const std::string work = served_work();
    const std::string name = std::filesystem::path(f.big).filename();
    report(state,
           Contest{
               .name = "upload " + size_text(),
               .goal = 1.0,
               .prepare = [&] { f.disconnect(); },
               .source = f.big,
               .output = [=](const std::string& side) { return work + "/" + side + "/" + name; },
               .ours = [&] { f.ours(f.big, f.url(work + "/ours")); },
               .tools = {{"sftp", [&] { f.sftp("put " + q(f.big) + " " + q(work + "/sftp/")); }}},
           },
           work);
}

void BM_Download_Folder(benchmark::State& state) {
    const auto& f = fixture();
    const int count = static_cast<int>(state.range(1));
    const std::string tree = small_tree(count), work = local_work();
    const std::string name = std::filesystem::path(tree).filename();
    report(state,
           Contest{
               .name = "download " + std::to_string(count) + " files",
               .goal = 1.0,
               .prepare = [&] { f.disconnect(); },
               .source = tree,
               .output = [=](const std::string& side) { return work + "/" + side + "/" + name; },
               .ours = [&] { f.ours(f.url(tree), work + "/ours"); },
               .tools =
                   {
                       {"sftp", [&] { f.sftp("get -r " + q(tree) + " " + q(work + "/sftp")); }},
                       {"scp", [&] { f.scp(f.remote(tree), work + "/scp"); }},
                       {"rsync", [&] { f.rsync(f.remote(tree), work + "/rsync"); }},
                   },
           },
           work);
}

void BM_Upload_Folder(benchmark::State& state) {
    const auto& f = fixture();
    const int count = static_cast<int>(state.range(1));
    const std::string tree = small_tree(count), work = served_work();
    const std::string name = std::filesystem::path(tree).filename();
    report(state,
           Contest{
               .name = "upload " + std::to_string(count) + " files",
               .goal = 1.0,
               .prepare = [&] { f.disconnect(); },
               .source = tree,
               .output = [=](const std::string& side) { return work + "/" + side + "/" + name; },
               .ours = [&] { f.ours(tree, f.url(work + "/ours")); },
               .tools =
                   {
                       {"sftp", [&] { f.sftp("put -r " + q(tree) + " " + q(work + "/sftp")); }},
                       {"scp", [&] { f.scp(tree, f.remote(work + "/scp")); }},
                       {"rsync", [&] { f.rsync(tree, f.remote(work + "/rsync")); }},
                   },
           },
           work);
}

}  // namespace

// Arguments: timed rounds (after one warm-up round), and the folder's file count.
BENCHMARK(BM_Download_File)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Upload_File)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Download_Folder)->Args({3, 2'000})->Args({3, 20'000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_Upload_Folder)->Args({3, 2'000})->Args({3, 20'000})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
