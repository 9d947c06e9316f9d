#pragma once
// What paired benches share beside the pairing itself: digests of their
// outputs, and the command line that picks cases and rounds.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scratch_folder.hpp"
#include "side_by_side.hpp"

namespace varnwick::bench {

// What a shell command prints; the run stops when it cannot be started.
inline std::string output_of(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) fail("cannot run: " + command);
    std::string out;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// One sha256 of a whole tree: every file's relative name and content hash,
// so a missing, extra, renamed or changed file changes it.
inline std::string tree_digest(const std::string& folder) {
    return output_of("cd " + q(folder) + " && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum | sha256sum");
}

inline std::string file_digest(const std::string& path) { return output_of("sha256sum < " + q(path)); }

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
