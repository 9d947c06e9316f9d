/*
 * Runs copy jobs on real files in a temporary tree and compares the result texts, contents, modes,
 * times and links, and looks for temporary files left behind. The fixture's copy() runs the job
 * body directly with the fixture's own progress object, so a test can cancel the job, replace its
 * clock or read its counters. test::run_job takes a whole job and gives back a success flag and a
 * text. The progress object outlives a single copy, so tests that run several jobs can renew it in
 * between with reset_progress(). Copy names and measuring are also tested by calling their
 * functions directly.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "core/channel.hpp"
#include "domain/language.hpp"
#include "infra/fsops/copy.hpp"
#include "infra/fsops/workers.hpp"
#include "infra/fsops_job_run.hpp"
#include "infra/fsops_outcome.hpp"
#include "platform/file_ops_temp.hpp"
#include "platform/test_isolation.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

class FsopsCopy : public TempTree {
protected:
    void SetUp() override {
        TempTree::SetUp();
        progress.byte_progress = true;
    }
    // Sources and destination are given relative to the temporary tree and made absolute here. The
    // job runs to its end before this returns.
    JobOutcome copy(std::vector<std::string> sources, const std::string& dest, bool overwrite,
                    Language names_in = Language::English) {
        for (auto& s : sources) s = path(s);
        return job_worker_copy(CopyJob{sources, path(dest), overwrite, names_in})(progress);
    }
    // The assignment drops everything set on the old object, such as the sender, the clock and a
    // cancelled flag. byte_progress therefore has to be set again, and a test must attach its own
    // hooks after this call, not before.
    void reset_progress() {
        progress = JobProgress();
        progress.byte_progress = true;
    }
    // Lists whatever still carries the copier's temporary name mark; an empty string means that
    // nothing was left.
    std::string leftovers() { return shell("find '" + root + "' -name '*.varnwick-*'"); }
    JobProgress progress;
};

}  // namespace

TEST_F(FsopsCopy, CopyNamesBesideTheOriginal) {
    write("a.txt", "a");
    write(".profile", "p");
    mkdirs("Photos.2024");
    const Language en = Language::English;
    EXPECT_EQ(fsops_copy_name(path("a.txt"), en), path("a - copy.txt"));
    // Takes the first choice of name, so that the next call has to move on to the numbered one.
    write("a - copy.txt", "");
    EXPECT_EQ(fsops_copy_name(path("a.txt"), en), path("a - copy (2).txt"));
    // The mark goes before an extension, but a folder's name has none even with a dot in it, and
    // the leading dot of ".profile" does not start one.
    EXPECT_EQ(fsops_copy_name(path("Photos.2024"), en), path("Photos.2024 - copy"));
    EXPECT_EQ(fsops_copy_name(path(".profile"), en), path(".profile - copy"));
    EXPECT_EQ(fsops_copy_name(path("a.txt"), Language::Russian), path("a - копия.txt"));
}

// The name of the copy is in the language the job was made in, whatever the
// interface says when the worker gets to it; copying into the item's own
// folder never overwrites it.
TEST_F(FsopsCopy, CopyIntoItsOwnFolderNamedInTheJobsLanguage) {
    write("a.txt", "a");
    write("a - copy.txt", "taken");
    // "a - copy.txt" is taken, but it does not get in the way of the Russian name. The English run
    // below does meet it and moves on to "(2)". Overwriting is on in both runs, and still neither
    // file is replaced.
    auto out = copy({"a.txt"}, ".", true, Language::Russian);
    EXPECT_EQ(russian_text_of(out), "Скопировано: 1 элемент");
    EXPECT_EQ(text_of(out), "Copied: 1 item");
    EXPECT_EQ(read("a - копия.txt"), "a");
    EXPECT_EQ(read("a - copy.txt"), "taken");
    out = copy({"a.txt"}, ".", true, Language::English);
    EXPECT_EQ(read("a - copy (2).txt"), "a");
}

TEST_F(FsopsCopy, TreeCopiesExactlyFollowingLinks) {
    mkdirs("src/Папка/deep");
    mkdirs("elsewhere/inner");
    write("src/Папка/файл.txt", "привет");
    write("elsewhere/inner/far", "far");
    write("src/empty", "");
    // One byte below, exactly at and one byte above 8 MiB, to catch mistakes at the edge of a
    // piece. Every 4093rd byte is marked with its position modulo 251, for example 77 at position
    // 4093, so that missing or shifted data shows.
    for (long size : {8L * 1024 * 1024 - 1, 8L * 1024 * 1024, 8L * 1024 * 1024 + 1}) {
        std::string content(static_cast<std::size_t>(size), '\0');
        for (std::size_t i = 0; i < content.size(); i += 4093) content[i] = static_cast<char>(i % 251);
        write("src/size" + std::to_string(size), content);
    }
    // Makes a 20 MiB file that holds a single written byte at offset 10,000,000; notrunc keeps dd
    // from cutting off the rest.
    ASSERT_EQ(system(("truncate -s 20M '" + path("src/sparse") + "' && printf x | dd of='" + path("src/sparse") +
                      "' bs=1 seek=10000000 conv=notrunc 2>/dev/null")
                         .c_str()),
              0);
    // A relative link to a file and a link to a folder outside the tree: both
    // arrive as what they lead to, so the copy works wherever it lies.
    ASSERT_EQ(symlink("../файл.txt", path("src/Папка/deep/nested-link").c_str()), 0);
    ASSERT_EQ(symlink("../elsewhere", path("src/linked-folder").c_str()), 0);

    auto out = test::run_job(CopyJob{{path("src")}, path("dst"), false});
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(out.text, "Copied: 1 item");
    EXPECT_EQ(shell("diff -r '" + path("src") + "' '" + path("dst") + "' 2>&1"), "");
    // diff follows links and would not tell a link from a file with the same content, so links are
    // looked for separately.
    EXPECT_EQ(shell("find '" + path("dst") + "' -type l"), "");
    EXPECT_EQ(read("dst/Папка/deep/nested-link"), "привет");
    EXPECT_EQ(read("dst/linked-folder/inner/far"), "far");
    EXPECT_EQ(leftovers(), "");
    struct stat st;
    ASSERT_EQ(stat(path("dst/sparse").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes. Less than 1 MiB allocated for a 20 MiB file means that
    // the holes were kept and not filled with zeros.
    EXPECT_LT(st.st_blocks * 512, 1 << 20);
}

TEST_F(FsopsCopy, LinksThatLeadNowhereOrIntoALoopFailWithTheirName) {
    struct Case {
        const char* link;
        const char* target;  // relative to the link's folder
        const char* text;
    };
    // From src/sub, ".." leads to src, a folder that is being copied, and "../../dst" leads to the
    // destination. The text names the source first and then the link itself, without the folders
    // between them.
    const Case cases[] = {
        {"src/sub/gone", "missing", "src: the link “gone” points to nothing"},
        {"src/sub/up", "..", "src: the link “up” forms a loop"},
        {"src/sub/self", "self", "src: the link “self” forms a loop"},
        // A link to the destination would copy the copy into itself.
        {"src/sub/into-copy", "../../dst", "src: the link “into-copy” forms a loop"},
    };
    for (const Case& c : cases) {
        mkdirs("src/sub");
        mkdirs("dst");
        write("src/sub/file", "f");
        ASSERT_EQ(symlink(c.target, path(c.link).c_str()), 0);
        auto out = test::run_job(CopyJob{{path("src")}, path("dst"), false});
        EXPECT_FALSE(out.ok) << c.link;
        EXPECT_EQ(out.text, c.text);
        (void)!system(("rm -rf '" + path("src") + "' '" + path("dst") + "'").c_str());
    }
}

TEST_F(FsopsCopy, AKilledCopyLeavesNoPartialFileUnderTheRealName) {
    std::string content(16 << 20, '\0');
    for (std::size_t i = 0; i < content.size(); i += 509) content[i] = static_cast<char>(i % 253);
    write("big", content);
    mkdirs("dst");
    // The kill comes after 4 MiB of 16 MiB, so the job dies with the file partly written and gets
    // no chance to clean up.
    ASSERT_TRUE(test::run_job_killed_after(CopyJob{{path("big")}, path("dst"), false}, 4 << 20));
    EXPECT_FALSE(exists("dst/big"));  // nothing cut short under the real name

    // The next copy is not fooled into skipping the file, and sweeps up.
    auto out = test::run_job(CopyJob{{path("big")}, path("dst"), false});
    // Overwriting is off, so a partial file under the real name would have been reported as
    // skipped. The plain text shows that the file really was copied this time.
    EXPECT_EQ(out.text, "Copied: 1 item");
    EXPECT_EQ(shell("sha256sum < '" + path("dst/big") + "'"), shell("sha256sum < '" + path("big") + "'"));
    EXPECT_EQ(leftovers(), "");
}

TEST_F(FsopsCopy, FilesOfSizeZeroAreReadToTheirEnd) {
    // /proc gives its files the size 0 and their content on reading.
    auto out = test::run_job(CopyJob{{"/proc/self/mountinfo", "/proc/version"}, path("dst"), false});
    ASSERT_TRUE(out.ok) << out.text;
    EXPECT_EQ(read("dst/version"), shell("cat /proc/version"));
    // mountinfo is only searched, not compared: " / / " is the root and mount point of the line
    // for the root file system, which shows that real content arrived.
    EXPECT_NE(read("dst/mountinfo").find(" / / "), std::string::npos);
    write("empty", "");
    EXPECT_TRUE(test::run_job(CopyJob{{path("empty")}, path("dst"), false}).ok);
    EXPECT_EQ(read("dst/empty"), "");
}

TEST_F(FsopsCopy, DeepTreesNeedNoOpenFolderPerLevel) {
    std::string deep = "tree";
    for (int i = 0; i < 150; ++i) deep += "/d";
    mkdirs(deep);
    write(deep + "/leaf", "leaf");
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    // 64 descriptors are far fewer than the 150 levels, so holding one open folder per level would
    // fail. Only the soft limit is lowered; the hard one stays, so that the old value can be set
    // again without special rights.
    const rlimit few{64, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    // Both results are only stored here and checked after the limit is restored. An ASSERT in
    // between could leave the test with the low limit still set.
    auto copied = test::run_job(CopyJob{{path("tree")}, path("copy"), false});
    auto deleted = test::run_job(DeleteJob{{path("tree")}});
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(copied.text, "Copied: 1 item");
    // substr(4) cuts off "tree" and leaves the 150 levels of "/d".
    EXPECT_EQ(read("copy" + deep.substr(4) + "/leaf"), "leaf");
    EXPECT_EQ(deleted.text, "Deleted: 1 item");
    EXPECT_FALSE(exists("tree"));
}

TEST_F(FsopsCopy, UserAttributesTravelWhereTheSystemCopyKeepsThem) {
    write("small", "s");
    write("large", std::string(10 << 20, 'l'));
    for (const char* n : {"small", "large"}) {
        if (system(("setfattr -n user.origin -v 'from here' '" + path(n) + "' 2>/dev/null").c_str()) != 0) {
            GTEST_SKIP() << "no user attributes on this file system";
        }
    }
    // Errors are discarded, so an attribute that is missing reads as an empty string.
    auto attr = [&](const std::string& rel) {
        return shell("getfattr --only-values -n user.origin '" + path(rel) + "' 2>/dev/null");
    };
    ASSERT_TRUE(test::run_job(CopyJob{{path("small"), path("large")}, path("dst"), false}).ok);
    EXPECT_EQ(attr("dst/small"), "from here");
    EXPECT_EQ(attr("dst/large"), "");  // streamed in pieces, as the large-file copy does
    mkdirs("dst2");
    write("dst2/small", "old");
    ASSERT_TRUE(test::run_job(CopyJob{{path("small")}, path("dst2"), true}).ok);
    EXPECT_EQ(attr("dst2/small"), "from here");  // an overwrite too
}

TEST_F(FsopsCopy, VeryLongNamesGetShortenedCopyNames) {
    // The name is 246 + 4 = 250 bytes long, and " - copy" would make it 257, above the usual limit
    // of 255. The stem is therefore cut to 255 - 7 - 4 = 244; for " - copy (2)", which has 11
    // characters, it is cut to 240.
    const std::string stem(246, 'n');
    write(stem + ".txt", "long");
    auto out = test::run_job(CopyJob{{path(stem + ".txt")}, root, false});
    ASSERT_TRUE(out.ok) << out.text;
    const std::string copy = stem.substr(0, 255 - 7 - 4) + " - copy.txt";
    EXPECT_EQ(read(copy), "long");
    ASSERT_TRUE(test::run_job(CopyJob{{path(stem + ".txt")}, root, false}).ok);
    EXPECT_EQ(read(stem.substr(0, 255 - 11 - 4) + " - copy (2).txt"), "long");
}

TEST_F(FsopsCopy, ExistingFilesSkippedOrReplacedButNeverDamaged) {
    mkdirs("src/sub");
    write("src/a", "new a");
    write("src/sub/b", "new b");
    mkdirs("dst/src/sub");
    write("dst/src/a", "old a");
    write("dst/src/sub/b", "old b");
    chmod(path("dst/src/a").c_str(), 0640);
    auto out = copy({"src"}, "dst", false);
    // Skipped files are counted one by one, while the folder still counts as one copied item.
    EXPECT_EQ(text_of(out), "Copied: 1 item, existing skipped: 2");
    EXPECT_EQ(read("dst/src/a"), "old a");
    reset_progress();
    out = copy({"src"}, "dst", true);
    EXPECT_EQ(text_of(out), "Copied: 1 item");
    EXPECT_EQ(read("dst/src/a"), "new a");
    struct stat st;
    stat(path("dst/src/a").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u);  // a replaced file keeps its mode
    EXPECT_EQ(leftovers(), "");
}

TEST_F(FsopsCopy, RefusalsThatProtectTheUsersFiles) {
    mkdirs("A/B");
    mkdirs("AB");
    mkdirs("folder");
    write("f", "data");
    write("folder/inner", "keep");
    // A second name for the same file: opening it for writing with truncation would empty the
    // source before it was read.
    ASSERT_EQ(link(path("f").c_str(), path("hard").c_str()), 0);
    ASSERT_EQ(symlink(path("A").c_str(), path("linkA").c_str()), 0);
    struct Case {
        std::vector<std::string> sources;
        std::string dest;
        const char* text;
    };
    // A null text marks a copy that must succeed. Overwriting is on for each case, so a refusal
    // cannot be a mere skip of an existing file.
    const Case cases[] = {
        {{"A"}, "A/B", "Cannot copy “A” into itself"},
        {{"A"}, "linkA/B", "Cannot copy “A” into itself"},  // through a link
        {{"f"}, "hard", "Cannot copy “f” into itself"},     // a hard link is the same file
        {{"f"}, "folder", nullptr},                         // into the folder: fine
    };
    for (const Case& c : cases) {
        reset_progress();
        auto out = copy(c.sources, c.dest, true);
        if (c.text) {
            EXPECT_EQ(text_of(out), c.text);
        } else {
            EXPECT_TRUE(out.ok()) << text_of(out);
        }
    }
    EXPECT_EQ(read("f"), "data");
    // "AB" begins with the same letter as "A" but does not lie inside it; a check that only
    // compared the start of the paths would refuse this copy.
    EXPECT_TRUE(copy({"A"}, "AB", false).ok());
    // A file may not replace a folder.
    mkdirs("x/f");
    write("x/f/keep", "k");
    reset_progress();
    // x exists, so the target is x/f, which is a folder with something in it. Even with
    // overwriting on, it must survive.
    auto out = copy({"f"}, "x", true);
    EXPECT_EQ(text_of(out), "f: Cannot replace the folder “f” with a file");
    EXPECT_EQ(read("x/f/keep"), "k");
}

TEST_F(FsopsCopy, PairsForOneAndSeveralSources) {
    write("a", "1");
    write("b", "2");
    // With several sources the destination is a folder, created here together with its missing
    // parent. With a single source, a destination that does not exist becomes the name of the copy
    // itself.
    EXPECT_TRUE(copy({"a", "b"}, "new/deeper", false).ok());
    EXPECT_EQ(read("new/deeper/a"), "1");
    EXPECT_EQ(read("new/deeper/b"), "2");
    reset_progress();
    EXPECT_TRUE(copy({"a"}, "renamed", false).ok());
    EXPECT_EQ(read("renamed"), "1");
}

namespace {
std::chrono::steady_clock::time_point g_now;
// Every report goes out: the clock jumps 100 ms per reading.
std::chrono::steady_clock::time_point jumping_clock() {
    g_now += std::chrono::milliseconds(100);
    return g_now;
}
}  // namespace

TEST_F(FsopsCopy, CancelledOverwriteKeepsTheOldFile) {
    // Old and new content have the same size, so only the digest can tell whether the old file is
    // still whole.
    std::string old_content(24 << 20, 'o');
    std::string new_content(24 << 20, 'n');
    write("big", new_content);
    mkdirs("dst");
    write("dst/big", old_content);
    const std::string before = shell("sha256sum < '" + path("dst/big") + "'");
    int reports = 0;
    progress.now = &jumping_clock;
    // This copy of the flag shares its state with the one in progress, so cancelling it from the
    // callback stops the running job.
    CancelFlag cancel = progress.cancel;
    progress.repaint.attach([&] {
        if (++reports == 5) cancel.cancel();  // a few pieces in
    });
    auto out = copy({"big"}, "dst", true);
    ASSERT_FALSE(out.ok());
    EXPECT_TRUE(out.error().is_cancelled());
    EXPECT_EQ(test::english(out.error()), "Cancelled");
    // A count above zero and below the full size proves that the job was stopped midway, not
    // before it began or after it was done.
    EXPECT_GT(progress.done, 0u);
    EXPECT_LT(progress.done, new_content.size());
    EXPECT_EQ(shell("sha256sum < '" + path("dst/big") + "'"), before);
    EXPECT_EQ(leftovers(), "");
}

// The error names the special file, however deep in the copied folder.
TEST_F(FsopsCopy, SpecialFilesAreRefusedNotRead) {
    struct Case {
        const char* folder;
        const char* pipe;
    };
    // Opening a pipe for reading normally blocks until a writer appears, so a copier that tried
    // would hang here. The second case puts the pipe one folder deeper and uses names with spaces
    // and characters outside ASCII.
    for (const Case& c : {Case{"src", "pipe"}, Case{"src/папка 文件", "канал 🐟"}}) {
        SCOPED_TRACE(c.pipe);
        mkdirs(c.folder);
        write("src/a", "a");
        ASSERT_EQ(mkfifo(path(std::string(c.folder) + "/" + c.pipe).c_str(), 0600), 0);
        reset_progress();
        auto out = copy({"src"}, "dst", false);
        EXPECT_EQ(text_of(out), std::string(c.pipe) + ": this kind of special file cannot be copied");
        (void)!system(("rm -rf '" + path("src") + "' '" + path("dst") + "'").c_str());
    }
}

TEST_F(FsopsCopy, MeasuringCountsLinksAsThemselves) {
    mkdirs("t/sub");
    write("t/a", "12345");
    write("t/sub/b", "123");
    ASSERT_EQ(symlink(path("t").c_str(), path("t/sub/up").c_str()), 0);
    auto [bytes, items] = fsops_measure_sources(path("t"));
    EXPECT_EQ(items, 5u);  // t, a, sub, b, up
    // 5 + 3 bytes of file content, plus the link's own size, which is the length of the path it
    // stores. Following the link would lead back to t.
    EXPECT_EQ(bytes, 8u + path("t").size());
    // A source that does not exist still counts as one item, with no bytes.
    EXPECT_EQ(fsops_measure_sources(path("missing")), (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
}

TEST_F(FsopsCopy, AFolderMountedBelowItselfStopsTheCopy) {
    if (auto reason = test::private_mount_namespace()) GTEST_SKIP() << *reason;
    mkdirs("loop/inner");
    write("loop/file", "f");
    // A bind mount shows the same folder at a second path without any link, so a check that looked
    // only for symbolic links would miss this loop.
    test::TestMount bound(path("loop"), path("loop/inner"), "--bind");
    ASSERT_TRUE(bound.ok());
    EXPECT_EQ(test::run_job(CopyJob{{path("loop")}, path("dst"), false}).text, "loop: the folder contains itself");
    // Copied into the mounted copy of itself: refused before anything is written.
    EXPECT_EQ(test::run_job(CopyJob{{path("loop")}, path("loop/inner/sub"), false}).text,
              "Cannot copy “loop” into itself");
}

TEST_F(FsopsCopy, ModeKeptTimesKeptOnlyForSmallFiles) {
    write("small", std::string(1 << 20, 's'));
    write("large", std::string(10 << 20, 'l'));
    for (const char* n : {"small", "large"}) {
        chmod(path(n).c_str(), 0444);
        // Sets access and modification time to the same moment far in the past, so that a kept
        // time is easily told from a new one.
        struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, path(n).c_str(), old, 0);
    }
    ASSERT_TRUE(copy({"small", "large"}, "dst", false).ok());
    struct stat small, large;
    ASSERT_EQ(stat(path("dst/small").c_str(), &small), 0);
    ASSERT_EQ(stat(path("dst/large").c_str(), &large), 0);
    EXPECT_EQ(small.st_mode & 0777, 0444u);
    EXPECT_EQ(large.st_mode & 0777, 0444u);
    EXPECT_EQ(small.st_mtim.tv_sec, 1000000000);
    // The large file gets the time of its copying, though its mode is kept like that of the small
    // one.
    EXPECT_GT(large.st_mtim.tv_sec, 1000000000);
}

TEST_F(FsopsCopy, MeasuringShowsTheItemsFoundBeforeTheTotalIsKnown) {
    mkdirs("t/sub");
    for (int i = 0; i < 600; ++i) write("t/sub/f" + std::to_string(i), "x");
    struct Case {
        const char* what;
        std::function<JobBody()> job;
        std::uint64_t total;
    };
    // The copy must come first, because the delete removes t. Deleting counts 602 items: t, sub
    // and 600 files. The copy's 600 fits the files as well as their bytes, as each holds one byte.
    const Case cases[] = {
        {"copy",
         [&] {
             return job_worker_copy(CopyJob{{path("t")}, path("dst"), false});
         },
         600},
        {"delete", [&] { return job_worker_delete(DeleteJob{{path("t")}}); }, 602},
    };
    for (const Case& c : cases) {
        auto channel = make_channel<JobMessage>();
        reset_progress();
        // Must follow reset_progress(), which would throw the sender away.
        progress.sender = channel.sender;
        ASSERT_TRUE(c.job()(progress).ok()) << c.what;
        std::vector<JobProgressMessage> reports;
        // The job has already ended, so try_recv() only drains what is waiting; messages of other
        // kinds are passed over.
        while (auto m = channel.receiver.try_recv()) {
            if (auto* r = std::get_if<JobProgressMessage>(&*m)) reports.push_back(*r);
        }
        ASSERT_GE(reports.size(), 2u) << c.what;
        // While the total is unknown the queue shows "Preparing…" beside this.
        EXPECT_EQ(reports[0].total, 0u) << c.what;
        EXPECT_EQ(test::english(reports[0].text), "256 items") << c.what;
        EXPECT_EQ(test::russian(reports[0].text), "256 элементов") << c.what;
        auto first_total = std::find_if(reports.begin(), reports.end(), [](auto& r) { return r.total != 0; });
        ASSERT_NE(first_total, reports.end()) << c.what;
        EXPECT_EQ(first_total->total, c.total) << c.what;
        EXPECT_TRUE(first_total->text.empty()) << c.what;
    }
    EXPECT_EQ(shell("ls '" + path("dst/sub") + "' | wc -l"), "600\n");
}

TEST_F(FsopsCopy, ACancelWhileMeasuringEndsTheJobBeforeAnythingIsCopied) {
    mkdirs("t/sub");
    write("t/sub/f", "x");
    // The flag is set before the job starts, so not even the destination folder may appear.
    progress.cancel.cancel();
    EXPECT_EQ(text_of(copy({"t"}, "dst", false)), "Cancelled");
    EXPECT_FALSE(exists("dst"));
}

TEST_F(FsopsCopy, AnOrdinaryUserCopiesATreeExactly) {
    VARNWICK_RUN_UNPRIVILEGED();
    // Into a new folder and merged into an existing one, where one name is
    // taken already and another is free.
    mkdirs("src/sub/deeper");
    write("src/a", "a");
    write("src/sub/b", "b");
    write("src/sub/deeper/c", "c");
    ASSERT_EQ(symlink("../a", path("src/sub/to-a").c_str()), 0);
    EXPECT_EQ(text_of(copy({"src"}, "new", false)), "Copied: 1 item");
    // "same" is printed only if diff finds no difference, so a command that fails without output
    // cannot pass for a match.
    EXPECT_EQ(shell("diff -r '" + path("src") + "' '" + path("new") + "' && echo same"), "same\n");
    mkdirs("old/src/sub");
    write("old/src/sub/b", "old b");
    reset_progress();
    // Only sub/b is taken in the old tree. It is skipped and keeps its content, while the free
    // names around it are filled in.
    EXPECT_EQ(text_of(copy({"src"}, "old", false)), "Copied: 1 item, existing skipped: 1");
    EXPECT_EQ(read("old/src/sub/b"), "old b");
    EXPECT_EQ(read("old/src/sub/deeper/c"), "c");
    EXPECT_EQ(read("old/src/a"), "a");
    EXPECT_EQ(leftovers(), "");
}
