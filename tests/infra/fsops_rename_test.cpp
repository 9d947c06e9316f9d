/*
 * Checks the batch rename, which either carries out all pairs or puts every old name back.
 * Successful batches cover swaps, chains and pairs that change nothing; failing ones meet a taken
 * name, a duplicate target, an overlong name or another folder. After them the tests read the
 * contents, because after a swap the names alone would look right.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "domain/language.hpp"
#include "infra/fsops/rename_batch.hpp"
#include "infra/fsops_outcome.hpp"
#include "platform/file_ops_temp.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {
class FsopsRename : public TempTree {
protected:
    // Works on its own copy of the pairs and puts root before both names, so the tests can use
    // short names.
    Result<std::vector<RenamePair>> rename(std::vector<RenamePair> pairs) {
        for (auto& p : pairs) {
            p.first = path(p.first);
            p.second = path(p.second);
        }
        return fsops_rename_batch(pairs);
    }
    // Shows hidden names too, so a leftover temporary name would break the comparison. The home
    // entry belongs to the fixture.
    std::string listing() { return shell("ls -A '" + root + "' | tr '\n' ' '"); }
};
}  // namespace

TEST_F(FsopsRename, SwapsAndChainsGoThroughTemporaryNames) {
    write("a.txt", "A");
    write("b.txt", "B");
    auto r = rename({{"a.txt", "b.txt"}, {"b.txt", "a.txt"}});
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(r->size(), 2u);
    EXPECT_EQ(read("a.txt"), "B");
    EXPECT_EQ(read("b.txt"), "A");
    EXPECT_EQ(listing(), "a.txt b.txt home ");

    write("c", "C");
    // Before this a.txt holds B and b.txt holds A. Each target but b2 is vacated by another pair,
    // giving b2 = B, a.txt = A and b.txt = C.
    ASSERT_TRUE(rename({{"a.txt", "b2"}, {"b.txt", "a.txt"}, {"c", "b.txt"}}).ok());
    EXPECT_EQ(read("b.txt"), "C");

    // The end of the chain is taken: everything keeps its old name.
    write("d", "D");
    // d belongs to no source in the batch, so nothing will vacate it, and the two good pairs must
    // be undone with it.
    auto taken = rename({{"a.txt", "b.txt"}, {"b.txt", "c2"}, {"b2", "d"}});
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(test::english(taken.error()), "“" + path("d") + "” already exists. Changes reverted");
    EXPECT_EQ(read("a.txt"), "A");
    EXPECT_EQ(read("b.txt"), "C");
    EXPECT_EQ(read("b2"), "B");
    EXPECT_EQ(listing(), "a.txt b.txt b2 d home ");
}

TEST_F(FsopsRename, TheLongestNamesSwapThroughShortenedTemporaryNames) {
    // At 255 bytes there is no room to add anything to the name, so a temporary name has to drop
    // part of it.
    const std::string a(255, 'a'), b(255, 'b');
    write(a, "A");
    write(b, "B");
    auto r = rename({{a, b}, {b, a}});
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(read(a), "B");
    EXPECT_EQ(read(b), "A");
    EXPECT_EQ(listing(), a + " " + b + " home ");
}

TEST_F(FsopsRename, DirectModeNeverReplaces) {
    write("IMG.JPG", "big");
    write("img.jpg", "small");
    // The names differ only in case but are two files here, so this is a real conflict. README.txt
    // below has no such rival and succeeds.
    auto r = rename({{"IMG.JPG", "img.jpg"}});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(test::english(r.error()), "“" + path("img.jpg") + "” already exists. Changes reverted");
    EXPECT_EQ(read("img.jpg"), "small");

    write("readme.TXT", "r");
    ASSERT_TRUE(rename({{"readme.TXT", "README.txt"}}).ok());
    EXPECT_EQ(read("README.txt"), "r");

    auto none = rename({{"README.txt", "README.txt"}});
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    write("p", "p");
    write("q", "q");
    auto twice = rename({{"p", "same"}, {"q", "same"}});
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(read("p"), "p");
    EXPECT_EQ(read("q"), "q");

    for (const char* n : {"1", "2", "3", "4", "5"}) write(n, n);
    // The third target exceeds the name limit after two good pairs, so both must get their old
    // names back.
    auto third = rename({{"1", "one"}, {"2", "two"}, {"3", std::string(300, 'x')}, {"4", "four"}});
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(test::english(third.error()), "Failed to rename “3”: The name is too long. Changes reverted");
    EXPECT_EQ(read("1"), "1");
    EXPECT_EQ(read("2"), "2");
    EXPECT_EQ(read("4"), "4");

    // A rename keeps the item in its folder: the journal names items by
    // their names there. A pair into another folder changes nothing.
    auto elsewhere = rename({{"1", "one"}, {"2", "sub/two"}});
    ASSERT_FALSE(elsewhere.ok());
    EXPECT_EQ(test::english(elsewhere.error()), "A batch rename keeps every item in its folder: “" + path("sub/two") + "”");
    EXPECT_EQ(read("1"), "1");

    // Called without the helper, which would put root before the share path and hide its leading
    // backslashes.
    auto ru = fsops_rename_batch({{"\\\\server\\share", path("x")}});
    ASSERT_FALSE(ru.ok());
    EXPECT_EQ(test::russian(ru.error()), "Сначала откройте общую папку и выберите файлы внутри неё.");
}
