// Conversion batches run as queued jobs, as the window runs them.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "domain/texts.hpp"
#include "infra/fsops_job_run.hpp"
#include "infra/imgconv/decode_memory.hpp"
#include "infra/imgconv/imgconv_batch.hpp"
#include "infra/imgconv/imgconv_estimate.hpp"
#include "infra/preview/preview_fixtures.hpp"
#include "platform/temp_files.hpp"
#include "platform/test_isolation.hpp"
#include "support/message_words.hpp"
#include "support/scratch.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::tool_available;

// A number from /proc/self/status ("VmHWM:") or /proc/self/io ("rchar:").
std::uint64_t proc_number(const char* file, std::string_view field) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size()));
    }
    return 0;
}

// What a probe run in a child process came to: whether it ended within its
// time, the text it gave, how far its memory grew beyond what it held when
// it began, and how many bytes it read.
struct ChildProbe {
    bool finished = false;
    std::string text;
    std::uint64_t memory_growth = 0;
    std::uint64_t bytes_read = 0;
};

// A FIFO or a read without end would hang or swamp the test itself: the
// probe runs in a child that is killed after `limit`, with its address space
// bounded so that runaway reading fails there rather than on the machine.
ChildProbe probe_in_child(const std::function<std::string()>& body, std::chrono::seconds limit) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const std::uint64_t mapped = proc_number("/proc/self/status", "VmSize:") * 1024;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const rlimit space{mapped + (3ull << 30), mapped + (3ull << 30)};
        ::setrlimit(RLIMIT_AS, &space);
        const std::uint64_t rss = proc_number("/proc/self/status", "VmRSS:");
        const std::uint64_t read_before = proc_number("/proc/self/io", "rchar:");
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        const std::uint64_t peak = proc_number("/proc/self/status", "VmHWM:");
        std::ostringstream report;
        report << (peak > rss ? (peak - rss) * 1024 : 0) << ' '
               << proc_number("/proc/self/io", "rchar:") - read_before << ' ' << text;
        const std::string r = report.str();
        (void)!::write(out[1], r.data(), r.size());
        ::_exit(0);
    }
    ::close(out[1]);
    ChildProbe probe;
    std::string report;
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pollfd p{out[0], POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) {
            probe.finished = true;
            break;
        }
        report.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    if (!probe.finished) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::istringstream fields(report);
    fields >> probe.memory_growth >> probe.bytes_read;
    std::getline(fields >> std::ws, probe.text);
    return probe;
}

// A sparse file: `size` bytes of zeros that take no room on disk.
void sparse_file(const std::string& path, std::uint64_t size) {
    std::ofstream(path).close();
    fs::resize_file(path, size);
}

// A file followed by `padding` zero bytes that take no room on disk.
void pad_file(const std::string& path, std::uint64_t padding) { fs::resize_file(path, fs::file_size(path) + padding); }

class ImgconvBatch : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("convert") || !tool_available("sha256sum")) GTEST_SKIP() << "ImageMagick, coreutils";
        root = scratch.path();
    }
    std::string at(const std::string& rel) const { return root + "/" + rel; }
    void picture(const std::string& rel, const std::string& source_image = "plasma:fractal", int side = 64) {
        fs::create_directories(fs::path(at(rel)).parent_path());
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        testing::must_run({"convert", "-size", size, source_image, at(rel)}, root);
    }
    std::string sums() { return run_tool({"sh", "-c", "find . -type f ! -name '.*' | sort | xargs sha256sum"}, root).out; }
    test::JobRun convert(std::vector<std::string> sources, ConvertSettings s,
                         std::optional<std::string> out = std::nullopt) {
        for (auto& p : sources) p = at(p);
        return test::run_job(ConvertJob{std::move(sources), std::move(s), std::move(out)});
    }
    static ConvertSettings webp(std::string suffix = "_conv") {
        ConvertSettings s;
        s.format = ImageFormat::WebP;
        s.quality = 80;
        s.suffix = std::move(suffix);
        return s;
    }
    test::TempFolder scratch{"imgconv-batch"};
    std::string root;
};

// Names in several scripts; a folder is reproduced under the destination;
// a non-image among the selected files is counted, one inside a folder not.
TEST_F(ImgconvBatch, FolderTreeIntoDestinationWithSummary) {
    picture("Поездка/日本/猫 🐱.jpg");
    picture("Поездка/b.png");
    picture("Поездка/b_s.png");  // an earlier output inside a walked folder
    testing::write_file(at("Поездка/notes.txt"), {'x'});
    testing::write_file(at("notes.txt"), {'x'});
    picture("single_s.gif");  // selected directly: converted although its stem ends with the suffix
    ConvertSettings s = webp("_s");
    s.format = ImageFormat::Png;
    const auto run = convert({"Поездка", "notes.txt", "single_s.gif"}, s, at("out"));
    EXPECT_TRUE(run.ok) << run.text;
    EXPECT_EQ(run.text, "Converted: 3 items, not images: 1");
    EXPECT_TRUE(fs::exists(at("out/Поездка/日本/猫 🐱_s.png"))) << run_tool({"find", "."}, root).out;
    EXPECT_TRUE(fs::exists(at("out/Поездка/b_s.png")));
    EXPECT_FALSE(fs::exists(at("out/Поездка/b_s_s.png")));
    EXPECT_TRUE(fs::exists(at("out/single_s_s.png")));
}

// Two sources that would write one output, and an output that is its own
// source, are found before anything is written and reported; the sources
// stay as they were.
TEST_F(ImgconvBatch, ClashingOutputsAreReportedNotOverwritten) {
    picture("a.jpg", "xc:red");
    picture("a.png", "xc:blue");
    picture("c.webp", "xc:green");
    const std::string before = sums();
    ConvertSettings s = webp("");
    s.replace_existing = true;
    const auto run = convert({"a.jpg", "a.png", "c.webp"}, s);
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.text,
              "Converted: 1 item. Errors: 2. a.png: another selected picture is also written to a.webp (and 1 more)");
    // a.webp is the conversion of a.jpg, red; c.webp is untouched.
    const Picture written = testing::imagemagick_pixels(at("a.webp"));
    EXPECT_GT(written.rgba[0], 200);
    EXPECT_LT(written.rgba[2], 50);
    const std::string after = sums();
    EXPECT_NE(after.find(before.substr(0, before.find('\n'))), std::string::npos);  // a.jpg
    for (const char* name : {"a.png", "c.webp"}) {
        const auto line_of = [&](const std::string& all) {
            const auto at_name = all.find(std::string("./") + name);
            return all.substr(all.rfind('\n', at_name) + 1, at_name - all.rfind('\n', at_name) - 1);
        };
        EXPECT_EQ(line_of(after), line_of(before)) << name;
    }
}

// Failures do not stop the others; the summary names the first and counts
// the rest. Existing outputs are skipped.
TEST_F(ImgconvBatch, FailuresAndSkipsInTheSummary) {
    picture("good1.png");
    picture("good2.png");
    testing::write_file(at("bad1.png"), testing::Bytes(50, 1));
    testing::write_file(at("bad2.png"), testing::Bytes(50, 2));
    picture("old.png");
    testing::write_file(at("old_conv.webp"), {'k'});
    const auto run = convert({"bad1.png", "bad2.png", "good1.png", "good2.png", "old.png"}, webp());
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.text.rfind("Converted: 2 items, existing skipped: 1. Errors: 2. bad1.png: unsupported format (", 0),
              0u)
        << run.text;
    EXPECT_NE(run.text.find(" (and 1 more)"), std::string::npos);
    EXPECT_EQ(testing::read_file(at("old_conv.webp")), testing::Bytes{'k'});
}

// The summary in Russian, with the count word by number.
TEST_F(ImgconvBatch, SummaryInRussian) {
    picture("r/0.png", "xc:red", 8);
    for (int i = 1; i < 21; ++i) fs::copy_file(at("r/0.png"), at("r/" + std::to_string(i) + ".png"));
    testing::write_file(at("r/x_conv.webp"), {'k'});
    fs::copy_file(at("r/0.png"), at("r/x.png"));
    testing::write_file(at("заметки.txt"), {'x'});
    const auto run = convert({"r", "заметки.txt"}, webp());
    EXPECT_TRUE(run.ok) << run.text;
    EXPECT_EQ(test::russian(run.message), "Сконвертировано: 21 элемент, пропущено существующих: 1, не изображения: 1");
}

// A cancel before the workers start, and one while they run: the summary
// counts only what was converted, and every output under a real name is whole.
TEST_F(ImgconvBatch, CancelledBatches) {
    picture("c/0.png", "plasma:fractal", 300);
    for (int i = 1; i < 40; ++i) fs::copy_file(at("c/0.png"), at("c/" + std::to_string(i) + ".png"));
    ConvertSettings s = webp();
    s.format = ImageFormat::Png;
    s.png_compression = 2;
    {
        JobProgress progress;
        progress.cancel.cancel();
        const JobOutcome r = imgconv_convert_batch({at("c")}, std::nullopt, s, progress);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(test::english(r.error()), "Cancelled");
    }
    JobProgress progress;
    std::thread canceller([&] {
        while (!fs::exists(at("c/0_conv.png")) && !fs::exists(at("c/1_conv.png"))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        progress.cancel.cancel();
    });
    const JobOutcome r = imgconv_convert_batch({at("c")}, std::nullopt, s, progress);
    canceller.join();
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_cancelled());
    std::size_t written = 0;
    for (const auto& e : fs::directory_iterator(at("c"))) {
        const std::string name = e.path().filename().string();
        EXPECT_NE(name[0], '.') << name;
        if (name.find("_conv") == std::string::npos) continue;
        ++written;
        EXPECT_EQ(run_tool({"identify", "-format", "%wx%h", name}, at("c")).out, "300x300") << name;
    }
    EXPECT_LT(written, 40u);
    EXPECT_EQ(word(Language::English, r.error().message),
              "Cancelled. Converted: " + format_item_count(written, Language::English));
}

TEST_F(ImgconvBatch, NothingToConvert) {
    testing::write_file(at("notes.txt"), {'x'});
    fs::create_directories(at("empty"));
    const auto run = convert({"notes.txt", "empty"}, webp());
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.text, "No readable images among the selected items");
}

// A batch killed (SIGKILL) while it writes leaves no partial output under a
// real name, and the sources as they were. What it left half-written is one
// of the program's temporary files, which the next writer in that folder
// sweeps away.
TEST_F(ImgconvBatch, KilledMidBatchLeavesNoPartialOutput) {
    for (int i = 0; i < 6; ++i) picture("p" + std::to_string(i) + ".png", "plasma:fractal", 400);
    const std::string before = sums();
    ConvertSettings s;
    s.format = ImageFormat::Bmp;  // 480 KB each: the kill falls inside a file
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) sources.push_back(at("p" + std::to_string(i) + ".png"));
    const auto hidden = [&] {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            if (name[0] == '.') names.push_back(name);
        }
        return names;
    };
    for (std::uint64_t limit : {100'000u, 300'000u}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(test::run_job_killed_after(ConvertJob{sources, s, std::nullopt}, limit));
        for (const auto& e : fs::directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() != ".bmp" || name[0] == '.') continue;
            EXPECT_EQ(run_tool({"identify", "-format", "%wx%h", name}, root).out, "400x400") << name;
        }
        const std::vector<std::string> left = hidden();
        ASSERT_FALSE(left.empty());
        for (const std::string& name : left) EXPECT_TRUE(platform::is_temp_file_name(name)) << name;
        ConvertSettings next;
        next.format = ImageFormat::Qoi;
        next.suffix = "_" + std::to_string(limit);
        EXPECT_TRUE(convert({"p0.png"}, next).ok);
        // (A file still empty may be one a writer has only just made: it
        // stays until it is a minute old.)
        for (const std::string& name : hidden()) EXPECT_EQ(fs::file_size(at(name)), 0u) << name;
    }
    const std::string after = sums();
    for (int i = 0; i < 6; ++i) {
        const std::string name = "./p" + std::to_string(i) + ".png";
        const auto line = before.substr(before.rfind('\n', before.find(name)) + 1, 64);
        EXPECT_NE(after.find(line), std::string::npos) << name;
    }
}

// A write that fails (the file size limit stands in for a full disk) fails
// the file and leaves neither the output nor the temporary file.
TEST_F(ImgconvBatch, FailedWriteLeavesNothing) {
    picture("big.png", "plasma:fractal", 400);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100'000, 100'000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ConvertSettings s;
        s.format = ImageFormat::Bmp;
        const ConvertOutcome r = imgconv_convert_one({at("big.png"), at("big.bmp")}, s);
        ::_exit(r.result == ConvertResult::Failed && word(Language::English, r.text) == "The file is too large for this place" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(root)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"big.png"});
}

// The estimate encodes samples into a counting sink and scales their size
// to the whole selection; a cancelled one gives nothing.
TEST_F(ImgconvBatch, EstimateScalesSamplesToTheSelection) {
    for (int i = 0; i < 6; ++i) picture("e/" + std::to_string(i) + ".png", "plasma:fractal", 128);
    testing::write_file(at("e/broken.png"), testing::Bytes(10, 0));
    CancelFlag cancel;
    const auto est = imgconv_estimate({at("e")}, webp(), cancel);
    ASSERT_TRUE(est.has_value());
    EXPECT_EQ(est->files, 7u);
    EXPECT_EQ(est->samples, 4u);  // indices 0, 1, 3, 5 of 7: the broken file is last
    EXPECT_GT(est->estimated_bytes, 0u);
    EXPECT_LT(est->estimated_bytes, est->total_bytes);
    const auto none = imgconv_estimate({at("notes")}, webp(), cancel);
    EXPECT_EQ(none, SizeEstimate{});
    cancel.cancel();
    EXPECT_FALSE(imgconv_estimate({at("e")}, webp(), cancel).has_value());
}

// No output may land on a selected original, whatever brings it there: a
// second selected picture whose output takes its name, an output folder
// that is a link to the source folder, or a link above a selected folder.
// Outputs are told apart by file identity, not by their path text; each
// refused one is named.
TEST_F(ImgconvBatch, NoSelectedOriginalIsReplaced) {
    picture("a.png", "xc:red");
    picture("a.webp", "xc:blue");
    picture("src/photo.jpg", "plasma:fractal", 96);
    fs::create_directory_symlink(at("src"), at("linked"));
    fs::create_directory_symlink(root, at("above"));
    const auto originals = [&] {
        return run_tool({"sha256sum", "a.png", "a.webp", "src/photo.jpg"}, root).out;
    };
    const std::string before = originals();
    ConvertSettings to_webp = webp("");
    to_webp.replace_existing = true;
    ConvertSettings to_jpeg = to_webp;
    to_jpeg.format = ImageFormat::Jpeg;
    struct Case {
        const char* what;
        std::vector<std::string> sources;
        ConvertSettings settings;
        std::optional<std::string> out;
        std::string text;
    };
    const Case cases[] = {
        {"another selected original", {"a.png", "a.webp"}, to_webp, std::nullopt,
         "Converted: 0 items. Errors: 2. a.png: the output a.webp would replace another selected original (and 1 "
         "more)"},
        {"output folder linked to the source folder", {"src/photo.jpg"}, to_jpeg, at("linked"),
         "Converted: 0 items. Errors: 1. photo.jpg: the output photo.jpg would replace the original"},
        {"link above a selected folder", {"src"}, to_jpeg, at("above"),
         "Converted: 0 items. Errors: 1. photo.jpg: the output photo.jpg would replace the original"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run = convert(c.sources, c.settings, c.out);
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.text, c.text);
        EXPECT_EQ(originals(), before);
    }
}

// (A suite of its own: mounting needs root, and only this case is run again
// as an ordinary user.)
class ImgconvBatchMounted : public ImgconvBatch {};

// The output folder a bind mount of the source folder: the same files under
// other names, told apart by identity all the same.
TEST_F(ImgconvBatchMounted, BindMountOfTheSourceFolderReplacesNothing) {
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    picture("src/photo.jpg", "plasma:fractal", 96);
    const std::string before = run_tool({"sha256sum", "src/photo.jpg"}, root).out;
    fs::create_directories(at("mnt"));
    test::TestMount bound(at("src"), at("mnt"), "--bind");
    ASSERT_TRUE(bound.ok());
    ConvertSettings to_jpeg = webp("");
    to_jpeg.format = ImageFormat::Jpeg;
    to_jpeg.replace_existing = true;
    const auto run = convert({"src/photo.jpg"}, to_jpeg, at("mnt"));
    EXPECT_EQ(run.text, "Converted: 0 items. Errors: 1. photo.jpg: the output photo.jpg would replace the original");
    EXPECT_EQ(run_tool({"sha256sum", "src/photo.jpg"}, root).out, before);
}

// Files that are no regular files or hold no picture where they claim one
// are refused without being read: a link to /dev/zero, a FIFO, an 8 GB
// sparse file and HEIF input over 64 MiB. Pictures followed by half a
// gigabyte of padding are read only as far as the picture goes. Both the
// job and the size estimate the dialog starts are probed, in a child with
// a time and memory bound.
TEST_F(ImgconvBatch, HostileSourcesAreReadOnlyAsFarAsThePictureGoes) {
    picture("good.png", "plasma:fractal", 64);
    picture("padded.png", "plasma:fractal", 64);
    picture("tail.jpg", "plasma:fractal", 64);
    pad_file(at("padded.png"), 512ull << 20);
    pad_file(at("tail.jpg"), 512ull << 20);
    sparse_file(at("huge.jpg"), 8ull << 30);
    sparse_file(at("big.heic"), (64ull << 20) + 1);
    fs::create_symlink("/dev/zero", at("zero.jpg"));
    ASSERT_EQ(::mkfifo(at("pipe.jpg").c_str(), 0600), 0);
    const std::vector<std::string> selected = {"good.png", "padded.png", "tail.jpg", "huge.jpg",
                                               "big.heic", "zero.jpg",   "pipe.jpg"};
    const ChildProbe job = probe_in_child(
        [&] {
            auto run = convert(selected, webp());
            return run.text;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(job.finished) << "the job never ended";
    EXPECT_EQ(job.text,
              "Converted: 3 items. Errors: 4. huge.jpg: unsupported format (The image format could not be determined) "
              "(and 3 more)");
    EXPECT_LT(job.memory_growth, 200u << 20);
    EXPECT_LT(job.bytes_read, 64u << 20);
    for (const char* out : {"good_conv.webp", "padded_conv.webp", "tail_conv.webp"})
        EXPECT_TRUE(fs::exists(at(out))) << out;

    std::vector<std::string> paths;
    for (const std::string& name : selected) paths.push_back(at(name));
    const ChildProbe estimate = probe_in_child(
        [&] {
            CancelFlag cancel;
            const auto e = imgconv_estimate(paths, webp(), cancel);
            return e ? std::to_string(e->files) + " " + std::to_string(e->samples) : std::string("none");
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(estimate.finished) << "the estimate never ended";
    EXPECT_EQ(estimate.text, "7 2");  // samples 0, 1, 3, 5: the sparse file and the link to a device give none
    EXPECT_LT(estimate.memory_growth, 200u << 20);
    EXPECT_LT(estimate.bytes_read, 64u << 20);
}

// Each refusal in its words: the HEIF size limit, and a FIFO or device
// (in a child: a FIFO that were opened would wait for a writer for ever).
TEST_F(ImgconvBatch, RefusalsNameTheirReason) {
    sparse_file(at("big.heic"), (64ull << 20) + 1);
    ASSERT_EQ(::mkfifo(at("pipe.png").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", at("null.gif"));
    const ChildProbe probe = probe_in_child(
        [&] {
            std::string texts;
            for (const char* name : {"big.heic", "pipe.png", "null.gif"})
                texts += word(Language::English, imgconv_convert_one({at(name), at(name + std::string(".webp"))}, webp()).text) + "|";
            return texts;
        },
        std::chrono::seconds(30));
    ASSERT_TRUE(probe.finished);
    EXPECT_EQ(probe.text, "HEIF input exceeds 64 MiB|Not a regular file|Not a regular file|");
    EXPECT_LT(probe.bytes_read, 16u << 10);  // (its own reports of what it read count too)
}

// A cancel reaches the read under way: a large picture stops being read
// soon after the cancel, and the job says it was cancelled.
TEST_F(ImgconvBatch, CancelReachesTheRead) {
    testing::must_run({"convert", "-size", "4000x4000", "xc:gray", "bmp3:" + at("large.bmp")}, root);
    const std::uint64_t size = fs::file_size(at("large.bmp"));
    const ChildProbe probe = probe_in_child(
        [&] {
            JobProgress progress;
            std::atomic<bool> done{false};
            std::thread canceller([&] {
                while (!done && proc_number("/proc/self/io", "rchar:") < (1u << 20))
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                progress.cancel.cancel();
            });
            const JobOutcome r = imgconv_convert_batch({at("large.bmp")}, std::nullopt, webp(), progress);
            done = true;
            canceller.join();
            return test::english(r ? r.value() : r.error().message);
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(probe.finished);
    EXPECT_EQ(probe.text, "Cancelled. Converted: 0 items");
    EXPECT_LT(probe.bytes_read, size / 2);
    EXPECT_FALSE(fs::exists(at("large_conv.webp")));
}

// The pictures of a batch share one memory budget: with room for one
// picture at a time, one is decoded at a time, whatever the worker count.
TEST_F(ImgconvBatch, DecodesShareOneMemoryBudget) {
    for (int i = 0; i < 4; ++i) picture("m/" + std::to_string(i) + ".png", "xc:teal", 1000);
    DecodeMemoryBudget& budget = imgconv_memory_budget();
    const std::uint64_t kept = budget.limit();
    budget.set_limit(20u << 20);  // one 1000 × 1000 picture takes 4 MB, 12 MB with its copies
    budget.reset_peaks();
    ConvertSettings s = webp();
    s.format = ImageFormat::Bmp;
    const auto run = convert({"m"}, s);
    budget.set_limit(kept);
    EXPECT_EQ(run.text, "Converted: 4 items");
    EXPECT_EQ(budget.peak_holders(), 1u);
    EXPECT_EQ(budget.peak_bytes(), 12'000'000u);
}

TEST(ImgconvEstimateMath, SamplesAndScaling) {
    EXPECT_EQ(imgconv_sample_indices(10), (std::vector<std::size_t>{0, 2, 5, 7}));
    EXPECT_EQ(imgconv_sample_indices(3), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(imgconv_sample_indices(0), std::vector<std::size_t>{});
    EXPECT_EQ(imgconv_scale_estimate(2'000'000, 30'000'000, 8'000'000), 7'500'000u);
    EXPECT_EQ(imgconv_scale_estimate(500'000, 2'000'000, 2'000'000), 500'000u);
    EXPECT_EQ(imgconv_scale_estimate(~0ull, ~0ull, 1), ~0ull);
}

}  // namespace
}  // namespace varnwick
