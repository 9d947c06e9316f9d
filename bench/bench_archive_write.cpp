// Packing side by side with the archivers' own tools, in one run on the same
// disk and cache state: a tree of mixed files (random data, text and 3,000
// small files; 1 GiB by default, VARNWICK_BENCH_PACK_MB to change) packed to
// ZIP against `zip -r -6` and to tar.gz against `tar czf` (goal for both: at
// most 1.3×).
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "infra/archive/archive_workers.hpp"
#include "platform/text_locale.hpp"

using namespace varnwick;

namespace {

std::string q(const std::string& path) { return "'" + path + "'"; }

void run(const std::string& cmd) {
    if (system(cmd.c_str()) != 0) abort();
}

class Fixture {
public:
    std::string root, tree;
    Fixture() {
        platform::use_utf8_text_locale();
        const char* tmp = getenv("TMPDIR");
        std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
        std::string tmpl = base + "/varnwick-bench-XXXXXX";
        root = mkdtemp(tmpl.data());
        tree = root + "/mixed";
        const char* mb_text = getenv("VARNWICK_BENCH_PACK_MB");
        const long mb = mb_text ? std::max(16L, atol(mb_text)) : 1024;
        // Three quarters random data, the rest text, plus small files.
        run("mkdir -p " + q(tree + "/small"));
        const long random_files = 12, random_mb = mb * 3 / 4 / random_files;
        for (long i = 0; i < random_files; ++i) {
            run("head -c " + std::to_string(random_mb << 20) + " /dev/urandom > " +
                q(tree + "/random" + std::to_string(i) + ".bin"));
        }
        std::mt19937 gen(7);
        const long text_lines = mb * 1024 * 1024 / 4 / 4 / 28;
        for (int i = 0; i < 4; ++i) {
            std::ofstream text(tree + "/log" + std::to_string(i) + ".txt");
            for (long line = 0; line < text_lines; ++line)
                text << "entry " << line << " value " << gen() % 100000 << '\n';
        }
        for (int i = 0; i < 3000; ++i) {
            std::ofstream(tree + "/small/note" + std::to_string(i) + ".txt") << std::string(2000 + i, 'n');
        }
        run("sync");
    }
    ~Fixture() { run("rm -rf " + q(root)); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void rounds(benchmark::State& state, const std::function<void()>& work, const std::string& output) {
    for (auto _ : state) {
        state.PauseTiming();
        run("rm -f " + q(output) + " && sync");
        state.ResumeTiming();
        work();
    }
    run("rm -f " + q(output));
}

void pack_with_varnwick(benchmark::State& state, ArchiveFormat format, const std::string& name) {
    auto& f = fixture();
    const std::string out = f.root + "/" + name;
    rounds(
        state,
        [&] {
            JobProgress progress;
            progress.byte_progress = true;
            if (!job_worker_pack(PackJob{{f.tree}, out, format})(progress).ok()) abort();
        },
        out);
}

void BM_PackZip_Varnwick(benchmark::State& state) { pack_with_varnwick(state, ArchiveFormat::Zip, "ours.zip"); }

void BM_PackZip_zip6(benchmark::State& state) {
    auto& f = fixture();
    const std::string out = f.root + "/theirs.zip";
    rounds(
        state, [&] { run("cd " + q(f.root) + " && zip -q -r -6 " + q(out) + " mixed"); }, out);
}

void BM_PackTarGz_Varnwick(benchmark::State& state) { pack_with_varnwick(state, ArchiveFormat::TarGz, "ours.tar.gz"); }

void BM_PackTarGz_tar(benchmark::State& state) {
    auto& f = fixture();
    const std::string out = f.root + "/theirs.tar.gz";
    rounds(
        state, [&] { run("cd " + q(f.root) + " && tar czf " + q(out) + " mixed"); }, out);
}

}  // namespace

BENCHMARK(BM_PackZip_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PackZip_zip6)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PackTarGz_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_PackTarGz_tar)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
