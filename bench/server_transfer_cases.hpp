#pragma once
// What the paired server benches share: the trees they send (a big file and
// folders of many small files) and the transfer copy as the F5 job runs it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/language.hpp"
#include "core/queue.hpp"
#include "infra/ftp/ftp_peers.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "paired_cases.hpp"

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

// The copy job as the queue runs it; stops the run on failure.
inline void transfer(const std::vector<std::string>& sources, const std::string& destination) {
    JobProgress progress;
    progress.byte_progress = true;
    auto done = xfer_copy(sources, destination, false, progress);
    if (!done) fail(word(Language::English, done.error().message));
}

inline void remove_all(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

}  // namespace varnwick::bench
