/*
 * Checks how directory entries of a D64 image become archive members with unique, portable file
 * names, and how a member is looked up and turned into a listing entry. Hand-built entries go
 * straight into d64_members, so no disk image is needed; its result then feeds d64_find_member and
 * d64_member_entry. Naming depends on entry order, since an earlier entry keeps the plain name and
 * a later clash gets a number.
 */
#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "infra/d64/members.hpp"

using namespace varnwick;

namespace {

// An empty size stands for an entry whose data cannot be read; the default of 10 makes a readable
// one.
D64DirEntry entry(std::string name, std::uint8_t type, std::optional<std::uint64_t> size = 10) {
    D64DirEntry e;
    e.name = std::move(name);
    e.file_type = type;
    e.type_text = std::string(cbm_file_type_text(type));
    e.size = size;
    return e;
}

std::vector<std::string> names_of(const std::vector<D64DirEntry>& entries) {
    auto members = d64_members(entries);
    EXPECT_TRUE(members.ok());
    std::vector<std::string> out;
    for (const auto& m : *members) out.push_back(m.file_name);
    return out;
}

}  // namespace

TEST(D64Members, UniqueSafeFileNames) {
    struct Case {
        std::vector<D64DirEntry> entries;
        std::vector<std::string> want;
    };
    // Names clash without regard to case, also beyond ASCII, and with the extension included, so
    // GAME.seq needs no number. A numbered name can clash too: GAME (2) finds that name taken and
    // becomes GAME (2) (2). Trailing dots and spaces are dropped, which leaves nothing of ". .".
    const Case cases[] = {
        {{entry("GAME", kCbmPrg), entry("GAME", kCbmPrg), entry("GAME", kCbmPrg), entry("GAME", kCbmSeq)},
         {"GAME.prg", "GAME (2).prg", "GAME (3).prg", "GAME.seq"}},
        {{entry("MENU.PRG", kCbmPrg), entry("MENU.SEQ", kCbmPrg)}, {"MENU.prg", "MENU.SEQ.prg"}},
        {{entry("", kCbmPrg), entry(". .", kCbmPrg), entry("X. ", kCbmPrg)},
         {"unnamed.prg", "unnamed (2).prg", "X.prg"}},
        {{entry("CON", kCbmUsr), entry("nul", kCbmRel)}, {"_CON.usr", "_nul.rel"}},
        {{entry("A/B", kCbmPrg), entry("A[0D]B", kCbmDel), entry("<*?\":|\\>", kCbmSeq)},
         {"A_B.prg", "A[0D]B.del", "________.seq"}},
        {{entry("X", 5), entry("Y", 9)}, {"X.cbm", "Y.cbm"}},
        {{entry("game", kCbmPrg), entry("GAME", kCbmPrg), entry("GAME (2)", kCbmPrg)},
         {"game.prg", "GAME (2).prg", "GAME (2) (2).prg"}},
        {{entry("ÄB", kCbmPrg), entry("äb", kCbmPrg)}, {"ÄB.prg", "äb (2).prg"}},
    };
    for (const auto& c : cases) EXPECT_EQ(names_of(c.entries), c.want);
}

TEST(D64Members, CancelStopsNaming) {
    CancelFlag cancel;
    // The flag is set before the call, so even a single entry must give the error and not a list.
    cancel.cancel();
    auto r = d64_members({entry("A", kCbmPrg)}, &cancel);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_cancelled());
}

TEST(D64Members, FindIsExactAndEntriesCarryTheType) {
    auto members = d64_members({entry("GAME", kCbmPrg), entry("BROKEN", kCbmSeq, std::nullopt)});
    ASSERT_TRUE(members.ok());
    EXPECT_TRUE(d64_find_member(*members, "GAME.prg").ok());
    auto missing = d64_find_member(*members, "game.prg");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
    EXPECT_EQ(word(Language::Russian, missing.error().message), "Объект в архиве не найден");
    // Made in English, worded for the panel's language with the listing's other types.
    FileEntry unavailable = d64_member_entry((*members)[1], "/disks/a.d64");
    EXPECT_EQ(unavailable.type(), "C64 SEQ · unavailable");
    word_entry_types(std::span(&unavailable, 1), Language::Russian);
    EXPECT_EQ(unavailable.type(), "C64 SEQ · недоступно");
    // The result points into the members vector, so it is valid only while that vector lives
    // unchanged.
    EXPECT_EQ(d64_find_member(*members, "GAME.prg").value(), &(*members)[0]);

    const FileEntry game = d64_member_entry((*members)[0], "/disks/a.d64");
    EXPECT_EQ(game.name, "GAME.prg");
    EXPECT_EQ(game.os_name, "/disks/a.d64/GAME.prg");
    EXPECT_EQ(game.type(), "C64 PRG");
    EXPECT_EQ(game.size, 10u);
    EXPECT_EQ(game.attributes, "R");
    EXPECT_FALSE(game.is_dir);
    const FileEntry broken = d64_member_entry((*members)[1], "/disks/a.d64");
    EXPECT_EQ(broken.type(), "C64 SEQ · unavailable");
    EXPECT_EQ(broken.size, 0u);
}
