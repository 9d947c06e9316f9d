// Archives side by side with the archivers' own tools, in one run on the
// same disk and with the same cache state: listing a ZIP of 100,000 entries
// against `bsdtar -tf` (goal: at most 1.2×), and extracting a ZIP of 1 GiB
// of mixed files against `unzip -o` (goal: at most 1.2×). Our listing is
// measured cold: the listing cache is emptied before every round.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "infra/archive/archive_folders.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/archive_workers.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::must;
using bench::q;

namespace {

class Fixture {
public:
    bench::ScratchFolder folder;
    const std::string root = folder.root(), many_zip = root + "/many.zip", mixed_zip = root + "/mixed.zip";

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
        must("mkdir -p " + q(root + "/many"));
        for (int d = 0; d < 100; ++d) {
            const std::string dir = root + "/many/folder" + std::to_string(d);
            must("mkdir " + q(dir));
            for (int f = 0; f < 1000; ++f) std::ofstream(dir + "/file" + std::to_string(f) + ".txt") << d << ' ' << f;
        }
        must("cd " + q(root + "/many") + " && zip -q -r ../many.zip . && cd .. && rm -rf many");
        must("sync");
    }
    void make_mixed() {
        // About 1 GiB: random data (stored), text (deflated) and 3,000 small files.
        const std::string mixed = root + "/mixed";
        bench::make_mixed_tree(mixed, 62914560, 1500000);
        must("cd " + q(mixed) + " && zip -q -r ../mixed.zip . && cd .. && rm -rf mixed");
        must("sync");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_List100k_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    const std::string zip = f.many();
    bench::timed_rounds(
        state, nullptr,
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
    bench::timed_rounds(
        state, nullptr, [&] { must("bsdtar -tf " + q(zip) + " > /dev/null"); }, nullptr);
}

void BM_Extract1GiB_Varnwick(benchmark::State& state) {
    auto& f = fixture();
    const std::string zip = f.mixed(), out = f.root + "/out";
    bench::timed_rounds(
        state, nullptr,
        [&] {
            JobProgress progress;
            progress.byte_progress = true;
            if (!job_worker_extract(ExtractJob{zip, out, true})(progress).ok()) abort();
        },
        [&] { must("rm -rf " + q(out)); });
}

void BM_Extract1GiB_unzip(benchmark::State& state) {
    auto& f = fixture();
    const std::string zip = f.mixed(), out = f.root + "/out";
    bench::timed_rounds(
        state, nullptr, [&] { must("unzip -q -o " + q(zip) + " -d " + q(out)); }, [&] { must("rm -rf " + q(out)); });
}

}  // namespace

BENCHMARK(BM_List100k_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_List100k_bsdtar)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_Extract1GiB_Varnwick)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Extract1GiB_unzip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
