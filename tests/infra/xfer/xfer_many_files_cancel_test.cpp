// A Cancel in the middle of a folder of 20,000 small files, to and from FTP
// and SMB: the job ends within a second of it, says "Cancelled", and every
// file under a real name on the target is whole, with no temporary file of
// ours left beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "infra/ftp/ftp_peers.hpp"
#include "infra/xfer/xfer_copy.hpp"
#include "job_clock_hook.hpp"
#include "xfer_places.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using test::Place;
using test::PlaceKind;
using test::Places;

constexpr int kFiles = 20'000;

std::string content_of(int i) { return test::bytes_of(200 + static_cast<std::size_t>(i % 1800), i); }

// Written straight to disk: through the program it would take longer than
// the rest of the test.
void write_folder(const std::string& folder) {
    fs::create_directories(folder);
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream(folder + "/file-" + std::to_string(i) + ".bin", std::ios::binary) << content_of(i);
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the cancelled copy left in `folder`: files whole under their names,
// nothing else.
void expect_only_whole_files(const std::string& folder) {
    if (!fs::exists(folder)) return;
    int whole = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory() && !e.is_symlink()) continue;
        ASSERT_TRUE(e.is_regular_file() && !e.is_symlink()) << name;
        ASSERT_TRUE(name.starts_with("file-") && name.ends_with(".bin")) << "left behind: " << name;
        const int i = std::stoi(name.substr(5));
        EXPECT_EQ(read_file(e.path()), content_of(i)) << name << " is not whole";
        ++whole;
    }
    EXPECT_LT(whole, kFiles) << "the copy ended before the Cancel";
}

TEST(TransferInterrupt, CancelDuringAFolderOfManyFilesStopsAtOnceAndLeavesNoPartialFile) {
    Places places(test::SmbPlace::With);
    const Place* local = places.find(PlaceKind::Local);
    write_folder(local->disk_root + "/many");
    struct Case {
        PlaceKind from, to;
    };
    for (Case c : {Case{PlaceKind::Local, PlaceKind::Ftp}, Case{PlaceKind::Ftp, PlaceKind::Local},
                   Case{PlaceKind::Local, PlaceKind::Smb}, Case{PlaceKind::Smb, PlaceKind::Local}}) {
        // SFTP, which copies several files at once, has its own such test
        // with names in several scripts (sftp_many_files_test.cpp).
        const Place* from = places.find(c.from);
        const Place* to = places.find(c.to);
        if (!from || !to) continue;  // no such server for this user here
        SCOPED_TRACE(from->name + " → " + to->name);
        const std::string tag = from->name + "-to-" + to->name;
        if (from != local) {
            fs::copy(local->disk_root + "/many", from->disk_root + "/" + tag,
                     fs::copy_options::recursive | fs::copy_options::create_hard_links);
        }
        const std::string source = from == local ? from->url("many") : from->url(tag);
        to->put(tag + "-target", std::nullopt);

        JobProgress progress;
        progress.now = &testing::ClockHook::now;
        progress.byte_progress = true;
        std::atomic<bool> under_way{false};
        // Some hundreds of files in: the job is in its stride.
        testing::ClockHook hook(600, [&under_way] { under_way = true; });
        using Clock = std::chrono::steady_clock;
        Clock::time_point ended;
        JobOutcome result = Message();
        std::thread job([&] {
            result = xfer_copy({source}, to->url(tag + "-target"), false, progress);
            ended = Clock::now();
        });
        while (!under_way) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const Clock::time_point cancelled = Clock::now();
        progress.cancel.cancel();
        job.join();

        EXPECT_LT(ended - cancelled, std::chrono::seconds(1));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(test::english(result.error()), "Cancelled");
        expect_only_whole_files(to->disk_root + "/" + tag + "-target");
    }
}

}  // namespace
}  // namespace varnwick
