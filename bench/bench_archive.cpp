// Archives paired with the archivers' own tools, on the same disk and with
// the same cache state, alternating which goes first, a sync before each
// run: listing a ZIP of 100,000 entries against `bsdtar -tf` (goal 1.2×);
// extracting a ZIP of 1 GiB of mixed files against `unzip -o` (goal 1.2×);
// extracting a ZIP and a 7z of a 248 MB mixed tree (random data, text logs
// and 3,000 small files; --mb to change it) against `bsdtar -xf` and `7z x`
// (goal 1.0×). Our listing is measured cold: the listing cache is emptied
// before every round. Every round checks the outputs: both listings count
// every entry, and both extracted trees hash (sha256sum) as the packed tree
// did. CPU seconds are printed beside the wall time.
//
//   bench_archive [--rounds N] [--only TEXT] [--mb N]
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "cpu_seconds.hpp"
#include "infra/archive/archive_folders.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/archive_workers.hpp"
#include "paired_cases.hpp"

using namespace varnwick;
using bench::must;
using bench::q;

namespace {

constexpr int kFolders = 100, kFilesPerFolder = 1000;

struct Fixture {
    bench::ScratchFolder folder;
    const std::string root = folder.root(), ours = root + "/ours", theirs = root + "/theirs";
};

// 100,000 small files in 100 folders.
std::string make_many(const Fixture& f) {
    const std::string zip = f.root + "/many.zip";
    must("mkdir -p " + q(f.root + "/many"));
    for (int d = 0; d < kFolders; ++d) {
        const std::string dir = f.root + "/many/folder" + std::to_string(d);
        must("mkdir " + q(dir));
        for (int i = 0; i < kFilesPerFolder; ++i) std::ofstream(dir + "/file" + std::to_string(i) + ".txt") << d << ' ' << i;
    }
    must("cd " + q(f.root + "/many") + " && zip -q -r ../many.zip . && cd .. && rm -rf many");
    return zip;
}

bench::PairedCase listing(const Fixture& f, const std::string& zip) {
    auto listed = std::make_shared<std::size_t>(0);
    const std::string out = f.theirs + ".list";
    return {.name = "ZIP list 100000 entries",
            .goal = 1.2,
            .prepare = nullptr,
            .ours =
                [zip, listed] {
                    archive_listing_cache_clear();
                    auto top = archive_list_folder(zip, CancelFlag());
                    if (!top) bench::fail(word(Language::English, top.error().message));
                    *listed = top->size();
                },
            .theirs = [zip, out] { must("bsdtar -tf " + q(zip) + " > " + q(out)); },
            .check =
                [zip, out, listed](int) {
                    // The folders' entries and the files' entries.
                    const std::string lines = std::to_string(kFolders + kFolders * kFilesPerFolder) + "\n";
                    return *listed == static_cast<std::size_t>(kFolders) &&
                           bench::output_of("wc -l < " + q(out)) == lines;
                },
            .cleanup = nullptr};
}

bench::PairedCase extraction(const Fixture& f, const std::string& zip, const std::string& digest) {
    return {.name = "ZIP extract 1 GiB",
            .goal = 1.2,
            .prepare = [&f] { must("rm -rf " + q(f.ours) + " " + q(f.theirs)); },
            .ours =
                [&f, zip] {
                    JobProgress progress;
                    progress.byte_progress = true;
                    if (auto done = job_worker_extract(ExtractJob{zip, f.ours, true})(progress); !done) {
                        bench::fail(word(Language::English, done.error().message));
                    }
                },
            .theirs = [&f, zip] { must("unzip -q -o " + q(zip) + " -d " + q(f.theirs)); },
            .check =
                [&f, digest](int) {
                    return bench::tree_digest(f.ours) == digest && bench::tree_digest(f.theirs) == digest;
                },
            .cleanup = nullptr};
}

// Extraction by the job against a tool that unpacks into the current folder.
bench::PairedCase extraction_vs(const Fixture& f, const std::string& name, const std::string& archive,
                                const std::string& tool, const std::string& digest) {
    return {.name = name,
            .goal = 1.0,
            .prepare = [&f] { must("rm -rf " + q(f.ours) + " " + q(f.theirs) + " && mkdir -p " + q(f.theirs)); },
            .ours =
                [&f, archive] {
                    JobProgress progress;
                    progress.byte_progress = true;
                    if (auto done = job_worker_extract(ExtractJob{archive, f.ours, true})(progress); !done) {
                        bench::fail(word(Language::English, done.error().message));
                    }
                },
            .theirs = [&f, archive, tool] { must("cd " + q(f.theirs) + " && " + tool + " " + q(archive)); },
            .check =
                [&f, digest](int) {
                    return bench::tree_digest(f.ours) == digest && bench::tree_digest(f.theirs) == digest;
                },
            .cleanup = nullptr};
}

long megabytes_asked(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--mb") return std::max(16L, std::atol(argv[i + 1]));
    }
    return 248;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::BenchArgs args(argc, argv);
    Fixture f;
    std::vector<bench::PairedCase> cases;
    if (args.wants("ZIP list 100000 entries")) cases.push_back(listing(f, make_many(f)));
    if (args.wants("ZIP extract 1 GiB")) {
        // About 1 GiB: random data (stored), text (deflated) and 3,000 small files.
        const std::string mixed = f.root + "/mixed", zip = f.root + "/mixed.zip";
        bench::make_mixed_tree(mixed, 62914560, 1500000);
        const std::string digest = bench::tree_digest(mixed);
        must("cd " + q(mixed) + " && zip -q -r ../mixed.zip . && cd .. && rm -rf mixed");
        cases.push_back(extraction(f, zip, digest));
    }
    const std::string mixed_zip = "ZIP extract mixed vs bsdtar -x", mixed_7z = "7z extract mixed vs 7z x";
    if (args.wants(mixed_zip) || args.wants(mixed_7z)) {
        // Three quarters random data, a quarter text logs, and 3,000 small files.
        const long mb = megabytes_asked(argc, argv);
        const std::string mixed = f.root + "/mixed248";
        bench::make_mixed_tree(mixed, (mb << 20) * 3 / 4 / 12, (mb << 20) / 4 / 4 / 25);
        const std::string digest = bench::tree_digest(mixed);
        must("du -sh " + q(mixed));
        if (args.wants(mixed_zip)) {
            must("cd " + q(mixed) + " && zip -q -r ../mixed248.zip .");
            cases.push_back(extraction_vs(f, mixed_zip, f.root + "/mixed248.zip", "bsdtar -xf", digest));
        }
        if (args.wants(mixed_7z)) {
            must("cd " + q(mixed) + " && 7z a -bd -bso0 -mx6 ../mixed248.7z .");
            cases.push_back(extraction_vs(f, mixed_7z, f.root + "/mixed248.7z", "7z x -bd -bso0 -y", digest));
        }
        must("rm -rf " + q(mixed));
    }
    bool all_met = true;
    for (const bench::PairedCase& c : cases) all_met = bench::run_paired_with_cpu(c, args.rounds) && all_met;
    std::printf("%s\n", all_met ? "all goals met" : "some goals MISSED");
    return all_met ? 0 : 3;
}
