// Listing a folder of 100,000 files on tmpfs, side by side with
// `find DIR -maxdepth 1 -printf '%s %T@\n'` on the same folder, and listing
// plus sorting it into a panel. The goal: the provider's listing within 1.5x
// of find; the panel's first frame never waits longer than its bounded wait.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/folder_listing.hpp"
#include "core/panel.hpp"
#include "infra/file_services.hpp"
#include "infra/local_fs_provider.hpp"
#include "platform/local_fs.hpp"

namespace {

using namespace varnwick;

constexpr int kFiles = 100'000;

// One folder for the whole run, on tmpfs when the machine has one.
class BigFolder {
public:
    static const std::string& path() {
        static BigFolder folder;
        return folder.path_;
    }

private:
    BigFolder() {
        std::string base =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/varnwick-bench-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        path_ = tmpl;
        static const char* kExt[] = {".txt", ".jpg", ".c", ".zip", ".mp3", ""};
        for (int i = 0; i < kFiles; ++i) {
            std::string name = path_ + "/file" + std::to_string(i * 7919 % kFiles) + kExt[i % 6];
            int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) std::abort();
            if (i % 3 == 0 && ::write(fd, "data", 4) != 4) std::abort();
            ::close(fd);
        }
    }
    ~BigFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string path_;
};

void BM_FindMaxdepthPrintf(benchmark::State& state) {
    const std::string& dir = BigFolder::path();
    std::string cmd = "find '" + dir + "' -maxdepth 1 -printf '%s %T@\\n' > /dev/null";
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_FindMaxdepthPrintf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlatformListDir(benchmark::State& state) {
    const std::string& dir = BigFolder::path();
    for (auto _ : state) {
        auto listed = platform::list_dir(dir);
        if (!listed || listed->size() != kFiles) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(listed);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PlatformListDir)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProviderListFolder(benchmark::State& state) {
    const std::string& dir = BigFolder::path();
    LocalFsProvider provider;
    for (auto _ : state) {
        auto listed = provider.list_folder(dir, CancelFlag(), false);
        if (!listed || listed->size() != kFiles) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(listed);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ProviderListFolder)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two side by side in each iteration, so that load on the machine hits
// both alike; the counter "ratio" is provider time / find time (goal <= 1.5).
void BM_ProviderAgainstFind(benchmark::State& state) {
    const std::string& dir = BigFolder::path();
    std::string cmd = "find '" + dir + "' -maxdepth 1 -printf '%s %T@\\n' > /dev/null";
    LocalFsProvider provider;
    double find_s = 0;
    double provider_s = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("find failed");
        auto t1 = std::chrono::steady_clock::now();
        auto listed = provider.list_folder(dir, CancelFlag(), false);
        auto t2 = std::chrono::steady_clock::now();
        if (!listed || listed->size() != kFiles) state.SkipWithError("listing failed");
        find_s += std::chrono::duration<double>(t1 - t0).count();
        provider_s += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = find_s > 0 ? provider_s / find_s : 0;
}
BENCHMARK(BM_ProviderAgainstFind)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// What the listing thread does for a panel: list, drop hidden, count, sort.
void BM_ReadLocationSorted(benchmark::State& state) {
    const std::string& dir = BigFolder::path();
    LocalFsProvider provider;
    ListingRequest req;
    req.kind = ListingRequest::Folder{dir};
    req.sort_key = static_cast<SortKey>(state.range(0));
    for (auto _ : state) {
        ListingResult r = read_location(provider, req, CancelFlag());
        if (r.error) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_ReadLocationSorted)
    ->Arg(static_cast<int>(SortKey::Name))
    ->Arg(static_cast<int>(SortKey::Size))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A panel opening the folder until its entries are in, and how long the
// interface thread itself was held: the counter "ui_wait_ms" is the longest
// single call (panel_new's bounded wait, then each poll).
void BM_PanelOpenAndTakeIn(benchmark::State& state) {
    const std::string& dir = BigFolder::path();
    FileServices services = fs_services_create(RepaintNotifier());
    services.watch_starter = nullptr;
    double open_ms = 0;
    double take_in_ms = 0;
    auto ms_since = [](std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
    };
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        Panel p = panel_new(dir, false, services);
        open_ms = std::max(open_ms, ms_since(t0));
        while (p.listing) {
            auto t1 = std::chrono::steady_clock::now();
            panel_poll(p, false);
            take_in_ms = std::max(take_in_ms, ms_since(t1));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (p.file_count != static_cast<std::uint64_t>(kFiles)) state.SkipWithError("panel listing failed");
        state.PauseTiming();
        { Panel gone = std::move(p); }
        state.ResumeTiming();
    }
    // open: the bounded wait of the first frame; take_in: the frame that
    // takes the finished listing in (no waiting, only filtering 100,000 rows).
    state.counters["open_ms"] = open_ms;
    state.counters["take_in_ms"] = take_in_ms;
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_PanelOpenAndTakeIn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
