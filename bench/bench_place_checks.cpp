// What asking "what is this place and what may be done here" costs where it
// is asked most: a pane frame whose rows are archives, disk images and
// folders (every visible row decides whether it takes dropped files), and the
// validation of a job of 10,000 items when it is queued (every path is looked
// at by every rule). Run the same program on two builds, alternately, to
// compare them.
#include "headless_ui.hpp"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <string>

#include "infra/fsops/local_fs_provider.hpp"
#include "infra/services/file_services.hpp"
#include "infra/services/job_validation.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kRows = 2'000;
constexpr std::size_t kJobItems = 10'000;

// Folders, editable and read-only archives, disk images and plain files in turn.
Panel mixed_tab(const std::string& location) {
    static const char* const kEndings[] = {"", ".zip", ".rar", ".d64", ".7z", ".txt", ".tar.gz", ".jpg"};
    Panel p = bench::tab_of_made_up_entries(location, kRows, [](std::size_t i) {
        const std::size_t k = i % std::size(kEndings);
        return bench::MadeUpEntry{"entry-" + std::to_string(i) + kEndings[k], k == 0};
    });
    p.cursor = p.visible.size() / 2;
    return p;
}

void BM_PaneFrameOfArchivesAndImages(benchmark::State& state) {
    bench::HeadlessUi ui;
    ImGui::GetIO().MousePos = ImVec2(400, 400);
    bench::TwoPaneFrame view(mixed_tab("/data/left"), mixed_tab("sftp://pi@host/data/right"));
    for (int i = 0; i < 4; ++i) view.draw();
    for (auto _ : state) view.draw();
}
BENCHMARK(BM_PaneFrameOfArchivesAndImages)->Unit(benchmark::kMillisecond);

std::vector<std::string> job_sources(const std::string& folder) {
    std::vector<std::string> out;
    out.reserve(kJobItems);
    for (std::size_t i = 0; i < kJobItems; ++i)
        out.push_back(folder + "/item-" + std::to_string(i) + (i % 5 == 0 ? ".zip" : ".txt"));
    return out;
}

// Validation as the interface thread runs it when the job is queued.
void validate(benchmark::State& state, const JobKind& job) {
    const auto files = std::make_shared<const LocalFsProvider>(installed_file_backends());
    const ArchiveChecks checks = job_archive_checks(files, SplitProbe::Known);
    for (auto _ : state) benchmark::DoNotOptimize(job_validate(job, checks));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kJobItems));
}

void BM_ValidateCopyOf10kLocalItems(benchmark::State& state) {
    validate(state, CopyJob{job_sources("/data/photos"), "/data/backup", false});
}
BENCHMARK(BM_ValidateCopyOf10kLocalItems)->Unit(benchmark::kMillisecond);

void BM_ValidateDownloadOf10kServerItems(benchmark::State& state) {
    validate(state, CopyJob{job_sources("sftp://pi@host/home/pi"), "/data/backup", false});
}
BENCHMARK(BM_ValidateDownloadOf10kServerItems)->Unit(benchmark::kMillisecond);

void BM_ValidateTrashOf10kLocalItems(benchmark::State& state) {
    validate(state, RecycleJob{job_sources("/data/photos")});
}
BENCHMARK(BM_ValidateTrashOf10kLocalItems)->Unit(benchmark::kMillisecond);

void BM_ValidateAddOf10kItemsToArchive(benchmark::State& state) {
    validate(state, AddToArchiveJob{job_sources("/data/photos"), "/data/out.zip", false});
}
BENCHMARK(BM_ValidateAddOf10kItemsToArchive)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace varnwick
