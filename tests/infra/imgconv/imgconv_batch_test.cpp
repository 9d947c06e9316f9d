// Conversion batches run as queued jobs, as the window runs them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "infra/fsops_job_run.hpp"
#include "infra/imgconv/imgconv_batch.hpp"
#include "infra/imgconv/imgconv_estimate.hpp"
#include "infra/preview/preview_fixtures.hpp"
#include "domain/texts.hpp"
#include "support/language_guard.hpp"
#include "support/scratch.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;
using testing::run_tool;
using testing::tool_available;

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
    test::LanguageGuard english;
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
    test::LanguageGuard russian(Language::Russian);
    picture("r/0.png", "xc:red", 8);
    for (int i = 1; i < 21; ++i) fs::copy_file(at("r/0.png"), at("r/" + std::to_string(i) + ".png"));
    testing::write_file(at("r/x_conv.webp"), {'k'});
    fs::copy_file(at("r/0.png"), at("r/x.png"));
    testing::write_file(at("заметки.txt"), {'x'});
    const auto run = convert({"r", "заметки.txt"}, webp());
    EXPECT_TRUE(run.ok) << run.text;
    EXPECT_EQ(run.text, "Сконвертировано: 21 элемент, пропущено существующих: 1, не изображения: 1");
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
        EXPECT_EQ(r.error().text, "Cancelled");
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
    EXPECT_EQ(r.error().text, "Cancelled. Converted: " + format_item_count(written));
}

TEST_F(ImgconvBatch, NothingToConvert) {
    testing::write_file(at("notes.txt"), {'x'});
    fs::create_directories(at("empty"));
    const auto run = convert({"notes.txt", "empty"}, webp());
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.text, "No readable images among the selected items");
}

// A batch killed (SIGKILL) while it writes leaves no partial output under a
// real name, and the sources as they were.
TEST_F(ImgconvBatch, KilledMidBatchLeavesNoPartialOutput) {
    for (int i = 0; i < 6; ++i) picture("p" + std::to_string(i) + ".png", "plasma:fractal", 400);
    const std::string before = sums();
    ConvertSettings s;
    s.format = ImageFormat::Bmp;  // 480 KB each: the kill falls inside a file
    std::vector<std::string> sources;
    for (int i = 0; i < 6; ++i) sources.push_back(at("p" + std::to_string(i) + ".png"));
    for (std::uint64_t limit : {100'000u, 300'000u}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(test::run_job_killed_after(ConvertJob{sources, s, std::nullopt}, limit));
        for (const auto& e : fs::directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            if (e.path().extension() != ".bmp" || name[0] == '.') continue;
            EXPECT_EQ(run_tool({"identify", "-format", "%wx%h", name}, root).out, "400x400") << name;
        }
        for (const auto& e : fs::directory_iterator(root)) {
            if (e.path().filename().string().rfind(".varnwick-convert-", 0) == 0) fs::remove(e.path());
        }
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
        ::_exit(r.result == ConvertResult::Failed && r.text == "File too large" ? 0 : 1);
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
