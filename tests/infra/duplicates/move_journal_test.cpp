// The move journal's file format: what is written reads back exactly, names
// that are not UTF-8 included, and a damaged journal is refused whole.
#include <gtest/gtest.h>

#include "domain/unicode_text.hpp"
#include "duplicate_tree.hpp"
#include "infra/duplicates/move_journal.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// The second entry carries the hard cases: bytes that are not UTF-8, a quote and a backslash in a
// path, and no archive folder.
TEST(MoveJournalFormat, WrittenEntriesReadBackExactly) {
    const std::vector<JournalEntry> entries{
        {"/p/a.jpg", "/p/Duplicates/a.jpg", "/p/b.jpg", std::string(64, 'a'), "Duplicates"},
        {"/p/фото/\xff\xfe.jpg", "/p/Duplicates/\xff\xfe.jpg", "/p/\"q\"\\.jpg", std::string(64, 'b'), std::nullopt},
    };
    const std::string text = journal_moves_json(entries);
    // The bytes 0xFF and 0xFE can never occur in valid UTF-8, so the writer has to encode them
    // some other way, and the reader has to turn that back into the same bytes for the comparison
    // with the entries below to hold.
    EXPECT_TRUE(is_valid_utf8(text));
    // This works as a test for compactness only while no path in the entries contains a space.
    EXPECT_EQ(text.find(' '), std::string::npos);  // compact
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("\"Source\":\"/p/a.jpg\",\"Destination\""), std::string::npos) << text;
    // The search starts at the second entry's path because the first entry does have an
    // ArchiveFolder field.
    EXPECT_EQ(text.find("ArchiveFolder", text.find("/p/фото")), std::string::npos) << "absent, not null";
    auto back = journal_moves_from_json(text);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, entries);
    EXPECT_EQ(journal_moves_json({}), "[]");
}

// The first three texts each read as one entry: an explicit null for the archive folder, an
// unknown field beside the known ones, and an array of four values in field order with the last
// one left out. The others must fail as a whole, even where the text begins well, as in "[] x".
TEST(MoveJournalFormat, ReadingAcceptsOtherShapesAndRefusesDamage) {
    const std::string h(64, 'c');
    const struct {
        std::string text;
        std::optional<std::string> error_part;  // nothing: reads as one entry
    } cases[] = {
        {"[{\"Source\":\"/s\",\"Destination\":\"/d\",\"Keeper\":\"/k\",\"Hash\":\"" + h + "\",\"ArchiveFolder\":null}]",
         std::nullopt},
        {"[{\"Note\":1,\"Source\":\"/s\",\"Destination\":\"/d\",\"Keeper\":\"/k\",\"Hash\":\"" + h + "\"}]",
         std::nullopt},
        {" [ [\"/s\", \"/d\", \"/k\", \"" + h + "\"] ] ", std::nullopt},
        {"[{\"Source\":\"/s\",\"Destination\":\"/d\",\"Keeper\":\"/k\"}]", "missing field `Hash`"},
        {"[{\"Source\":\"/s\",\"Source\":\"/t\",\"Destination\":\"/d\",\"Keeper\":\"/k\",\"Hash\":\"" + h + "\"}]",
         "duplicate field `Source`"},
        {"[[\"/s\",\"/d\",\"/k\"]]", "invalid length 3, expected struct Entry with 5 elements"},
        {"[{\"Source\":\"/s\"", "parse error"},
        {"[] x", "parse error"},
        {"{\"Source\":\"/s\"}", "expected a sequence"},
        {"[1]", "expected struct Entry"},
    };
    for (const auto& c : cases) {
        auto r = journal_moves_from_json(c.text);
        if (!c.error_part) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().message;
            ASSERT_EQ(r->size(), 1u);
            EXPECT_EQ((*r)[0].source, "/s");
            EXPECT_FALSE((*r)[0].archive_folder.has_value());
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_NE(test::english(r.error().message).find(*c.error_part), std::string::npos) << r.error().message;
        }
    }
}

// Adds nothing to the base; TEST_F takes the suite's name from the fixture class, so these tests
// get a name of their own.
class MoveJournalFolder : public test::DuplicateTree {};

TEST_F(MoveJournalFolder, ArchiveFolderListIsCheckedWhole) {
    // SetUp makes only the library folder, so there is no journal yet: that counts as an empty
    // list, not as an error.
    auto empty = journal_read_archive_folders(lib);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->names.empty());
    EXPECT_FALSE(exists("lib/.sorrelby-journal"));  // reading creates nothing

    const std::string journal = in_lib(".sorrelby-journal");
    ASSERT_TRUE(journal_record_archive_folder(lib, journal, "Duplicates").ok());
    // Names that differ only in case are one folder here: the call succeeds, but the list keeps
    // the first spelling and gains no second entry.
    ASSERT_TRUE(journal_record_archive_folder(lib, journal, "DUPLICATES").ok());
    ASSERT_TRUE(journal_record_archive_folder(lib, journal, "Копии").ok());
    EXPECT_EQ(read("lib/.sorrelby-journal/archive-folders.json"), "[\"Duplicates\",\"Копии\"]");

    // A list holding a reserved name is damaged as a whole: the names come
    // from the batches' journals (none here), and the damage is told.
    put(".sorrelby-journal/archive-folders.json", "[\"Duplicates\",\".sorrelby-journal\"]");
    // Damage does not make the read fail. The result is ok and carries the damage beside the
    // names, and "Duplicates" is dropped too although it is a valid name by itself.
    auto reserved = journal_read_archive_folders(lib);
    ASSERT_TRUE(reserved.ok());
    EXPECT_TRUE(reserved->names.empty());
    ASSERT_TRUE(reserved->damage.has_value());
    EXPECT_EQ(reserved->damage->kind, JournalDamageKind::ArchiveListDamaged);
    EXPECT_EQ(test::english(reserved->damage->detail), ".sorrelby-journal: This name is reserved");
    // Recording over a damaged list succeeds and hands back a value, but the new name is not
    // written: the file keeps its bytes.
    auto recorded = journal_record_archive_folder(lib, journal, "Новые");
    ASSERT_TRUE(recorded.ok());
    EXPECT_TRUE(recorded->has_value());
    EXPECT_EQ(read("lib/.sorrelby-journal/archive-folders.json"), "[\"Duplicates\",\".sorrelby-journal\"]");

    ASSERT_EQ(std::system(("rm -r '" + journal + "'").c_str()), 0);
    // The link's target is never created, so the refusal cannot depend on what lies behind the
    // link. The real folder had to go first, as symlink() fails on a name that exists.
    ASSERT_EQ(::symlink(path("elsewhere").c_str(), journal.c_str()), 0);
    auto linked = journal_read_archive_folders(lib);
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(test::english(linked.error().message), "Linked journal folder");
    auto lock = journal_lock(journal);
    EXPECT_FALSE(lock.ok());
}

// Comparing leading characters would let "/rootx/a.jpg" pass for "/root". The folder itself is not
// inside itself, with or without a trailing slash, letter case counts, and relative paths and ".."
// are refused.
TEST(MoveJournalPaths, InsideIsDecidedByWholeComponents) {
    const struct {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/root/a/x.jpg", "/root", true},    {"/root", "/root", false},         {"/root/", "/root", false},
        {"/rootx/a.jpg", "/root", false},    {"/Root/a.jpg", "/root", false},   {"/root/../etc/a", "/root", false},
        {"root/a.jpg", "/root", false},      {"/root/a:b.jpg", "/root", true},
    };
    for (const auto& c : cases) EXPECT_EQ(journal_check_inside(c.path, c.folder).ok(), c.inside) << c.path;
}

}  // namespace
}  // namespace varnwick
