// Sorting a large folder listing by each column: the comparison must neither
// allocate nor fold case, so a full sort by name stays well under 50 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "domain/file_entry.hpp"

using namespace varnwick;

namespace {

const std::vector<FileEntry>& listing() {
    static const std::vector<FileEntry> entries = [] {
        std::mt19937_64 rng(42);
        const char* stems[] = {"IMG_", "Report ", "фото_", "Data-", "notes", "Проект ", "backup_", "a"};
        const char* exts[] = {".jpg", ".txt", ".pdf", ".tar.gz", "", ".rs", ".mp4", ".Docx", ".json", ".zip"};
        std::vector<FileEntry> out;
        out.reserve(100'000);
        for (int i = 0; i < 100'000; ++i) {
            std::string name = std::string(stems[rng() % std::size(stems)]) + std::to_string(rng() % 1'000'000) +
                               exts[rng() % std::size(exts)];
            EntryInfo info;
            info.is_dir = rng() % 10 == 0;
            info.size = rng() % (1ull << 32);
            info.attributes = (rng() % 3 == 0) ? "RA" : "A";
            if (rng() % 20 != 0) info.modified = static_cast<FileTime>(rng() % (1ull << 56));
            info.created = static_cast<FileTime>(rng() % (1ull << 56));
            info.accessed = static_cast<FileTime>(rng() % 1000);  // many ties
            std::string os_name = "/data/" + name;
            out.push_back(entry_from_info(name, name, std::move(os_name), std::move(info)));
        }
        return out;
    }();
    return entries;
}

void BM_SortEntries(benchmark::State& state) {
    const auto key = static_cast<SortKey>(state.range(0));
    const bool ascending = state.range(1) != 0;
    const auto& source = listing();
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<FileEntry> entries = source;
        state.ResumeTiming();
        sort_entries(entries, key, ascending);
        benchmark::DoNotOptimize(entries.data());
        state.PauseTiming();
        entries.clear();
        entries.shrink_to_fit();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}

}  // namespace

BENCHMARK(BM_SortEntries)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7}, {1, 0}})
    ->ArgNames({"key", "ascending"})
    ->Unit(benchmark::kMillisecond);
