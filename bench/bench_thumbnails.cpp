// The thumbnail grid's loads of 1,000 photos of 24 megapixels (6000 × 4000),
// side by side with `vipsthumbnail -s 160` making 160-pixel thumbnails of
// the same files in one run. Ours go through the program's own cache and
// its "file-thumbnail" worker, one load at a time as the grid asks for them.
// Goal: ours within 1.5 times vipsthumbnail's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "app/thumbnails/thumbnail_cache.hpp"
#include "app/thumbnails/thumbnail_worker.hpp"
#include "scratch_folder.hpp"

namespace varnwick {
namespace {

constexpr int kPhotos = 1000;

// Two photo-like pictures (a gradient under noise, so they compress like
// photos), each under half of the names as hard links: the files are read
// from the page cache by both sides alike.
const std::vector<std::string>& photos() {
    static const bench::ScratchFolder folder;
    static const std::vector<std::string> paths = [] {
        const std::string& root = folder.root();
        const char* grounds[] = {"'#203060'-'#E0C080'", "'#604020'-'#80C0E0'"};
        for (int k = 0; k < 2; ++k) {
            bench::must(std::string("convert -size 6000x4000 gradient:") + grounds[k] +
                        " -attenuate 0.4 +noise Gaussian -quality 90 " +
                        bench::q(root + "/source" + std::to_string(k) + ".jpg"));
        }
        std::filesystem::create_directory(root + "/photos");
        std::filesystem::create_directory(root + "/out");
        std::vector<std::string> out;
        for (int i = 0; i < kPhotos; ++i) {
            const std::string path = root + "/photos/photo" + std::to_string(i) + ".jpg";
            std::filesystem::create_hard_link(root + "/source" + std::to_string(i % 2) + ".jpg", path);
            out.push_back(path);
        }
        return out;
    }();
    return paths;
}

std::string out_folder() {
    return std::filesystem::path(photos().front()).parent_path().parent_path().string() + "/out";
}

void BM_Ours_GridLoads(benchmark::State& state) {
    const auto& paths = photos();
    for (auto _ : state) {
        std::mutex mutex;
        std::condition_variable woken;
        int wakes = 0;
        RepaintNotifier repaint;
        repaint.attach([&] {
            std::lock_guard lock(mutex);
            ++wakes;
            woken.notify_one();
        });
        ThumbnailCache cache(thumbnail_thread_starter(repaint));
        for (std::size_t i = 0; i < paths.size(); ++i) {
            const ThumbnailKey key{paths[i], i, FileTime{1}};
            // A frame per wake, as the window does: collect, then ask again.
            while (cache.lookup(key) == nullptr) {
                if (!cache.loading()) {
                    state.SkipWithError("a photo gave no thumbnail");
                    return;
                }
                std::unique_lock lock(mutex);
                woken.wait_for(lock, std::chrono::milliseconds(50), [&] { return wakes > 0; });
                wakes = 0;
            }
        }
        repaint.unhook();
    }
    state.counters["photos"] = static_cast<double>(paths.size());
}

void BM_Vipsthumbnail(benchmark::State& state) {
    std::string command = "vipsthumbnail -s 160 -o " + bench::q(out_folder() + "/%s.jpg");
    for (const std::string& p : photos()) command += " " + bench::q(p);
    for (auto _ : state) {
        if (!bench::shell(command)) {
            state.SkipWithError("vipsthumbnail failed (package libvips-tools)");
            return;
        }
    }
    state.counters["photos"] = static_cast<double>(photos().size());
}

BENCHMARK(BM_Ours_GridLoads)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Vipsthumbnail)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace varnwick
