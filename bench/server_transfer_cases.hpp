#pragma once
// What the paired server benches share: the trees they send (a big file and
// folders of many small files), digests of what arrived, the transfer copy
// as the F5 job runs it, and the command line that picks cases and rounds.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/queue.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "scratch_folder.hpp"
#include "side_by_side.hpp"

namespace varnwick::bench {

inline constexpr std::uint64_t kBigFile = 1024ull * 1024 * 1024;

// `files` files of 1,000 to 3,999 bytes spread over 10 subfolders, as a
// source tree or a photo folder would be: the cost is per file, not per byte.
inline void make_small_files(const std::string& folder, int files) {
    for (int i = 0; i < files; ++i) {
        const std::string sub = folder + "/part-" + std::to_string(i % 10);
        if (i < 10) std::filesystem::create_directories(sub);
        testing::write_random_file(sub + "/file-" + std::to_string(i) + ".bin", 1000 + static_cast<std::size_t>(i) % 3000,
                                   static_cast<unsigned>(i));
    }
}

inline void make_big_file(const std::string& path) {
    must("head -c " + std::to_string(kBigFile) + " /dev/urandom > " + q(path));
}

// One sha256 of a whole tree: every file's relative name and content hash,
// so a missing, extra, renamed or changed file changes it.
inline std::string tree_digest(const std::string& folder) {
    return testing::run_output({"sh", "-c",
                                "cd " + q(folder) +
                                    " && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum | sha256sum"});
}

inline std::string file_digest(const std::string& path) { return testing::sha256sum(path); }

// The copy job as the queue runs it; stops the run on failure.
inline void transfer(const std::vector<std::string>& sources, const std::string& destination) {
    JobProgress progress;
    progress.byte_progress = true;
    auto done = xfer_copy(sources, destination, false, progress);
    if (!done) fail(done.error().text);
}

inline void remove_all(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// `--rounds N` (timed pairs after the warm-up) and `--only TEXT` (the cases
// whose name holds it).
struct BenchArgs {
    int rounds = 3;
    std::string only;
    BenchArgs(int argc, char** argv) {
        const std::vector<std::string> args(argv + 1, argv + argc);
        for (std::size_t i = 0; i + 1 < args.size(); i += 2) {
            if (args[i] == "--rounds") rounds = std::max(1, std::atoi(args[i + 1].c_str()));
            if (args[i] == "--only") only = args[i + 1];
        }
    }
    bool wants(const std::string& name) const { return only.empty() || name.find(only) != std::string::npos; }
};

// Runs the chosen cases; the exit code says whether every goal was met.
inline int run_cases(const std::vector<PairedCase>& cases, const BenchArgs& args) {
    bool all_met = true;
    for (const PairedCase& c : cases) {
        if (args.wants(c.name)) all_met = run_paired(c, args.rounds) && all_met;
    }
    std::printf("%s\n", all_met ? "all goals met" : "some goals MISSED");
    return all_met ? 0 : 3;
}

}  // namespace varnwick::bench
