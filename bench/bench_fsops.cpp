// Local copy and delete against cp, cp -r and rm -rf, side by side in one
// run: one 1 GiB file and a tree of 10,000 small files. Goals: at most 1.1×
// cp for the big file, 1.5× cp -r for the small files (measuring walk
// included) and 1.5× rm -rf.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "infra/fsops/workers.hpp"
#include "side_by_side.hpp"

using namespace varnwick;

namespace {

struct Fixture {
    std::string root;
    std::string big;
    std::string small;
    Fixture() {
        const char* tmp = getenv("TMPDIR");
        std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
        std::string tmpl = base + "/varnwick-bench-XXXXXX";
        root = mkdtemp(tmpl.data());
        big = root + "/big.bin";
        small = root + "/small";
        // Real data (not a sparse file), so both sides move every byte.
        run("head -c 1073741824 /dev/urandom > '" + big + "'");
        run("mkdir -p '" + small + "'");
        std::string content(1500, 'x');
        for (int d = 0; d < 100; ++d) {
            std::string dir = small + "/d" + std::to_string(d);
            run("mkdir '" + dir + "'");
            for (int f = 0; f < 100; ++f) {
                std::ofstream(dir + "/f" + std::to_string(f) + ".txt") << content << d << f;
            }
        }
        settle();
    }
    // Every run starts with no dirty pages from the one before, so neither
    // side pays for the other's write-back.
    static void settle() { run("sync"); }
    ~Fixture() { run("rm -rf '" + root + "'"); }
    static void run(const std::string& cmd) {
        if (system(cmd.c_str()) != 0) abort();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void copy_with_worker(const std::string& source, const std::string& target) {
    JobProgress progress;
    progress.byte_progress = true;
    auto out = job_worker_copy(CopyJob{{source}, target, false})(progress);
    if (!out.ok()) abort();
}

void delete_with_worker(const std::string& path) {
    JobProgress progress;
    if (!job_worker_delete(DeleteJob{{path}})(progress).ok()) abort();
}

std::string q(const std::string& path) { return "'" + path + "'"; }

void BM_BigFile_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, nullptr, [&] { copy_with_worker(f.big, f.root + "/big.copy"); },
        [&] { Fixture::run("rm -f " + q(f.root + "/big.copy")); });
}

void BM_BigFile_cp(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, nullptr, [&] { Fixture::run("cp " + q(f.big) + " " + q(f.root + "/big.copy")); },
        [&] { Fixture::run("rm -f " + q(f.root + "/big.copy")); });
}

void BM_SmallFiles_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, nullptr, [&] { copy_with_worker(f.small, f.root + "/small.copy"); },
        [&] { Fixture::run("rm -rf " + q(f.root + "/small.copy")); });
}

void BM_SmallFiles_cp_r(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, nullptr, [&] { Fixture::run("cp -r " + q(f.small) + " " + q(f.root + "/small.copy")); },
        [&] { Fixture::run("rm -rf " + q(f.root + "/small.copy")); });
}

void BM_Delete_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, [&] { Fixture::run("cp -r " + q(f.small) + " " + q(f.root + "/small.del")); },
        [&] { delete_with_worker(f.root + "/small.del"); }, nullptr);
}

void BM_Delete_rm_rf(benchmark::State& state) {
    auto& f = fixture();
    bench::timed_rounds(
        state, [&] { Fixture::run("cp -r " + q(f.small) + " " + q(f.root + "/small.del")); },
        [&] { Fixture::run("rm -rf " + q(f.root + "/small.del")); }, nullptr);
}

}  // namespace

BENCHMARK(BM_BigFile_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BigFile_cp)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_SmallFiles_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SmallFiles_cp_r)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Delete_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Delete_rm_rf)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
