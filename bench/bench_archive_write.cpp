// Packing side by side with the archivers' own tools, on the same disk and
// cache state: a tree of mixed files (three quarters random data, text logs
// and 3,000 small files; 1 GiB unless --mb says otherwise) packed by the pack
// job to ZIP against `zip -r -6`, to tar.gz against `tar czf` (goal for
// both: at most 1.3×) and to 7z against `7z a -mx6` at the same level (goal:
// at most 1.2×; both use every core). Pairs alternate which side runs first after a warm-up
// pair that is not counted. Every round's outputs pass `unzip -t` or
// `gzip -t` or `7z t`; after the warm-up both are also extracted and compared with the
// tree by `diff -r`. The pack job ends with an fsync of the archive, as the
// program does; the tools do not. Read the ratios as a paired comparison:
// other work on the machine moves the absolute times.
//
//   bench_archive_write [--rounds N] [--mb N] [--only zip|targz|7z]
//   bench_archive_write --once zip|targz|7z SOURCE TARGET   one pack job (for perf)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "infra/archive/archive_workers.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::must;
using bench::q;
using bench::shell;

namespace {

bool pack_job(const std::string& source, const std::string& target, ArchiveFormat format) {
    JobProgress progress;
    progress.byte_progress = true;
    auto out = job_worker_pack(PackJob{{source}, target, format})(progress);
    if (!out.ok()) std::fprintf(stderr, "pack failed: %s\n", word(Language::English, out.error().message).c_str());
    return out.ok();
}

struct Format {
    const char* name;
    ArchiveFormat format;
    const char* extension;
    const char* theirs;   // packs "mixed" in the current folder into $OUT
    const char* test;     // checks $OUT
    const char* extract;  // unpacks $OUT into the current folder
    double goal;
};

const Format kFormats[] = {
    {"zip", ArchiveFormat::Zip, ".zip", "zip -q -r -6 \"$OUT\" mixed", "unzip -tq \"$OUT\" > /dev/null",
     "unzip -q \"$OUT\"", 1.3},
    {"targz", ArchiveFormat::TarGz, ".tar.gz", "tar czf \"$OUT\" mixed", "gzip -t \"$OUT\"", "tar xzf \"$OUT\"", 1.3},
    {"7z", ArchiveFormat::SevenZip, ".7z", "7z a -bd -bso0 -mx6 \"$OUT\" mixed", "7z t -bd -bso0 \"$OUT\"",
     "7z x -bd -bso0 \"$OUT\"", 1.2},
};

// Runs a shell line in `folder` with OUT set to `output`.
bool in_folder(const std::string& folder, const std::string& output, const std::string& line) {
    return shell("cd " + q(folder) + " && OUT=" + q(output) + " && " + line);
}

bool same_tree_after_extracting(const std::string& root, const Format& f, const std::string& archive) {
    const std::string out = root + "/extracted";
    must("rm -rf " + q(out) + " && mkdir " + q(out));
    const bool same =
        in_folder(out, archive, f.extract) && shell("diff -r -q " + q(root + "/mixed") + " " + q(out + "/mixed"));
    must("rm -rf " + q(out));
    return same;
}

bool compare(const bench::ScratchFolder& scratch, const Format& f, int rounds) {
    const std::string& root = scratch.root();
    const std::string ours = root + "/ours" + f.extension, theirs = root + "/theirs" + f.extension;
    bench::PairedCase c;
    c.name = std::string("pack to ") + f.name;
    c.goal = f.goal;
    c.ours = [&] {
        if (!pack_job(root + "/mixed", ours, f.format)) std::exit(3);
    };
    c.theirs = [&] {
        if (!in_folder(root, theirs, f.theirs)) std::exit(3);
    };
    c.check = [&](int round) {
        if (!in_folder(root, ours, f.test) || !in_folder(root, theirs, f.test)) return false;
        return round != 0 || (same_tree_after_extracting(root, f, ours) && same_tree_after_extracting(root, f, theirs));
    };
    c.cleanup = [&] { must("rm -f " + q(ours) + " " + q(theirs)); };
    return bench::run_paired(c, rounds);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "--once") {
        for (const Format& f : kFormats)
            if (args[1] == f.name) return pack_job(args[2], args[3], f.format) ? 0 : 1;
        return 2;
    }
    int rounds = 3;
    long mb = 1024;
    std::string only;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--mb") mb = std::max(16L, std::atol(args[i + 1].c_str()));
        if (args[i] == "--only") only = args[i + 1];
    }
    bench::ScratchFolder scratch;
    const long random_bytes = (mb * 3 / 4 / 12) << 20;
    const long log_lines = (mb << 20) / 4 / 4 / 28;  // a quarter of the size, lines of about 28 bytes
    bench::make_mixed_tree(scratch.root() + "/mixed", random_bytes, log_lines);
    must("du -sh " + q(scratch.root() + "/mixed") + " && sync");
    bool all = true;
    for (const Format& f : kFormats)
        if (only.empty() || only == f.name) all = compare(scratch, f, rounds) && all;
    return all ? 0 : 1;
}
