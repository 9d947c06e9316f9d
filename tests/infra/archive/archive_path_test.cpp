/*
 * Checks how names stored in archives become normalised member paths, and how a user's path splits
 * into a container file and the member inside it. The name tests work on strings alone and hold
 * the stateful parser to the stateless normaliser. The path tests first write small containers
 * into the fixture's folder, because a split depends on what is a file there and what is a folder.
 * The same paths then go to the functions that decide whether a place can be edited and whether it
 * lies inside a disk image.
 */
#include "infra/archive/archive_path.hpp"

#include <random>

#include "infra/archive/archive_fixtures.hpp"
#include "infra/archive/archive_rewrite.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::test;

namespace {

// Accepted names come back joined by backslashes whichever slash they used, and refused ones as
// nullopt. Empty and "." pieces are dropped, so "dir//sub/./file.txt" gives "dir\sub\file.txt". A
// name with no piece left after that, such as "./.", is refused like an empty one.
TEST(ArchiveMemberName, OnlySafeNamesBecomePaths) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"dir//sub/./file.txt", "dir\\sub\\file.txt"},
        {"dir/", "dir"},
        {"win/style\\name.txt", "win\\style\\name.txt"},
        {"Привет/мир 🌍.txt", "Привет\\мир 🌍.txt"},
        {"../x", std::nullopt},
        {"a/../../b", std::nullopt},
        {"a\\..\\..\\b", std::nullopt},
        {"/abs", std::nullopt},
        {"\\abs", std::nullopt},
        {"C:/x", std::nullopt},
        {"a/ b.", std::nullopt},
        {"nul.txt", std::nullopt},
        {"tab\there", std::nullopt},
        {"", std::nullopt},
        {"./.", std::nullopt},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(archive_normalize_member_name(name), expected) << name;
    }
}

// The parser an edit walks an archive with reuses the folder of the name
// before and takes plain ASCII names without decoding them: it must give
// exactly what the normalisation gives, name after name, whatever came
// before. Names are drawn from pieces that sit on every rule's edge.
TEST(ArchiveMemberName, ParserAgreesWithNormalisationNameAfterName) {
    // Bytes outside ASCII are here in both forms: "COM\xC2\xB9" is valid UTF-8, COM with a
    // superscript one, while "x\xFFy" is not UTF-8 at all. The two runs of "n" differ by one byte,
    // 255 and 256.
    const std::vector<std::string> pieces = {
        "d3",
        "file 12.txt",
        "CON",
        "con .txt",
        "COM1",
        "lpt9.log",
        "COM\xC2\xB9",
        "AUX  ",
        "conout$.x",
        "longer stem.",
        "trailing ",
        ".",
        "..",
        "a:b",
        "q?",
        "tab\t",
        "мир",
        "x\xFFy",
        "        z",
        "stem123.c",
        "abcdefgh",
        "abcdefg",
        "NUL.tar.gz",
        std::string(255, 'n'),
        std::string(256, 'n'),
        "",
    };
    const std::vector<std::string> separators = {"/", "\\", "//", "/./"};
    // The order matters: neighbours share a folder or fall back to its parent. After "d3/a" and
    // "d3/b" come two names under "d3/CON", then "d3/ok/", so a folder remembered from one name
    // must not leak into the next.
    std::vector<std::string> names = {"d3/a", "d3/b", "d3/", "d3/CON/x", "d3/CON/y", "d3/ok/", "d3/ok/z",
                                      "/abs", "./",   ".",   "a//",      "a/b/.",    "x"};
    // The fixed seed draws the same names on each run, so a mismatch can be repeated.
    std::mt19937 gen(36);
    for (int i = 0; i < 4000; ++i) {
        std::string name;
        const int parts = 1 + static_cast<int>(gen() % 4);
        for (int p = 0; p < parts; ++p) {
            // The second draw happens for the first piece alone, so about one name in 16 starts
            // with a separator, while later pieces are always preceded by one.
            if (p > 0 || gen() % 16 == 0) name += separators[gen() % separators.size()];
            name += pieces[gen() % pieces.size()];
        }
        if (gen() % 5 == 0) name += "/";
        names.push_back(name);
        // The same folder again, with another leaf.
        if (gen() % 2 == 0)
            names.push_back(name.substr(0, name.find_last_of("/\\") + 1) + pieces[gen() % pieces.size()]);
    }
    // One parser serves the whole list. A new one for each name would have no earlier folder to
    // reuse, and the comparison would prove nothing about it.
    MemberPathParser parser;
    int safe = 0;
    for (const std::string& name : names) {
        std::optional<MemberPath> expected;
        // A refused name leaves expected empty, so the parser has to refuse it too, not just agree
        // on the accepted ones.
        if (auto normal = archive_normalize_member_name(name)) expected = member_path_of(*normal);
        ASSERT_EQ(parser.parse(name), expected) << name;
        safe += expected.has_value();
    }
    // Both kinds are met often.
    EXPECT_GT(safe, 500);
    // Without these two floors the test could pass on names that are nearly all refused or nearly
    // all accepted.
    EXPECT_GT(static_cast<int>(names.size()) - safe, 500);
}

class ArchivePaths : public ArchiveTest {};

// The container is looked for on disk, not guessed from the extension: "photos.zip" is a folder
// here and gives no split, while the file "photos.ZIP" beside it does.
TEST_F(ArchivePaths, SplitAtTheDeepestContainerFile) {
    mkdirs("photos.zip/inside");  // a folder, never a container
    write("photos.ZIP", zip_bytes({{.name = "a.txt", .data = "A"}}));
    write("a.tar.gz", tar_gz_bytes({{.name = "x", .data = "x"}}));
    write("r.rar", rar4_stored_bytes({{"x", "x"}}));
    write("nested.zip", zip_bytes({{.name = "inner.zip", .data = "not opened here"}}));
    struct Case {
        std::string path;
        std::optional<std::pair<std::string, std::string>> split;
        std::optional<ArchiveFormat> editable;
    };
    // The last field is the format in which the place can be edited. It is a separate answer from
    // the split: the RAR file splits like the others but has no editable format.
    const std::vector<Case> cases = {
        {path("photos.zip/inside"), std::nullopt, std::nullopt},
        {path("photos.ZIP"), std::pair{path("photos.ZIP"), ""}, ArchiveFormat::Zip},
        {path("photos.ZIP/docs//2024/"), std::pair{path("photos.ZIP"), "docs\\2024"}, ArchiveFormat::Zip},
        {path("a.tar.gz/x"), std::pair{path("a.tar.gz"), "x"}, ArchiveFormat::TarGz},
        {path("r.rar/x"), std::pair{path("r.rar"), "x"}, std::nullopt},
        // A container inside a container is not a file on disk: the outer one splits.
        {path("nested.zip/inner.zip/y"), std::pair{path("nested.zip"), "inner.zip\\y"}, ArchiveFormat::Zip},
        {"sftp://host/home/a.zip/x", std::nullopt, std::nullopt},
        {"relative/a.zip", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto split = archive_split_path(c.path);
        // Has to stop the case on a mismatch, since the lines below read c.split whenever split
        // holds a value.
        ASSERT_EQ(split.has_value(), c.split.has_value());
        if (split) {
            EXPECT_EQ(split->container, c.split->first);
            EXPECT_EQ(split->member, c.split->second);
            // A path that ends at the container splits with an empty member and so does not count
            // as having one.
            EXPECT_EQ(archive_path_has_member(c.path), !c.split->second.empty());
        }
        auto editable = archive_editable_target(c.path);
        EXPECT_EQ(editable ? std::optional(editable->second) : std::nullopt, c.editable);
    }
    // An image on a server splits without asking the server.
    auto ftp = archive_split_path("d64+ftp://u@c64.local/games/disk.d64/PROG");
    ASSERT_TRUE(ftp);
    EXPECT_TRUE(ftp->remote_image);
    EXPECT_EQ(ftp->member, "PROG");
    // The extension decides here: the same address with .prg in place of .d64 does not split.
    EXPECT_FALSE(archive_split_path("d64+ftp://u@c64.local/games/disk.prg/PROG"));
}

TEST_F(ArchivePaths, DiskImagesInsideZip) {
    write("g.zip", zip_bytes({{.name = "games/disk.d64", .data = std::string(174848, '\0')},
                              {.name = "docs/readme.txt", .data = "r"}}));
    // The same name is a file in one entry and the parent folder of another. The folder wins, so
    // the path through it is no disk image.
    write("f.zip",
          zip_bytes({{.name = "games/disk.d64", .data = "x"}, {.name = "games/disk.d64/readme", .data = "r"}}));
    write("local.d64", std::string(174848, '\0'));
    using Found = std::optional<DiskImagePath>;
    struct Case {
        std::string container, inner;
        Found expected;
    };
    // The member comes in with backslashes, but the image's path is built with "/":
    // "games\disk.d64\PROG" becomes "g.zip/games/disk.d64" plus "PROG".
    const std::vector<Case> cases = {
        {path("g.zip"), "games\\disk.d64\\PROG", DiskImagePath{path("g.zip") + "/games/disk.d64", "PROG"}},
        {path("g.zip"), "games\\disk.d64", DiskImagePath{path("g.zip") + "/games/disk.d64", ""}},
        {path("g.zip"), "docs\\readme.txt", std::nullopt},
        {path("f.zip"), "games\\disk.d64\\PROG", std::nullopt},  // the name is a folder there
        {path("local.d64"), "PROG", DiskImagePath{path("local.d64"), "PROG"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.inner);
        // Three answers are told apart: an image path, an empty value when the member lies in no
        // image, and an error when the archive cannot be read.
        auto found = archive_locate_member(c.container, c.inner);
        ASSERT_TRUE(found.ok()) << test::english(found.error());
        EXPECT_EQ(*found, c.expected);
    }
    // Editing reaches folders of the archive, not the image inside it.
    EXPECT_TRUE(archive_editable_target(path("g.zip/no/such/folder")));
    EXPECT_FALSE(archive_editable_target(path("g.zip/games/disk.d64/PROG")));
    // The path of the image itself is not yet inside it; a further name after it is needed.
    EXPECT_FALSE(archive_path_in_d64_member(path("g.zip/games/disk.d64")));
    EXPECT_TRUE(archive_path_in_d64_member(path("g.zip/games/disk.d64/PROG")));
    // The answer is also true for an image that lies directly on disk, with no archive around it.
    EXPECT_TRUE(archive_path_in_d64_member(path("local.d64/PROG")));
    // A damaged archive answers with its reader's error.
    write("bad.zip", "not a zip at all, but long enough");
    auto bad = archive_locate_member(path("bad.zip"), "x.d64");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(test::english(bad.error()), "this is not a ZIP archive");
}

}  // namespace
