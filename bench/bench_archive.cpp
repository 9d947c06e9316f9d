// Archives side by side with the archivers' own tools, in one run on the
// same disk and with the same cache state: listing a ZIP of 100,000 entries
// against `bsdtar -tf` (goal: at most 1.2×), and extracting a ZIP of 1 GiB
// of mixed files against `unzip -o` (goal: at most 1.2×). Our listing is
// measured cold: the listing cache is emptied before every round.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "infra/archive/archive_folders.hpp"
#include "infra/archive/archive_listing.hpp"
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
    std::string root, many_zip, mixed_zip;
    Fixture() {
        platform::use_utf8_text_locale();
        const char* tmp = getenv("TMPDIR");
        std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
        std::string tmpl = base + "/varnwick-bench-XXXXXX";
        root = mkdtemp(tmpl.data());
        many_zip = root + "/many.zip";
        mixed_zip = root + "/mixed.zip";
    }
    ~Fixture() { run("rm -rf " + q(root)); }

    // Each archive is made when a benchmark first needs it.
    const std::string& many() {
        if (!made_many) make_many();
        made_many = true;
        return many_zip;
    }
    const std::string& mixed() {
        if (!made_mixed) make_mixed();
        made_mixed = true;
        return mixed_zip;
    }

private:
    bool made_many = false, made_mixed = false;

    void make_many() {
        // 100,000 small files in 100 folders.
        run("mkdir -p " + q(root + "/many"));
        for (int d = 0; d < 100; ++d) {
            const std::string dir = root + "/many/folder" + std::to_string(d);
            run("mkdir " + q(dir));
            for (int f = 0; f < 1000; ++f) std::ofstream(dir + "/file" + std::to_string(f) + ".txt") << d << ' ' << f;
        }
        run("cd " + q(root + "/many") + " && zip -q -r ../many.zip . && cd .. && rm -rf many");
        run("sync");
    }
    void make_mixed() {
        // About 1 GiB: random data (stored), text (deflated) and 3,000 small files.
        const std::string mixed = root + "/mixed";
        run("mkdir -p " + q(mixed + "/small"));
        for (int i = 0; i < 12; ++i) {
            run("head -c 62914560 /dev/urandom > " + q(mixed + "/random" + std::to_string(i) + ".bin"));
        }
        std::mt19937 gen(7);
        for (int i = 0; i < 4; ++i) {
            std::ofstream text(mixed + "/log" + std::to_string(i) + ".txt");
            for (int line = 0; line < 1500000; ++line) text << "entry " << line << " value " << gen() % 100000 << '\n';
        }
        for (int i = 0; i < 3000; ++i) {
            std::ofstream(mixed + "/small/note" + std::to_string(i) + ".txt") << std::string(2000 + i, 'n');
        }
        run("cd " + q(mixed) + " && zip -q -r ../mixed.zip . && cd .. && rm -rf mixed");
        run("sync");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void rounds(benchmark::State& state, const std::function<void()>& work, const std::function<void()>& after) {
    for (auto _ : state) {
        state.PauseTiming();
        run("sync");
        state.ResumeTiming();
        work();
        state.PauseTiming();
        if (after) after();
        state.ResumeTiming();
    }
}

void BM_List100k_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    const std::string zip = f.many();
    rounds(
        state,
        [&] {
            archive_listing_cache_clear();
            auto root = archive_list_folder(zip, CancelFlag());
            if (!root || root->size() != 100) abort();
            benchmark::DoNotOptimize(root);
        },
        nullptr);
}

void BM_List100k_bsdtar(benchmark::State& state) {
    const std::string zip = fixture().many();
    rounds(
        state, [&] { run("bsdtar -tf " + q(zip) + " > /dev/null"); }, nullptr);
}

void BM_Extract1GiB_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    const std::string zip = f.mixed(), out = f.root + "/out";
    rounds(
        state,
        [&] {
            JobProgress progress;
            progress.byte_progress = true;
            if (!job_worker_extract(ExtractJob{zip, out, true})(progress).ok()) abort();
        },
        [&] { run("rm -rf " + q(out)); });
}

void BM_Extract1GiB_unzip(benchmark::State& state) {
    auto& f = fixture();
    const std::string zip = f.mixed(), out = f.root + "/out";
    rounds(
        state, [&] { run("unzip -q -o " + q(zip) + " -d " + q(out)); }, [&] { run("rm -rf " + q(out)); });
}

}  // namespace

BENCHMARK(BM_List100k_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_List100k_bsdtar)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Extract1GiB_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Extract1GiB_unzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
