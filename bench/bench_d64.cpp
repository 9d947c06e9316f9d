// Disk image speed: parsing a full 42-track directory (goal: under 1 ms per
// parse on one core) and writing 100 small files in one call.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/infra/d64/blank_image.hpp"
#include "infra/d64/reader.hpp"
#include "infra/d64/writer.hpp"

using namespace varnwick;

namespace {

std::vector<D64WriteSource> small_files(unsigned count, std::size_t size, const char* prefix) {
    std::vector<D64WriteSource> out;
    for (unsigned i = 0; i < count; ++i) {
        out.push_back({prefix + std::to_string(i), std::vector<std::uint8_t>(size + i % 7, std::uint8_t(i)),
                       std::uint8_t(i % 2)});
    }
    return out;
}

// 42 tracks, all 18 directory sectors used: 144 entries of 4 blocks each.
std::vector<std::uint8_t> full_directory_image() {
    auto r = d64_write_files(testing::blank_d64(42), small_files(144, 900, "FILE "), false);
    return r.ok() ? std::move(r->image) : std::vector<std::uint8_t>{};
}

void BM_ParseFullDirectory(benchmark::State& state) {
    const auto image = full_directory_image();
    for (auto _ : state) {
        auto parsed = d64_parse(image);
        if (!parsed.ok() || parsed->entries.size() != 144) {
            state.SkipWithError("the image did not parse");
            break;
        }
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseFullDirectory)->Unit(benchmark::kMicrosecond);

void BM_Write100SmallFiles(benchmark::State& state) {
    const auto blank = testing::blank_d64();
    const auto sources = small_files(100, 500, "NEW ");
    for (auto _ : state) {
        auto r = d64_write_files(blank, sources, false);
        if (!r.ok() || r->added != 100) {
            state.SkipWithError("the files were not written");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Write100SmallFiles)->Unit(benchmark::kMicrosecond);

}  // namespace
