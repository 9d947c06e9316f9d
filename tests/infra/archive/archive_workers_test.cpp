/*
 * Runs the extraction and copy-out jobs on archives in a test folder, then checks the files on
 * disk, the outcome text and the progress counts. Some archives come from the usual command-line
 * tools and others are built byte by byte, for names and damage those tools would not produce. The
 * fixture's helpers start each job with a new JobProgress, which the test can read once the job
 * has returned. A test that needs its own clock or cancel hook must set up progress and call the
 * worker itself, because the helpers would replace it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "domain/language.hpp"
#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/archive_listing.hpp"
#include "infra/archive/archive_workers.hpp"
#include "infra/fsops_outcome.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;

namespace {

// Global because jumping_clock takes no arguments and so has nowhere else to keep the time. It is
// never set back, so readings only grow.
std::chrono::steady_clock::time_point g_now;
// Every report goes out: the clock jumps 100 ms per reading.
std::chrono::steady_clock::time_point jumping_clock() {
    // Moves on before returning, so no two readings are equal.
    g_now += std::chrono::milliseconds(100);
    return g_now;
}

// The helpers take names relative to the test folder and make them absolute with path().
class ArchiveExtract : public ArchiveTest {
protected:
    // Starting from a new JobProgress keeps the counts of an earlier job out of the checks that
    // follow this one.
    JobOutcome extract(std::string_view archive, std::string_view dest, bool overwrite = false) {
        progress = JobProgress();
        progress.byte_progress = true;
        return job_worker_extract(ExtractJob{path(archive), path(dest), overwrite})(progress);
    }
    // A source may point inside an archive, as "t.zip/docs" does. The vector is taken by value, so
    // its names can be made absolute in place.
    JobOutcome copy(std::vector<std::string> sources, std::string_view dest, bool overwrite = false) {
        progress = JobProgress();
        for (auto& s : sources) s = path(s);
        return job_worker_archive_copy(CopyJob{sources, path(dest), overwrite})(progress);
    }
    // Everything in the test folder that is not where a test put it.
    std::string stray_files(std::string_view folder) {
        std::string out;
        // find prints one line for each match of either pattern, at any depth, so callers compare
        // the result with an empty string.
        run_tool({"find", path(folder), "(", "-name", ".tmp*", "-o", "-name", ".*.varnwick-*.tmp", ")"}, "", &out);
        return out;
    }
    JobProgress progress;
};

// Our extraction gives exactly what the archivers' own tools give, and what
// was packed.
TEST_F(ArchiveExtract, ForeignArchivesMatchTheirOwnTools) {
    // The tools run inside "src" and pack ".", so member names start below that folder and each
    // result can be compared with "src" directly.
    make_sample_tree(path("src"));
    tool({"zip", "-q", "-r", "-0", "../stored.zip", "."}, "src");
    tool({"zip", "-q", "-r", "-9", "../best.zip", "."}, "src");
    tool({"7z", "a", "-tzip", "-bd", "../sevenz.zip", "."}, "src");
    tool({"7z", "a", "-ms=on", "-bd", "../solid.7z", "."}, "src");
    // Stored, and LZMA (which the library decodes, not we).
    tool({"7z", "a", "-mx0", "-bd", "../stored.7z", "."}, "src");
    tool({"7z", "a", "-m0=LZMA", "-bd", "../lzma.7z", "."}, "src");
    tool({"env", "LC_ALL=C.UTF-8", "bsdtar", "-czf", "../tree.tar.gz", "."}, "src");
    std::string streamed;
    // With "-" zip sends the archive to its standard output; the test captures it and writes the
    // file itself.
    ASSERT_EQ(run_tool({"zip", "-q", "-r", "-", "."}, path("src"), &streamed), 0);
    write("streamed.zip", streamed);
    // Built by hand with its own two files, one under a backslash path, so it has no counterpart
    // in "src".
    write("stored.rar", rar4_stored_bytes({{"readme.txt", "plain text\n"}, {"docs\\a.bin", std::string(5000, 'a')}}));

    struct Case {
        std::string archive;
        std::vector<std::string> own_tool;  // extracts into the folder given last
    };
    // Each command stops short of its destination, which the loop adds in the form the tool
    // expects.
    const std::vector<Case> cases = {
        {"stored.zip", {"unzip", "-q", "-o", path("stored.zip"), "-d"}},
        {"best.zip", {"unzip", "-q", "-o", path("best.zip"), "-d"}},
        {"streamed.zip", {"unzip", "-q", "-o", path("streamed.zip"), "-d"}},
        {"sevenz.zip", {"7z", "x", "-bd", "-y", path("sevenz.zip")}},
        {"solid.7z", {"7z", "x", "-bd", "-y", path("solid.7z")}},
        {"stored.7z", {"7z", "x", "-bd", "-y", path("stored.7z")}},
        {"lzma.7z", {"7z", "x", "-bd", "-y", path("lzma.7z")}},
        {"tree.tar.gz", {"bsdtar", "-xf", path("tree.tar.gz"), "-C"}},
        {"stored.rar", {"bsdtar", "-xf", path("stored.rar"), "-C"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string ours = "ours-" + c.archive, theirs = "theirs-" + c.archive;
        auto out = extract(c.archive, ours);
        ASSERT_TRUE(out.ok()) << test::english(out.error());
        // Archives made from "." can hold names starting with "./". Those must not be counted as
        // unsafe paths.
        EXPECT_EQ(test::english(*out).find("unsafe"), std::string::npos) << *out;
        // Has to exist before the tool starts: it is the tool's working folder, and bsdtar's -C
        // does not create it.
        mkdirs(theirs);
        std::vector<std::string> argv = c.own_tool;
        // 7z wants the folder joined to -o as one argument, whereas unzip's -d and bsdtar's -C
        // take it as the next one.
        if (argv[0] == "7z") {
            argv.push_back("-o" + path(theirs));
        } else {
            argv.push_back(path(theirs));
        }
        // Comes after the look at argv[0]; put in earlier, "env" would stand there and the 7z
        // branch would never be taken.
        argv.insert(argv.begin(), {"env", "LC_ALL=C.UTF-8"});
        // The tool runs in another folder, which is why the cases hold the archives' absolute
        // paths.
        ASSERT_EQ(run_tool(argv, path(theirs)), 0);
        EXPECT_EQ(diff_trees(ours, theirs), "");
        if (c.archive != "stored.rar") {
            EXPECT_EQ(diff_trees(ours, "src"), "");
        }
        EXPECT_EQ(progress.done, progress.total);
    }
}

// A 7z member whose stored bytes changed fails its CRC: the job fails naming
// the member and leaves nothing under its name, whether the member is handed
// to a writer thread (small) or written by the reading thread (larger).
TEST_F(ArchiveExtract, SevenZipMemberFailingItsCrcIsNotWritten) {
    for (const std::size_t size : {std::size_t{5000}, std::size_t{17} << 20}) {
        const std::string name = "crc" + std::to_string(size);
        SCOPED_TRACE(name);
        std::string data(size, 'q');
        // Overwrites four of the "q" bytes in the middle, at 2500 to 2503 for the small size, so
        // the place can be found again in the archive.
        data.replace(size / 2, 4, "MARK");
        write(name + "/a.txt", "first\n");
        write(name + "/b.bin", data);
        // With -mx0 the data is stored as it is. Compressed, "MARK" could not be searched for
        // below.
        tool({"7z", "a", "-mx0", "-bd", "../" + name + ".7z", "."}, name);
        std::string bytes = read(name + ".7z");
        const std::size_t at = bytes.find("MARK");
        ASSERT_NE(at, std::string::npos);
        // Changes one byte and no length, so the archive still reads normally and the member's CRC
        // is what gives the damage away.
        bytes[at] = 'W';
        write(name + ".7z", bytes);
        // Drops listings remembered earlier in the process, so this extraction starts from the
        // changed file.
        archive_listing_cache_clear();
        auto out = extract(name + ".7z", "out-" + name);
        ASSERT_FALSE(out.ok());
        EXPECT_NE(test::english(out.error()).find("b.bin"), std::string::npos) << test::english(out.error());
        EXPECT_FALSE(std::filesystem::exists(path("out-" + name + "/b.bin")));
        EXPECT_EQ(stray_files("out-" + name), "");
    }
}

// With no UTF-8 flag on the entry, the extraction has to read the name's bytes as code page 866:
// 0x8F becomes "П", 0xE0 "р", and so on.
TEST_F(ArchiveExtract, DosCyrillicNamesWithoutTheUtf8Flag) {
    mkdirs("cp");
    // "Привет.txt" as code page 866 bytes: not UTF-8, so zip stores them raw.
    const std::string name = "\x8F\xE0\xA8\xA2\xA5\xE2.txt";
    write("cp/" + name, "dos");
    tool({"zip", "-q", "../cp866.zip", name}, "cp");
    auto out = extract("cp866.zip", "ours");
    ASSERT_TRUE(out.ok()) << test::english(out.error());
    EXPECT_EQ(read("ours/Привет.txt"), "dos");
    // unzip keeps the stored bytes; the same bytes read as code page 866 give our name.
    mkdirs("theirs");
    tool({"unzip", "-q", path("cp866.zip"), "-d", path("theirs")});
    EXPECT_EQ(read("theirs/" + name), "dos");
    std::string converted;
    // The conversion goes through iconv so that the expected name is confirmed by something other
    // than our own decoder.
    ASSERT_EQ(run_tool({"sh", "-c", "ls theirs | iconv -f CP866 -t UTF-8"}, root, &converted), 0);
    EXPECT_EQ(converted, "Привет.txt\n");
}

TEST_F(ArchiveExtract, HostileNamesStayInside) {
    // The entry "l" is a symbolic link: its Unix mode 0120777 sits in the upper 16 bits of the
    // external attributes, and its data is the target. The next entry then tries to go through it.
    write("h.zip", zip_bytes({
                       {.name = "../evil.txt", .data = "e"},
                       {.name = "/abs.txt", .data = "e"},
                       {.name = "C:/x.txt", .data = "e"},
                       {.name = "a\\..\\..\\b.txt", .data = "e"},
                       {.name = "l", .data = "/etc", .external = 0120777u << 16},
                       {.name = "l/passwd", .data = "not a password"},
                       {.name = "a/b.txt", .data = "fine"},
                       {.name = "./", .external = 0x10},
                   }));
    write("h.tar.gz", tar_gz_bytes({
                          {.name = "../evil.txt", .data = "e"},
                          {.name = "l", .type = '2', .link = "/etc"},
                          {.name = "l/passwd", .data = "not a password"},
                          {.name = "hard", .type = '1', .link = "/etc/passwd"},
                          {.name = "dev", .type = '3'},
                          {.name = "a/b.txt", .data = "fine"},
                      }));
    mkdirs("box");
    struct Case {
        const char* archive;
        const char* summary;
    };
    // In the ZIP, four names climb out or are absolute, "l" is the link, and the two items are
    // "l/passwd" and "a/b.txt"; "./" adds to no count. In the tar, the unsafe two are
    // "../evil.txt" and the device "dev", and the hard link is counted with the links.
    for (const Case& c : {Case{"h.zip", "Extracted from “h.zip”: 2 items, unsafe paths skipped: 4, links left out: 1 (l)"},
                          Case{"h.tar.gz", "Extracted from “h.tar.gz”: 2 items, unsafe paths skipped: 2, links left out: "
                                           "2 (l, hard)"}}) {
        SCOPED_TRACE(c.archive);
        const std::string dest = std::string("box/") + c.archive;
        auto out = extract(c.archive, dest);
        ASSERT_TRUE(out.ok()) << test::english(out.error());
        EXPECT_EQ(test::english(*out), c.summary);
        EXPECT_EQ(read(dest + "/a/b.txt"), "fine");
        // With the link left out, nothing named "l" exists when "l/passwd" arrives, so the folder
        // is created inside the destination.
        EXPECT_EQ(read(dest + "/l/passwd"), "not a password");
        struct stat st {};
        // lstat looks at the entry itself; stat would follow a link and report a folder either
        // way.
        ASSERT_EQ(lstat(path(dest + "/l").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << "the link became a plain folder";
    }
    // Nothing landed beside the destinations.
    std::string found;
    // From "box/h.zip" the name "../evil.txt" would land as "box/evil.txt", so the level just
    // above the destinations is what has to be listed.
    run_tool({"find", path("box"), "-maxdepth", "1"}, "", &found);
    EXPECT_EQ(found, path("box") + "\n" + path("box/h.zip") + "\n" + path("box/h.tar.gz") + "\n");
    EXPECT_FALSE(std::filesystem::exists(path("evil.txt")));
    EXPECT_FALSE(std::filesystem::exists(path("b.txt")));
}

// The archivers' own archives of a tree with links: the links are left out
// (a link could lead anywhere once written) and the outcome counts and names
// them, in both languages.
TEST_F(ArchiveExtract, LinkMembersAreCountedAndNamed) {
    mkdirs("src/docs");
    write("src/docs/readme.txt", "read me");
    write("src/notes.txt", "notes");
    // One link points within the tree and the other to an absolute path outside it. Both are left
    // out alike.
    ASSERT_EQ(symlink("readme.txt", path("src/docs/latest").c_str()), 0);
    ASSERT_EQ(symlink("/etc", path("src/системная 🔗").c_str()), 0);
    // -y makes zip store the links themselves rather than the files they point to; -snl does the
    // same for 7z below.
    tool({"zip", "-q", "-r", "-y", "../links.zip", "."}, "src");
    tool({"env", "LC_ALL=C.UTF-8", "bsdtar", "-czf", "../links.tar.gz", "."}, "src");
    tool({"7z", "a", "-bd", "-snl", "../links.7z", "."}, "src");
    for (const char* archive : {"links.zip", "links.tar.gz", "links.7z"}) {
        SCOPED_TRACE(archive);
        for (const Language language : {Language::English, Language::Russian}) {
            // A separate folder for each language, so the second extraction does not meet the
            // files of the first.
            const std::string dest = std::string("out/") + archive + (language == Language::English ? "-en" : "-ru");
            auto out = extract(archive, dest);
            ASSERT_TRUE(out.ok()) << test::english(out.error());
            const std::string text = word(language, *out);
            EXPECT_NE(text.find(language == Language::English ? "links left out: 2 (" : "пропущено ссылок: 2 ("),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("docs/latest"), std::string::npos) << text;
            EXPECT_NE(text.find("системная 🔗"), std::string::npos) << text;
            EXPECT_EQ(text.find("unsafe"), std::string::npos) << text;
            EXPECT_EQ(read(dest + "/docs/readme.txt"), "read me");
            struct stat st {};
            // lstat fails only if nothing has that name, so a dangling link would be noticed as
            // well.
            EXPECT_NE(lstat(path(dest + "/docs/latest").c_str(), &st), 0) << "no link was written";
        }
    }
}

// "dest/sub" already leads to "outside" when "sub/file.txt" is to be written. The job must fail
// rather than follow it, and "outside" must stay empty.
TEST_F(ArchiveExtract, LinkPlantedInTheDestinationIsNotFollowed) {
    write("t.zip", zip_bytes({{.name = "sub/file.txt", .data = "x"}}));
    mkdirs("dest");
    mkdirs("outside");
    ASSERT_EQ(symlink(path("outside").c_str(), path("dest/sub").c_str()), 0);
    auto out = extract("t.zip", "dest");
    ASSERT_FALSE(out.ok());
    // Named by its path in the archive.
    EXPECT_EQ(text_of(out), "sub/file.txt: Cannot write through a link or junction");
    EXPECT_TRUE(std::filesystem::is_empty(path("outside")));
}

// The entry states 65536 bytes but its stream inflates to 64 MiB, 1024 times as much. The archive
// is first built with an empty bomb, then the stream is spliced in and each field that depends on
// it is patched.
TEST_F(ArchiveExtract, BombStopsAtItsStatedSize) {
    ZipMember bomb{.name = "bomb.bin", .stated_size = 65536};
    std::string bytes = zip_bytes({{.name = "first.txt", .data = "ok"}, bomb});
    // Replace the bomb's empty data by 64 MiB of zeros as Deflate.
    const std::size_t local = 30 + 9 + 2;
    const std::string stream = deflate_zeros(64ull << 20);
    // Ends right after the bomb's local header and name, at 41 + 30 + 8 = 79. As the bomb has no
    // data yet, the rest is the central directory and the end record.
    std::string head = bytes.substr(0, local + 30 + bomb.name.size());
    std::string tail = bytes.substr(head.size());
    // The method field lies at offset 8 of a local header and at offset 10 of a directory entry;
    // the value 8 means Deflate. Both copies have to agree.
    head[local + 8] = 8;
    // Skips the directory entry of "first.txt": 46 fixed bytes and the 9 of its name.
    const std::size_t bomb_cd = 46 + 9;
    tail[bomb_cd + 10] = 8;
    // The compressed size is written low byte first, at offset 18 of the local header and 20 of
    // the directory entry. The uncompressed size keeps its false 65536.
    const auto csize = static_cast<std::uint32_t>(stream.size());
    for (int i = 0; i < 4; ++i) {
        head[local + 18 + i] = static_cast<char>(csize >> (8 * i));
        tail[bomb_cd + 20 + i] = static_cast<char>(csize >> (8 * i));
    }
    std::string archive = head + stream + tail;
    // The directory now starts after the inserted stream, so its recorded place has to move too.
    // The local header offsets stay right, since nothing before the stream changed length.
    const auto cd_offset = static_cast<std::uint32_t>(head.size() + stream.size());
    // The end record is 22 bytes long without a comment and holds the directory's offset at byte
    // 16, which is 6 bytes from the end of the file.
    for (int i = 0; i < 4; ++i) archive[archive.size() - 6 + i] = static_cast<char>(cd_offset >> (8 * i));
    write("bomb.zip", archive);
    auto out = extract("bomb.zip", "dest");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(text_of(out), "bomb.bin: checksum mismatch — archive is corrupted");
    // A member finished before the failure stays; the failed one leaves neither a file nor a
    // temporary.
    EXPECT_EQ(read("dest/first.txt"), "ok");
    EXPECT_FALSE(std::filesystem::exists(path("dest/bomb.bin")));
    EXPECT_EQ(stray_files("dest"), "");
}

TEST_F(ArchiveExtract, ExistingFilesAreSkippedOrReplacedWhole) {
    write("t.zip", zip_bytes({{.name = "d/", .external = 0x10},
                              {.name = "d/a.txt", .data = "new a"},
                              {.name = "b.txt", .data = "new b"}}));
    // The entry "d/" is a folder and is not counted: three entries give two items.
    EXPECT_EQ(text_of(extract("t.zip", "dest")), "Extracted from “t.zip”: 2 items");
    write("dest/b.txt", "old b");
    EXPECT_EQ(text_of(extract("t.zip", "dest")), "Extracted from “t.zip”: 0 items, existing skipped: 2");
    // Skipped members count towards progress as well, so the job still ends at its total.
    EXPECT_EQ(progress.done, progress.total);
    EXPECT_EQ(read("dest/b.txt"), "old b");
    // An unusual mode, so that keeping it can be told from creating the file anew with a default
    // one.
    chmod(path("dest/b.txt").c_str(), 0640);
    EXPECT_EQ(text_of(extract("t.zip", "dest", true)), "Extracted from “t.zip”: 2 items");
    EXPECT_EQ(read("dest/b.txt"), "new b");
    struct stat st {};
    stat(path("dest/b.txt").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a replaced file keeps its mode";
}

TEST_F(ArchiveExtract, CancelKeepsFinishedMembersAndEveryOldFile) {
    // Large enough, at 24 MiB, for the eighth report to fall in the middle of this member.
    const std::string big(24 << 20, 'n');
    write("t.tar.gz", tar_gz_bytes({{.name = "small.txt", .data = "s"}, {.name = "big.bin", .data = big}}));
    write("dest/big.bin", "old content");
    // Set up by hand because extract() would replace the clock and the cancel hook.
    progress = JobProgress();
    progress.now = &jumping_clock;
    // The copy still acts on the job's own flag, so cancelling it from the callback stops the
    // worker.
    CancelFlag cancel = progress.cancel;
    int reports = 0;
    progress.repaint.attach([&] {
        if (++reports == 8) cancel.cancel();
    });
    auto out = job_worker_extract(ExtractJob{path("t.tar.gz"), path("dest"), true})(progress);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(test::english(out.error()), "Cancelled");
    // More than the one byte of "small.txt" and less than the size of "big.bin", so the cancel
    // came while the second member was being written.
    EXPECT_GT(progress.done, 1u);
    EXPECT_LT(progress.done, big.size());
    EXPECT_EQ(read("dest/small.txt"), "s");
    // Overwriting was allowed, yet the old file is untouched: new content does not take its place
    // until the member is complete.
    EXPECT_EQ(read("dest/big.bin"), "old content");
    EXPECT_EQ(stray_files("dest"), "");
}

TEST_F(ArchiveExtract, CopyOutOfArchiveFolders) {
    write("t.zip", zip_bytes({{.name = "docs/2024/report.txt", .data = "r"},
                              {.name = "docs/notes.txt", .data = "n"},
                              {.name = "docs/../../evil", .data = "e"},
                              {.name = "top.txt", .data = "t"}}));
    // The summary counts the two sources, not the files below them. The entry "docs/../../evil"
    // lies under the copied folder by its text but is not written.
    EXPECT_EQ(text_of(copy({"t.zip/docs", "t.zip/top.txt"}, "out")), "Copied: 2 items");
    EXPECT_EQ(read("out/docs/2024/report.txt"), "r");
    EXPECT_EQ(read("out/docs/notes.txt"), "n");
    EXPECT_EQ(read("out/top.txt"), "t");
    // Comes from the three files taken, "report.txt", "notes.txt" and "top.txt", of one byte each.
    EXPECT_EQ(progress.total, 3u);
    // One file under a new name, then again without overwriting.
    mkdirs("single");
    // "single" exists and "renamed.txt" does not, so the last part of the destination is taken as
    // the file's new name.
    EXPECT_EQ(text_of(copy({"t.zip/top.txt"}, "single/renamed.txt")), "Copied: 1 item");
    EXPECT_EQ(read("single/renamed.txt"), "t");
    // The source still counts as an item although its one file was left alone.
    EXPECT_EQ(text_of(copy({"t.zip/top.txt"}, "single/renamed.txt")), "Copied: 1 item, existing skipped: 1");
    EXPECT_EQ(text_of(copy({"t.zip/missing"}, "x")), "missing: Archive member not found");
    EXPECT_FALSE(std::filesystem::exists(path("evil")));
}

}  // namespace

namespace {

// Adds nothing to the fixture; it groups the tests below under a suite name of their own.
class ArchiveExtractPlaces : public ArchiveExtract {};

// A destination folder the user reached through a link (a linked
// ~/Downloads) is followed, as a copy's destination is, also when the
// extraction creates folders below it. (Links inside the destination stay
// refused: LinkPlantedInTheDestinationIsNotFollowed.)
TEST_F(ArchiveExtractPlaces, DestinationReachedThroughALinkIsFollowed) {
    write("t.zip", zip_bytes({{.name = "sub/file.txt", .data = "x"}}));
    mkdirs("real/Downloads");
    ASSERT_EQ(symlink(path("real/Downloads").c_str(), path("Downloads").c_str()), 0);
    // The first destination is the link itself; the second lies below it and has to be created on
    // the way. Both are read back through "real", which shows where the files truly are.
    for (const std::string dest : {"Downloads", "Downloads/new/deeper"}) {
        SCOPED_TRACE(dest);
        auto out = extract("t.zip", dest);
        ASSERT_TRUE(out.ok()) << test::english(out.error());
        EXPECT_EQ(read("real/" + dest + "/sub/file.txt"), "x");
    }
}

// A damaged member is named by its path in the archive; a file that cannot be
// replaced is named once.
TEST_F(ArchiveExtractPlaces, FailuresNameTheMemberOnce) {
    // The stated CRC of 1 is not that of "data", so the member fails its check once its content
    // has been read.
    write("bad.zip", zip_bytes({{.name = "папка/файл.bin", .data = "data", .utf8_flag = true, .stated_crc = 1}}));
    auto out = extract("bad.zip", "out");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(russian_text_of(out), "папка/файл.bin: контрольная сумма не совпадает — архив повреждён");

    write("good.zip", zip_bytes({{.name = "docs/a.txt", .data = "new"}}));
    mkdirs("over/docs");
    write("target.txt", "old");
    // The file to be replaced is itself a link. The job has to fail even with overwriting on, and
    // the link's target keeps its text.
    ASSERT_EQ(symlink(path("target.txt").c_str(), path("over/docs/a.txt").c_str()), 0);
    out = extract("good.zip", "over", true);
    ASSERT_FALSE(out.ok());
    const std::string text = text_of(out);
    EXPECT_TRUE(text.starts_with("docs/a.txt: ")) << text;
    // Searches from the first colon on, so the name in front is allowed and a second mention after
    // it is not.
    EXPECT_EQ(text.find("a.txt", text.find(':')), std::string::npos) << text;
    EXPECT_EQ(read("target.txt"), "old");
}

}  // namespace

namespace {

// A tar.gz listed while good and damaged afterwards (size and time kept, so
// the remembered listing still fits) is refused once its extraction reads on
// to the end, where gzip's check is.
TEST_F(ArchiveExtractPlaces, DamageAfterListingIsCaughtAtTheEnd) {
    write("src/a.txt", "first\n");
    write("src/b.txt", "second\n");
    tool({"bsdtar", "-czf", "../t.tar.gz", "a.txt", "b.txt"}, "src");
    // Leaves a listing in the cache that is matched to the file by size and time, which is why
    // both are put back below.
    ASSERT_TRUE(archive_list_members(path("t.tar.gz"), CancelFlag()).ok());
    struct stat before {};
    ASSERT_EQ(::stat(path("t.tar.gz").c_str(), &before), 0);
    std::string bytes = read("t.tar.gz");
    // gzip ends with a 4-byte CRC-32 and a 4-byte length, so the sixth byte from the end is the
    // third of the CRC. Flipping one bit keeps the file's size.
    bytes[bytes.size() - 6] = static_cast<char>(bytes[bytes.size() - 6] ^ 1);  // the CRC-32 at the end
    write("t.tar.gz", bytes);
    // Writing the file changed its modification time. Both stamps go back to the nanosecond, or
    // the cached listing would no longer fit.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("t.tar.gz").c_str(), times, 0), 0);
    auto out = extract("t.tar.gz", "out");
    ASSERT_FALSE(out.ok());
    // The error names the archive and not a member, because gzip's check covers the whole stream.
    EXPECT_EQ(text_of(out), "t.tar.gz: checksum mismatch — archive is corrupted");
}

}  // namespace
