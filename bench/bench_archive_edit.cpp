// Edits of existing archives side by side with `cp` of the same archive: an
// edit rewrites the whole archive, so it should cost about one read and one
// write of it. Cases: adding one file to a ZIP of 70,000 entries (goal: at
// most 1.5× cp) and renaming one member of a 7z archive of random and text
// data (24 MB by default, --mb 240 for the size the slow edit was measured
// at; no goal: the packed data is copied as stored, but every entry is still
// decoded once to check its CRC, so the figure is shown for what it is). Each round restores the archive from a
// pristine copy (untimed) before the edit; pairs alternate which side runs
// first after a warm-up pair that is not counted. Every edited archive is
// tested by its archiver (`unzip -t`, `7z t`) and must list the change.
// An edit flushes the new archive to the disk before it takes the old one's
// place, and `cp` does not: each case runs twice, against `cp` alone and
// against `cp` followed by `sync` of the copy and its folder (the same
// bytes made as durable), and both ratios are shown.
//
//   bench_archive_edit [--rounds N] [--entries N] [--mb N] [--only zip|7z]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "cpu_seconds.hpp"
#include "infra/archive/archive_workers.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

using namespace varnwick;
using bench::must;
using bench::q;
using bench::shell;

namespace {

bool edit_job(JobKind kind) {
    JobProgress progress;
    auto out = job_worker_archive_edit(std::move(kind))(progress);
    if (!out.ok()) std::fprintf(stderr, "edit failed: %s\n", word(Language::English, out.error().message).c_str());
    return out.ok();
}

// The case against `cp`, then against `cp` and `sync` of the copy.
bool run_both(bench::PairedCase c, const std::string& pristine, const std::string& copy, int rounds) {
    const bool plain = bench::run_paired_with_cpu(c, rounds);
    c.name += " (cp+sync)";
    c.theirs = [&] { const std::string folder = copy.substr(0, copy.rfind('/'));
        must("cp " + q(pristine) + " " + q(copy) + " && sync " + q(copy) + " " + q(folder)); };
    const bool durable = bench::run_paired_with_cpu(c, rounds);
    return plain && durable;
}

bool add_to_zip(const bench::ScratchFolder& scratch, long entries, int rounds) {
    const std::string root = scratch.root();
    const std::string pristine = root + "/pristine.zip", work = root + "/work.zip", copy = root + "/copy.zip";
    must("cd " + q(root) +
         " && python3 -c 'import sys, zipfile\n"
         "with zipfile.ZipFile(sys.argv[1], \"w\", zipfile.ZIP_DEFLATED) as z:\n"
         "    for i in range(int(sys.argv[2])):\n"
         "        z.writestr(\"d%d/file %d.txt\" % (i // 1000, i), \"line of file %d\\n\" % i * (1 + i % 40))\n' " +
         q(pristine) + " " + std::to_string(entries));
    must("printf 'added\\n' > " + q(root + "/added.txt"));
    must("ls -l " + q(pristine) + " && sync");
    bench::PairedCase c;
    c.name = "add 1 file to ZIP";
    c.goal = 1.5;
    c.prepare = [&] { must("cp " + q(pristine) + " " + q(work) + " && rm -f " + q(copy)); };
    c.ours = [&] {
        if (!edit_job(AddToArchiveJob{{root + "/added.txt"}, work + "/d3", false})) std::exit(3);
    };
    c.theirs = [&] { must("cp " + q(pristine) + " " + q(copy)); };
    c.check = [&](int) {
        return shell("unzip -tq " + q(work) + " > /dev/null") &&
               shell("unzip -l " + q(work) + " | grep -q 'd3/added.txt$'");
    };
    return run_both(c, pristine, copy, rounds);
}

bool rename_in_7z(const bench::ScratchFolder& scratch, long mb, int rounds) {
    const std::string root = scratch.root();
    const std::string pristine = root + "/pristine.7z", work = root + "/work.7z", copy = root + "/copy.7z";
    const long random_bytes = (mb * 3 / 4 / 12) << 20;
    const long log_lines = (mb << 20) / 4 / 4 / 28;
    bench::make_mixed_tree(root + "/mixed", random_bytes, log_lines);
    must("cd " + q(root) + " && 7z a -bd -bso0 " + q(pristine) + " mixed && ls -l " + q(pristine) + " && sync");
    std::string member;
    {
        FILE* p = popen(("7z l -ba -slt " + q(pristine) + " | sed -n 's/^Path = //p' | tail -1").c_str(), "r");
        char line[4096] = {};
        if (!p || !fgets(line, sizeof line, p)) bench::fail("cannot list the 7z archive");
        pclose(p);
        member = line;
        while (!member.empty() && member.back() == '\n') member.pop_back();
    }
    bench::PairedCase c;
    c.name = "rename in 7z";
    c.goal = 1e9;  // shown, not judged
    c.prepare = [&] { must("cp " + q(pristine) + " " + q(work) + " && rm -f " + q(copy)); };
    c.ours = [&] {
        if (!edit_job(RenameInArchiveJob{work, work + "/" + member, "renamed.bin"})) std::exit(3);
    };
    c.theirs = [&] { must("cp " + q(pristine) + " " + q(copy)); };
    c.check = [&](int) {
        return shell("7z t -bd " + q(work) + " > /dev/null") &&
               shell("7z l -ba " + q(work) + " | grep -q 'renamed.bin$'");
    };
    return run_both(c, pristine, copy, rounds);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    int rounds = 3;
    long entries = 70000, mb = 24;
    std::string only;
    for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
        if (args[i] == "--entries") entries = std::max(1L, std::atol(args[i + 1].c_str()));
        if (args[i] == "--mb") mb = std::max(8L, std::atol(args[i + 1].c_str()));
        if (args[i] == "--only") only = args[i + 1];
    }
    bench::ScratchFolder scratch;
    bool all = true;
    if (only.empty() || only == "zip") all = add_to_zip(scratch, entries, rounds) && all;
    if (only.empty() || only == "7z") all = rename_in_7z(scratch, mb, rounds) && all;
    std::printf("%s\n", all ? "all goals met" : "some goals MISSED");
    return all ? 0 : 1;
}
