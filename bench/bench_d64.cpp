// Disk image speed: parsing a full 42-track directory (goal: under 1 ms per
// parse on one core), writing 100 small files in one call, listing a
// 144-entry image as a folder through the file services (goal: under 5 ms),
// and importing 100 files in one job, which must replace the image once.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/infra/d64/blank_image.hpp"
#include "../tests/infra/d64/d64_jobs.hpp"
#include "domain/language.hpp"
#include "infra/d64/reader.hpp"
#include "infra/d64/writer.hpp"
#include "infra/services/file_services.hpp"
#include "scratch_folder.hpp"

using namespace varnwick;

namespace {

// Names are the prefix plus the index, so no two collide within one call. Lengths cycle from size
// to size + 6 and the fill byte is the index: small_files(100, 500, "NEW ") runs from "NEW 0" with
// 500 bytes of 0 to "NEW 99" with 501 bytes of 99, as 99 % 7 is 1.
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
    // A block holds 254 data bytes, so 900 to 906 bytes take 4 of them (3 hold 762, 4 hold 1016),
    // and 18 directory sectors of 8 entries give the 144.
    auto r = d64_write_files(testing::blank_d64(42), small_files(144, 900, "FILE "), false);
    // A failed write becomes an empty vector here, not an error, so the benchmarks using this
    // image check for 144 entries after reading it.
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
        // The blank image is const and the result comes back separately, so each iteration adds
        // its 100 names to the same empty disk.
        auto r = d64_write_files(blank, sources, false);
        if (!r.ok() || r->added != 100) {
            state.SkipWithError("the files were not written");
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_Write100SmallFiles)->Unit(benchmark::kMicrosecond);

// The stream is a temporary, closed at the end of the statement, so the file is complete when this
// returns. It is rewritten in place, without a rename, which keeps the import benchmark's own
// resets out of its rename count.
void write_bytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void BM_ListFullImageAsFolder(benchmark::State& state) {
    bench::ScratchFolder folder;
    const std::string image = folder.root() + "/full.d64";
    write_bytes(image, full_directory_image());
    const FileServices services = fs_services_create(RepaintNotifier());
    for (auto _ : state) {
        auto listed = services.provider->list_folder(image, CancelFlag(), false);
        if (!listed.ok() || listed->size() != 144) {
            state.SkipWithError("the image did not list as a folder");
            break;
        }
        benchmark::DoNotOptimize(listed);
    }
}
BENCHMARK(BM_ListFullImageAsFolder)->Unit(benchmark::kMillisecond);

void BM_Import100FilesInOneJob(benchmark::State& state) {
    bench::ScratchFolder folder;
    const std::filesystem::path dir = folder.root();
    const std::filesystem::path image = dir / "disk.d64";
    std::vector<std::string> sources;
    for (const auto& f : small_files(100, 500, "file")) {
        const auto p = dir / (f.name + ".prg");
        write_bytes(p, f.data);
        sources.push_back(p.string());
    }
    const FileServices services = fs_services_create(RepaintNotifier());
    // Every rename onto the image is one replacement of it.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, dir.c_str(), IN_MOVED_TO);
    // Drains the watch's queue and returns how many renames put disk.d64 in place since the last
    // call. The descriptor is non-blocking, so read returns -1 once nothing is queued, and that
    // ends the loop.
    const auto replacements = [&] {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // The name is padded with null bytes up to len, and the string built from it stops
                // at the first one.
                if (event->len > 0 && std::string(event->name) == "disk.d64") ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    };
    for (auto _ : state) {
        state.PauseTiming();
        // Without a fresh blank image the second iteration would find the 100 names already there,
        // and the outcome could not be "added 100, replaced 0" again.
        write_bytes(image, testing::blank_d64());
        // Called only to discard events queued so far, so that the count after the job covers that
        // job alone.
        replacements();
        state.ResumeTiming();
        auto outcome = testing::run_job_to_end(services, ImportToDiskImageJob{sources, image.string(), false});
        if (!outcome.ok() || word(Language::English, *outcome) != "D64: added 100, replaced 0, skipped 0") {
            state.SkipWithError("the import failed");
            break;
        }
        state.PauseTiming();
        const int rewrites = replacements();
        state.ResumeTiming();
        // A job that renamed a new image into place for each file would count 100 here, and one
        // that wrote into the image directly would count 0.
        if (rewrites != 1) {
            state.SkipWithError("the image was not replaced exactly once");
            break;
        }
    }
    ::close(watch);
}
BENCHMARK(BM_Import100FilesInOneJob)->Unit(benchmark::kMillisecond);

}  // namespace
