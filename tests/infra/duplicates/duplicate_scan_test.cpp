// The duplicate scan on a real tree: its groups are those an outside
// duplicate finder (jdupes) gives for the same files, with links, hard
// links, empty files, archives and the finder's own folders in the tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <sstream>

#include "domain/media_path.hpp"
#include "duplicate_tree.hpp"
#include "infra/duplicates/duplicate_scan.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// The skipped lines as the window shows them in English.
std::vector<std::string> english_lines(const std::vector<Message>& lines) {
    std::vector<std::string> out;
    for (const Message& m : lines) out.push_back(test::english(m));
    return out;
}

using test::dup_test_bytes;
using InodeGroups = std::set<std::set<std::pair<std::uint64_t, std::uint64_t>>>;

std::pair<std::uint64_t, std::uint64_t> scan_test_inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return {st.st_dev, st.st_ino};
}

class DuplicateScan : public test::DuplicateTree {
protected:
    // X: three copies and a hard link of one of them; Y: a video pair plus a
    // copy below a folder that only shares the archive folder's name; Z has
    // X's size but other bytes.
    void build_library() {
        const std::string x = dup_test_bytes(1, 3000), y = dup_test_bytes(2, 70000), z = dup_test_bytes(3, 3000);
        put("2023/IMG_1.jpg", x);
        put("2023/IMG_1 - Copy.JPG", x);
        put("фото/снимок.jpeg", x);
        mkdirs("lib/2024");
        ASSERT_EQ(::link(in_lib("2023/IMG_1.jpg").c_str(), in_lib("2024/hard.jpg").c_str()), 0);
        put("2023/other.png", z);
        put("video/clip.mp4", y);
        put("video/clip copy.MOV", y);
        put("trip/Duplicates/clip.m2ts", y);
        put("写真/\xff\xfe.webp", z);
        put("写真/z2.heic", z);
        // Only hard links of one file, no other copy: no group.
        put("solo/one.jpg", dup_test_bytes(4, 500));
        ASSERT_EQ(::link(in_lib("solo/one.jpg").c_str(), in_lib("solo/two.jpg").c_str()), 0);
        // Not photos or videos, or empty, or links: never in a group.
        put("2023/notes.txt", x);
        put("2023/empty.jpg", "");
        put("2023/empty2.jpg", "");
        ASSERT_EQ(::symlink("IMG_1.jpg", in_lib("2023/link.jpg").c_str()), 0);
        ASSERT_EQ(::symlink(in_lib("2023").c_str(), in_lib("linked-folder").c_str()), 0);
        ASSERT_EQ(system(("cd '" + in_lib("2023") + "' && zip -q ../album.zip IMG_1.jpg other.png").c_str()), 0);
        // The finder's own folders: the archive folder under the root, the
        // journal, and an older archive folder the journal lists.
        put("Duplicates/IMG_1.jpg", x);
        put(".sorrelby-journal/archive-folders.json", "[\"Duplicates\",\"Old copies\"]");
        put(".sorrelby-journal/20240101-000000-000000000-abcdef/IMG_1.jpg", x);
        put("Old copies/clip.mp4", y);
        put("Sorrelby Duplicates/clip.mp4", y);
    }

    DuplicateScanResult scan(bool photos = true, bool videos = true) {
        auto r = duplicates_run_scan(DuplicateScanRequest{lib, "Duplicates", photos, videos}, CancelFlag{}, {});
        EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : test::english(r.error().message));
        return r.ok() ? *r : DuplicateScanResult{};
    }

    // jdupes' groups of the same library, limited like the scan: photos and
    // videos only, the finder's own folders left out, each file counted once
    // however many hard links it has.
    InodeGroups jdupes_groups(const std::string& options) const {
        std::istringstream out(shell("jdupes " + options + " -q '" + lib + "'"));
        InodeGroups groups;
        std::set<std::pair<std::uint64_t, std::uint64_t>> current;
        const auto close = [&] {
            if (current.size() > 1) groups.insert(current);
            current.clear();
        };
        for (std::string line; std::getline(out, line);) {
            if (line.empty()) {
                close();
                continue;
            }
            const std::string rel = line.substr(lib.size() + 1);
            const bool own = rel.starts_with("Duplicates/") || rel.starts_with(".sorrelby-journal/") ||
                             rel.starts_with("Old copies/") || rel.starts_with("Sorrelby Duplicates/");
            if (own || !(has_extension_in(rel, kPhotoExtensions) || has_extension_in(rel, kVideoExtensions)))
                continue;
            current.insert(scan_test_inode(line));
        }
        close();
        return groups;
    }

    static InodeGroups inode_groups(const DuplicateScanResult& r) {
        InodeGroups groups;
        for (const auto& g : r.groups) {
            std::set<std::pair<std::uint64_t, std::uint64_t>> one;
            for (const auto& c : g.copies) one.insert(scan_test_inode(c.path));
            EXPECT_EQ(one.size(), g.copies.size()) << "a file listed twice in one group";
            groups.insert(one);
        }
        return groups;
    }
};

TEST_F(DuplicateScan, GroupsEqualThoseOfJdupes) {
    if (::access("/usr/bin/jdupes", X_OK) != 0) GTEST_SKIP() << "jdupes is not installed (scripts/setup.sh)";
    build_library();
    const DuplicateScanResult r = scan();
    const InodeGroups ours = inode_groups(r);
    EXPECT_EQ(ours, jdupes_groups("-r"));
    EXPECT_EQ(ours, jdupes_groups("-r -H"));
    EXPECT_EQ(r.groups.size(), 3u);
}

TEST_F(DuplicateScan, ReportsOrderKeepersAndSkippedItems) {
    build_library();
    const DuplicateScanResult r = scan();
    ASSERT_EQ(r.groups.size(), 3u);
    // Smallest files first; within a group by lower-cased path.
    EXPECT_EQ(r.groups[0].copies.size(), 3u);  // X, its hard link shown once
    EXPECT_EQ(r.groups[0].copies[0].path, in_lib("2023/IMG_1 - Copy.JPG"));
    EXPECT_EQ(r.groups[0].copies[1].path, in_lib("2023/IMG_1.jpg"));
    EXPECT_EQ(duplicate_group_default_keeper(r.groups[0]), 1u);
    EXPECT_EQ(r.groups[1].copies.size(), 3u);  // Z: other.png, the non-UTF-8 name and the HEIC
    EXPECT_EQ(r.groups[1].copies[0].path, in_lib("2023/other.png"));
    EXPECT_EQ(r.groups[2].copies.size(), 3u);  // Y: only the root's own "Duplicates" is left out
    EXPECT_EQ(r.groups[2].copies[0].path, in_lib("trip/Duplicates/clip.m2ts"));
    EXPECT_EQ(r.groups[0].hash.size(), 64u);
    EXPECT_EQ(r.unmatched, 1u);  // the file with two names and no copy

    const std::vector<std::string> skipped = english_lines(r.skipped);
    const auto listed = [&](const std::string& line) {
        return std::find(skipped.begin(), skipped.end(), line) != skipped.end();
    };
    EXPECT_TRUE(listed(in_lib("2023/empty.jpg") + ": Empty file (0 bytes)"));
    EXPECT_TRUE(listed(in_lib("2023/empty2.jpg") + ": Empty file (0 bytes)"));
    const std::size_t hard_lines =
        std::count_if(skipped.begin(), skipped.end(),
                      [](const std::string& s) { return s.find(": Hard link of ") != std::string::npos; });
    EXPECT_EQ(hard_lines, 2u);  // 2024/hard.jpg and one of solo's two names
    EXPECT_EQ(r.skipped.size(), 4u);  // nothing about links, archives or the finder's folders

    const DuplicateScanResult videos = scan(false, true);
    ASSERT_EQ(videos.groups.size(), 1u);
    EXPECT_EQ(videos.unmatched, 0u);
    auto none = duplicates_run_scan(DuplicateScanRequest{lib, "Duplicates", false, false}, CancelFlag{}, {});
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(test::english(none.error().message), "Select photos or videos");
}

TEST_F(DuplicateScan, RootsThatAreRefused) {
    put("Duplicates/a.jpg", "a");
    put(".sorrelby-journal/archive-folders.json", "[\"Duplicates\"]");
    ASSERT_EQ(::symlink(lib.c_str(), path("linked").c_str()), 0);
    const struct {
        std::string root;
        std::string error;
    } cases[] = {
        {"", "cannot make an empty path absolute"},
        {"/proc", "Expected a drive or an SMB disk share"},
        {"/sys/kernel", "Expected a drive or an SMB disk share"},
        {"/dev", "Expected a drive or an SMB disk share"},
        {path("linked"), "Linked paths are skipped: " + path("linked")},
        {in_lib("Duplicates"), "The duplicates archive and journal are excluded"},
        {in_lib(".sorrelby-journal"), "The duplicates archive and journal are excluded"},
        {in_lib("Duplicates/a.jpg"), "The duplicates archive and journal are excluded"},
        {path("missing"), "No such file or folder"},
        {in_lib("Duplicates/../../lib/.sorrelby-journal/x"), "The duplicates archive and journal are excluded"},
    };
    for (const auto& c : cases) {
        auto r = duplicates_run_scan(DuplicateScanRequest{c.root, "Duplicates", true, true}, CancelFlag{}, {});
        ASSERT_FALSE(r.ok()) << c.root;
        EXPECT_EQ(test::english(r.error().message), c.error) << c.root;
    }
    put("x.jpg", "x");
    auto file_root = duplicates_run_scan(DuplicateScanRequest{in_lib("x.jpg"), "Duplicates", true, true}, CancelFlag{}, {});
    EXPECT_FALSE(file_root.ok());
    auto bad_name = duplicates_run_scan(DuplicateScanRequest{lib, ".SORRELBY-JOURNAL", true, true}, CancelFlag{}, {});
    ASSERT_FALSE(bad_name.ok());
    EXPECT_EQ(test::english(bad_name.error().message), "This name is reserved");
}

// A file that changes between the listing and its hashing is listed, not
// grouped; a cancel during hashing ends the scan without a result.
TEST_F(DuplicateScan, FileChangedOrCancelDuringComparing) {
    const std::string x = dup_test_bytes(9, 5000);
    put("a.jpg", x);
    put("b.jpg", x);
    put("c.jpg", x);
    bool grown = false;
    // The report that opens the comparing phase comes after the walk and
    // before any file is read.
    auto r = duplicates_run_scan(DuplicateScanRequest{lib, "Duplicates", true, false}, CancelFlag{},
                                 [&](const ScanProgress& p) {
                                     if (p.phase == ScanPhase::Comparing && !grown) {
                                         grown = true;
                                         std::FILE* f = std::fopen(in_lib("b.jpg").c_str(), "ab");
                                         std::fputc('!', f);
                                         std::fclose(f);
                                     }
                                 });
    ASSERT_TRUE(r.ok());
    ASSERT_TRUE(grown);
    ASSERT_EQ(r->groups.size(), 1u);
    EXPECT_EQ(r->groups[0].copies.size(), 2u);
    ASSERT_EQ(r->skipped.size(), 1u);
    EXPECT_EQ(test::english(r->skipped[0]), in_lib("b.jpg") + ": File changed during the scan");

    CancelFlag cancel;
    std::vector<ScanProgress> seen;
    auto canceled = duplicates_run_scan(DuplicateScanRequest{lib, "Duplicates", true, false}, cancel,
                                        [&](const ScanProgress& p) {
                                            seen.push_back(p);
                                            if (p.phase == ScanPhase::Comparing) cancel.cancel();
                                        });
    ASSERT_FALSE(canceled.ok());
    EXPECT_EQ(test::english(canceled.error().message), "Scan canceled");
    EXPECT_TRUE(canceled.error().is_cancelled());
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().total, 2u);  // the grown file has no size twin any more
    EXPECT_EQ(seen.back().found, 3u);
}

// Many files of one size that differ in their first block, after it, or
// not at all, and files no larger than one block: the groups are those of
// sha256sum over the same files, whichever worker hashed which file.
TEST_F(DuplicateScan, GroupsEqualThoseOfSha256sum) {
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 60; ++i) {
        std::string bytes = dup_test_bytes(500 + i % 20, 20000);
        if (i % 20 < 6) bytes[0] = static_cast<char>(i);           // differs in the first block
        if (i % 20 >= 6 && i % 20 < 9) bytes[19999] = static_cast<char>(i);  // only at the end
        if (i % 7 == 0) bytes.resize(4096);                        // exactly one block
        if (i % 11 == 0) bytes.resize(300);                        // less than one
        const std::string rel = "set" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".jpg";
        put(rel, bytes);
    }
    const DuplicateScanResult r = scan();
    std::set<std::set<std::string>> ours;
    for (const auto& g : r.groups) {
        std::set<std::string> names;
        for (const auto& c : g.copies) names.insert(c.path);
        EXPECT_EQ(shell("sha256sum '" + g.copies[0].path + "' | cut -c1-64"), g.hash + "\n");
        ours.insert(names);
    }
    std::map<std::string, std::set<std::string>> by_sum;
    std::istringstream sums(shell("cd '" + lib + "' && find . -type f -name '*.jpg' -print0 | xargs -0 sha256sum"));
    for (std::string line; std::getline(sums, line);) by_sum[line.substr(0, 64)].insert(in_lib(line.substr(68)));
    std::set<std::set<std::string>> theirs;
    std::uint64_t single = 0;
    for (const auto& [sum, names] : by_sum) {
        if (names.size() > 1) theirs.insert(names);
        else ++single;
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(r.unmatched, single);
}

// Windows device names are ordinary names on this host: media under "aux"
// or named "con.jpg" are found like any other (jdupes finds them too).
TEST_F(DuplicateScan, DeviceNamesAreOrdinaryNamesHere) {
    const std::string x = dup_test_bytes(40, 6000);
    for (const char* rel : {"con.jpg", "aux/IMG_2.jpg", "nul/prn/clock$.jpeg", "COM1 .jpg", "lpt1/photo.jpg"})
        put(rel, x);
    const DuplicateScanResult r = scan();
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].copies.size(), 5u);
    EXPECT_TRUE(r.skipped.empty()) << r.skipped.front();
    if (::access("/usr/bin/jdupes", X_OK) == 0) {
        EXPECT_EQ(inode_groups(r), jdupes_groups("-r"));
    }
}

TEST(DuplicateKeeper, FirstCopyWithoutTheWordCopy) {
    const struct {
        std::vector<std::string> names;
        std::size_t keeper;
    } cases[] = {
        {{"/p/x - Copy.jpg", "/p/x.jpg"}, 1},
        {{"/p/Copy of x.jpg", "/p/x.copy.jpg", "/p/photo_copy.jpg"}, 2},
        {{"/p/copy2.jpg", "/p/x.jpg"}, 0},
        {{"/p/xcopy.jpg", "/p/x.jpg"}, 0},
        {{"/p/Copy of a.jpg", "/p/b (COPY).jpg"}, 0},
        {{"/p/снимок copy.jpg", "/p/снимок.jpg"}, 1},
        {{"/p/éCopy.jpg", "/p/x.jpg"}, 0},  // a letter before it: not the word
        {{"/p/copy.jpg", "/p/x.jpg"}, 1},
    };
    for (const auto& c : cases) {
        DuplicateGroup g;
        for (const auto& n : c.names) g.copies.push_back(MediaFile{n, 1, 0, 0});
        EXPECT_EQ(duplicate_group_default_keeper(g), c.keeper) << c.names[0];
    }
}

}  // namespace
}  // namespace varnwick
