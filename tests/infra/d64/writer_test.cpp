/*
 * Checks the write side of D64 support: adding, skipping and replacing files, and refusing images
 * whose allocation cannot be fully accounted for. Sources go with an image into d64_write_files,
 * which returns a new image and counts of added, replaced and skipped files; most results are read
 * back through d64_parse and d64_extract_file, others are compared byte by byte. d64_plan_write
 * decides by name alone which sources get written. Several expected addresses rest on the
 * allocation order, which starts at 17/0 and steps by 10 sectors.
 */
#include <gtest/gtest.h>

#include "d64_fixtures.hpp"
#include "infra/d64/reader.hpp"
#include "infra/d64/writer.hpp"
#include "infra/d64/writer_state.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::testing;

namespace {

D64WriteSource prg(const std::string& name, std::size_t size, std::uint32_t seed = 1) {
    return D64WriteSource{name, pattern(size, seed), kWritePrg};
}

std::string write_error(const Bytes& image, const std::vector<D64WriteSource>& sources, bool replace = false) {
    // The marker for success lets one string comparison cover both refused and accepted writes.
    auto r = d64_write_files(image, sources, replace);
    return r.ok() ? std::string("(written)") : test::english(r.error());
}

// The pointer aims into the image's own buffer, so the image must outlive it and must not be
// resized meanwhile.
const std::uint8_t* sector_at(const Bytes& image, unsigned t, unsigned s) { return image.data() + d64_offset(t, s); }

Bytes extract_named(const Bytes& image, const std::string& name) {
    auto parsed = d64_parse(image);
    EXPECT_TRUE(parsed.ok());
    for (const auto& e : parsed->entries) {
        // Names are compared as the parser decodes them, so a file written as "big" has to be
        // asked for as "BIG". The first match wins.
        if (e.name == name) {
            auto data = d64_extract_file(image, e.slot);
            EXPECT_TRUE(data.ok()) << name << ": " << test::english(data.error());
            return data.ok() ? *data : Bytes{};
        }
    }
    ADD_FAILURE() << "no entry " << name;
    return {};
}

// A blank disk with `count` one-sector files on tracks 1–17 as a cc1541-free base.
Bytes disk_with_files(unsigned count) {
    Bytes image = blank_d64();
    std::vector<D64WriteSource> sources;
    // The index is also the pattern seed, so a later test can state the content it expects: F0
    // holds pattern(10, 0).
    for (unsigned i = 0; i < count; ++i) sources.push_back(prg("F" + std::to_string(i), 10, i));
    auto r = d64_write_files(image, sources, false);
    EXPECT_TRUE(r.ok()) << test::english(r.error());
    return r->image;
}

}  // namespace

TEST(D64Writer, OneBytePrgIntoBlankDisk) {
    const Bytes blank = blank_d64();
    auto r = d64_write_files(blank, std::vector{D64WriteSource{"a", {0x42}, kWritePrg}}, false);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(r->added, 1u);
    const std::uint8_t* slot = sector_at(r->image, 18, 1);
    EXPECT_EQ(slot[2], 0x82);
    EXPECT_EQ(slot[3], 17);
    EXPECT_EQ(slot[4], 0);
    // The lower-case source name is stored as PETSCII 0x41, and 0xA0 fills the rest of the 16-byte
    // name field.
    EXPECT_EQ(slot[5], 0x41);
    EXPECT_EQ(slot[6], 0xA0);
    // The block count is stored low byte first.
    EXPECT_EQ(slot[30], 1);
    EXPECT_EQ(slot[31], 0);
    const std::uint8_t* data = sector_at(r->image, 17, 0);
    EXPECT_EQ(data[0], 0x00);
    // In a final sector this is the index of the last used byte: one data byte at offset 2 gives
    // 2.
    EXPECT_EQ(data[1], 0x02);
    EXPECT_EQ(data[2], 0x42);
    EXPECT_EQ(d64_parse(r->image)->free_blocks, 663);
}

TEST(D64Writer, ChainLayoutBySize) {
    struct Case {
        std::size_t size;
        std::uint16_t blocks;
        std::uint8_t last_t, last_s, last_len;
    };
    // The last length is the remaining bytes plus 1. An empty file still takes one block, with
    // length 1; 254 bytes just fill a block, and 255 need a second one holding a single byte. For
    // 40000 bytes, 157 blocks hold 39878 and the 158th the other 122.
    const Case cases[] = {
        {0, 1, 17, 0, 1},    {1, 1, 17, 0, 2},      {254, 1, 17, 0, 255},
        {255, 2, 17, 10, 2}, {508, 2, 17, 10, 255}, {40000, 158, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto r = d64_write_files(blank_d64(), std::vector{prg("X", c.size)}, false);
        ASSERT_TRUE(r.ok()) << c.size;
        auto parsed = d64_parse(r->image);
        ASSERT_EQ(parsed->entries.size(), 1u);
        EXPECT_EQ(parsed->entries[0].blocks, c.blocks) << c.size;
        EXPECT_EQ(parsed->entries[0].size, c.size);
        EXPECT_EQ(parsed->free_blocks, 664 - c.blocks);
        EXPECT_EQ(extract_named(r->image, "X"), pattern(c.size, 1)) << c.size;
        // Track 0 in the table means that the position of the last sector is not checked for this
        // size.
        if (c.last_t != 0) {
            const std::uint8_t* last = sector_at(r->image, c.last_t, c.last_s);
            EXPECT_EQ(last[0], 0);
            EXPECT_EQ(last[1], c.last_len) << c.size;
        }
    }
    // 255 bytes: 17/0 links to 17/10.
    auto r = d64_write_files(blank_d64(), std::vector{prg("X", 255)}, false);
    EXPECT_EQ(sector_at(r->image, 17, 0)[0], 17);
    EXPECT_EQ(sector_at(r->image, 17, 0)[1], 10);
}

TEST(D64Writer, SeqTypeAndTrackOrder) {
    // Track 17 holds 21 sectors; the 22nd block goes to track 19.
    auto r = d64_write_files(blank_d64(), std::vector{D64WriteSource{"S", pattern(254 * 22, 3), kWriteSeq}}, false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(sector_at(r->image, 18, 1)[2], 0x81);
    EXPECT_EQ(sector_at(r->image, 17, 11)[0], 19);  // 11 is the last of track 17's interleave order
    EXPECT_EQ(sector_at(r->image, 17, 11)[1], 0);
}

TEST(D64Writer, InterleaveOrders) {
    struct Case {
        unsigned track, start, step;
        std::vector<std::uint8_t> want;
    };
    // The next sector is the previous one plus the step, less the sector count when past the end:
    // on 21 sectors, 20 + 10 gives 9. In these cases step and count have no common factor, so the
    // walk covers the track without meeting a used sector. The third case is the directory order,
    // which starts at 1 and steps by 3.
    const Case cases[] = {
        {1, 0, 10, {0, 10, 20, 9, 19, 8, 18, 7, 17, 6, 16, 5, 15, 4, 14, 3, 13, 2, 12, 1, 11}},
        {19, 0, 10, {0, 10, 1, 11, 2, 12, 3, 13, 4, 14, 5, 15, 6, 16, 7, 17, 8, 18, 9}},
        {18, 1, 3, {1, 4, 7, 10, 13, 16, 0, 3, 6, 9, 12, 15, 18, 2, 5, 8, 11, 14, 17}},
    };
    for (const auto& c : cases) EXPECT_EQ(d64_interleave_order(c.track, c.start, c.step), c.want) << c.track;
}

TEST(D64Writer, DirectoryGrowsAndFills) {
    // A directory sector has room for 8 entries, so these files fill 18/1 and the ninth needs a
    // new sector, 18/4.
    Bytes image = disk_with_files(8);
    auto ninth = d64_write_files(image, std::vector{prg("NINTH", 1)}, false);
    ASSERT_TRUE(ninth.ok());
    EXPECT_EQ(sector_at(ninth->image, 18, 1)[0], 18);
    EXPECT_EQ(sector_at(ninth->image, 18, 1)[1], 4);
    EXPECT_EQ(sector_at(ninth->image, 18, 4)[0], 0);
    // The last directory sector is marked as used to its end, whatever number of entries it holds.
    EXPECT_EQ(sector_at(ninth->image, 18, 4)[1], 0xFF);
    EXPECT_EQ(d64_parse(ninth->image)->entries.size(), 9u);

    // Track 18 has 18 sectors besides the header, so the directory ends at 18 × 8 = 144 entries,
    // although 520 data blocks are still free.
    Bytes full = disk_with_files(144);
    auto parsed = d64_parse(full);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->entries.size(), 144u);
    EXPECT_EQ(parsed->free_blocks, 664 - 144);  // directory sectors lie outside the count
    EXPECT_EQ(write_error(full, {prg("ONE MORE", 1)}), "The D64 directory is full.");
}

TEST(D64Writer, FullDiskAndReplacementOnAFullDisk) {
    // 254 × 664 = 168656 bytes is the most one file can hold; one byte more needs a 665th block.
    auto r = d64_write_files(blank_d64(), std::vector{prg("BIG", 254 * 664)}, false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(d64_parse(r->image)->free_blocks, 0);
    // Even an empty file needs one block, so it no longer fits.
    EXPECT_EQ(write_error(r->image, {prg("MORE", 0)}), "The D64 does not have enough free blocks for “MORE”.");
    EXPECT_EQ(write_error(blank_d64(), {prg("huge", 254 * 664 + 1)}),
              "The D64 does not have enough free blocks for “huge”.");
    // The old sectors are freed first, so a same-size replacement fits.
    auto again = d64_write_files(r->image, std::vector{prg("big", 254 * 664, 9)}, true);
    ASSERT_TRUE(again.ok()) << test::english(again.error());
    EXPECT_EQ(again->replaced, 1u);
    EXPECT_EQ(again->added, 0u);
    EXPECT_EQ(extract_named(again->image, "BIG"), pattern(254 * 664, 9));
}

TEST(D64Writer, NameMappingOutcomes) {
    // Start 0/0 with block count 0 makes these valid empty files; planning here depends only on
    // their names, type bytes and the replace flag.
    Bytes image = blank_d64();
    put_entry(image, 1, 0, 0x82, "GAME", 0, 0, 0);
    put_entry(image, 1, 1, 0xC2, "LOCKED", 0, 0, 0);
    put_entry(image, 1, 2, 0x83, "USER", 0, 0, 0);
    put_entry(image, 1, 3, 0x82, "TWICE", 0, 0, 0);
    put_entry(image, 1, 4, 0x82, "TWICE", 0, 0, 0);
    struct Case {
        std::vector<std::string> names;
        bool replace;
        const char* want;
    };
    // The same-name check works on the converted names, so "game" and "GAME" collide before the
    // disk's entries matter. The locked and USR entries are refused here with replace set.
    const Case cases[] = {
        {{"game", "GAME"}, false, "Several source files map to the same D64 filename “GAME”."},
        {{"twice"}, false, "The D64 contains several entries named “TWICE”."},
        {{"locked"}, true, "D64 entry “LOCKED” is locked."},
        {{"user"}, true, "Only closed ordinary PRG and SEQ entries can be replaced (“USER”)."},
        {{"bad_name"}, false, "Character “_” cannot be represented in PETSCII."},
        {{""}, false, "D64 filename cannot be empty."},
    };
    for (const auto& c : cases) {
        auto r = d64_plan_write(image, c.names, c.replace);
        ASSERT_FALSE(r.ok()) << c.want;
        EXPECT_EQ(test::english(r.error()), c.want);
    }
    // Without replace, an existing name is skipped, so the locked entry causes no error. True in
    // the result means the source will be written.
    auto plan = d64_plan_write(image, std::vector<std::string>{"game", "locked", "new"}, false);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(*plan, (std::vector<bool>{false, false, true}));
    auto replace_plan = d64_plan_write(image, std::vector<std::string>{"game", "new"}, true);
    ASSERT_TRUE(replace_plan.ok());
    EXPECT_EQ(*replace_plan, (std::vector<bool>{true, true}));
}

TEST(D64Writer, SkipsWithoutCheckingAndEmptyListIsUnchanged) {
    Bytes image = blank_d64();
    put_entry(image, 1, 0, 0x82, "GAME", 0, 0, 0);
    image[d64_offset(18, 0) + 2] = 0x42;  // would be refused as nonstandard
    auto skipped = d64_write_files(image, std::vector{prg("game", 10)}, false);
    ASSERT_TRUE(skipped.ok());
    EXPECT_EQ(skipped->image, image);
    EXPECT_EQ(skipped->skipped, 1u);
    auto none = d64_write_files(image, std::vector<D64WriteSource>{}, false);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none->image, image);
    EXPECT_EQ(none->added + none->replaced + none->skipped, 0u);
}

TEST(D64Writer, RefusesImagesItCannotAccountFor) {
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
        const char* want;
    };
    // The damage in a case is kept to one fault where possible: mark_used keeps the map in step
    // with the added chains, so the intended check reports and not the one for used sectors marked
    // free.
    const Case cases[] = {
        {"DOS version", [](Bytes& i) { i[d64_offset(18, 0) + 2] = 0x42; },
         "This D64 DOS version is write-protected or uses a nonstandard format."},
        {"GEOS disk",
         [](Bytes& i) {
             const char sig[] = "GEOS format";
             // Copies the 11 letters without the terminating zero.
             std::copy(sig, sig + 11, i.begin() + d64_offset(18, 0) + 0xAD);
         },
         "GEOS disk images cannot be edited as ordinary 1541 disks."},
        {"count disagrees", [](Bytes& i) { i[d64_offset(18, 0) + 4 + 4 * 4] = 3; },
         "Inconsistent D64 allocation map on track 5."},
        {"used sector marked free",
         [](Bytes& i) {
             i[d64_offset(18, 0) + 4 + 4 * 17 + 1] |= 0x02;
             // Raising the count along with the bit keeps the two in agreement; otherwise the
             // check for an inconsistent track would report first.
             i[d64_offset(18, 0) + 4 + 4 * 17] += 1;
         },
         "The D64 allocation map marks used track 18, sector 1 as free."},
        {"directory leaves track 18",
         [](Bytes& i) {
             link(i, 18, 1, 17, 5);
             mark_used(i, 17, 5);
         },
         "Writing requires the 1541 directory to stay on track 18."},
        {"directory loop",
         [](Bytes& i) {
             link(i, 18, 1, 18, 4);
             link(i, 18, 4, 18, 4);
             mark_used(i, 18, 4);
         },
         "Invalid D64 directory chain at track 18, sector 4."},
        {"cross-linked",
         [](Bytes& i) {
             put_entry(i, 1, 0, 0x82, "A", 17, 0, 1);
             put_entry(i, 1, 1, 0x82, "B", 17, 0, 1);
             // Last-byte index 2 is a valid one-byte file, so A alone passes, and the fault is
             // that B claims the same sector.
             link(i, 17, 0, 0, 2);
             mark_used(i, 17, 0);
         },
         "D64 chains overlap or loop at track 17, sector 0."},
        {"file chain loops",
         [](Bytes& i) {
             put_entry(i, 1, 0, 0x82, "A", 17, 0, 2);
             link(i, 17, 0, 17, 10);
             link(i, 17, 10, 17, 0);
             mark_used(i, 17, 0);
             mark_used(i, 17, 10);
         },
         "D64 chains overlap or loop at track 17, sector 0."},
        {"final length 0",
         [](Bytes& i) {
             put_entry(i, 1, 0, 0x82, "A", 17, 0, 1);
             mark_used(i, 17, 0);
         },
         "Invalid final sector length for “A”."},
        {"empty chain with blocks", [](Bytes& i) { put_entry(i, 1, 0, 0x82, "A", 0, 0, 2); },
         "Invalid empty chain for D64 entry “A”."},
        {"unclosed entry", [](Bytes& i) { put_entry(i, 1, 0, 0x02, "OPEN", 0, 0, 0); },
         "The allocation of unusual or unclosed D64 entry “OPEN” cannot be safely edited."},
        {"odd type", [](Bytes& i) { put_entry(i, 1, 0, 0x85, "ODD", 0, 0, 0); },
         "The allocation of unusual or unclosed D64 entry “ODD” cannot be safely edited."},
        {"GEOS file",
         [](Bytes& i) {
             put_entry(i, 1, 0, 0x82, "GEO", 0, 0, 0);
             // A side-sector track in an entry that is not REL marks it as unusual, since those
             // sectors would belong to no known chain.
             i[d64_offset(18, 1) + 21] = 19;
         },
         "The allocation of unusual or unclosed D64 entry “GEO” cannot be safely edited."},
        {"REL without side sectors",
         [](Bytes& i) {
             put_entry(i, 1, 0, 0x84, "REL", 17, 0, 1);
             link(i, 17, 0, 0, 2);
             mark_used(i, 17, 0);
         },
         "A D64 REL index disagrees with its allocated sector chains."},
        {"invalid file link", [](Bytes& i) { put_entry(i, 1, 0, 0x82, "A", 17, 21, 1); },
         "Invalid D64 track 17, sector 21 (35-track image)."},
        {"sound sectors carry 0", [](Bytes& i) { add_error_table(i, 0); },
         "D64 error table marks track 18, sector 0 as damaged."},
    };
    for (const auto& c : cases) {
        Bytes image = blank_d64();
        c.damage(image);
        // The source name is not on the disk, so there is something to write and the image gets
        // checked; a source that is skipped would leave the damage unnoticed.
        EXPECT_EQ(write_error(image, {prg("NEW", 10)}), c.want) << c.what;
    }
}

TEST(D64Writer, AcceptsAConsistentRelFile) {
    Bytes image = blank_d64();
    // The 3 blocks are two data sectors and one side sector, which the entry names separately in
    // bytes 21 and 22.
    put_entry(image, 1, 0, 0x84, "REL", 17, 0, 3);
    std::uint8_t* slot = image.data() + d64_offset(18, 1);
    slot[21] = 19;
    slot[22] = 0;
    slot[23] = 20;
    link(image, 17, 0, 17, 10);
    link(image, 17, 10, 0, 21);
    std::uint8_t* side = image.data() + d64_offset(19, 0);
    side[0] = 0;
    side[1] = 17;
    // Bytes 4 and 5 list this side sector itself, and from byte 16 on come the data sectors in
    // chain order. The writer compares both lists with the chains it has followed.
    side[4] = 19;
    side[5] = 0;
    side[16] = 17;
    side[17] = 0;
    side[18] = 17;
    side[19] = 10;
    for (auto [t, s] : {std::pair{17, 0}, {17, 10}, {19, 0}}) mark_used(image, t, s);
    auto r = d64_write_files(image, std::vector{prg("NEW", 300)}, false);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    // The new file avoids the REL file's sectors.
    EXPECT_EQ(sector_at(r->image, 18, 1)[32 + 3], 17);
    // The order on track 17 is 0, 10, 20; the first two are taken, so the 300-byte file starts at
    // 17/20.
    EXPECT_EQ(sector_at(r->image, 18, 1)[32 + 4], 20);

    // The index table must list its own side sector.
    side[4] = 0;
    // The side pointer still refers to the original image, because writing returned a separate
    // copy.
    EXPECT_EQ(write_error(image, {prg("NEW", 1)}), "A D64 REL index disagrees with its allocated sector chains.");
}

TEST(D64Writer, ErrorTablesWithSoundSectors) {
    Bytes image = blank_d64();
    add_error_table(image, 1);
    image[174848 + *d64_sector_index(35, 17, 0)] = 5;   // damaged: never used for data
    image[174848 + *d64_sector_index(35, 17, 10)] = 0;  // not 1: the writer does not trust it
    // With 17/0 and 17/10 ruled out, the next sector in the order is 17/20, even though the
    // allocation map shows all three as free.
    auto r = d64_write_files(image, std::vector{prg("A", 1)}, false);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(sector_at(r->image, 18, 1)[3], 17);
    EXPECT_EQ(sector_at(r->image, 18, 1)[4], 20);
    EXPECT_EQ(r->image.size(), image.size());
    // The error table is carried over byte for byte, also for the sector that was just written.
    EXPECT_TRUE(std::equal(image.begin() + 174848, image.end(), r->image.begin() + 174848));
}

TEST(D64Writer, FortyTrackImagesKeepFilesOnTheFirst35Tracks) {
    Bytes image = blank_d64(40);
    // Marks all 17 sectors of each extra track as free: count 17, then bits 0x1FFFF. Without this
    // map the test could not show that free space there is left alone.
    for (int i = 0; i < 5; ++i) {
        std::uint8_t* e = image.data() + d64_offset(18, 0) + 0xC0 + 4 * i;
        e[0] = 17;
        e[1] = 0xFF;
        e[2] = 0xFF;
        e[3] = 0x01;
    }
    auto r = d64_write_files(image, std::vector{prg("A", 254 * 664)}, false);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    // The 664 blocks on the first 35 tracks are used up; the 85 free ones beyond them do not help.
    EXPECT_EQ(write_error(r->image, {prg("B", 1)}), "The D64 does not have enough free blocks for “B”.");

    // A file on track 36 cannot be replaced.
    Bytes ext = image;
    put_entry(ext, 1, 0, 0x82, "FAR", 36, 0, 1);
    link(ext, 36, 0, 0, 2);
    EXPECT_EQ(write_error(ext, {prg("FAR", 1)}, true), "Cannot replace a file using reserved or extended tracks.");
    // The file on track 36 blocks only its own replacement; adding another file to the same disk
    // still works.
    EXPECT_EQ(write_error(ext, {prg("NEAR", 1)}), "(written)");

    // DOS version 'P' is writable only with its "2P" mark, and only on 40 tracks.
    Bytes prologic = blank_d64(40);
    prologic[d64_offset(18, 0) + 2] = 'P';
    EXPECT_EQ(write_error(prologic, {prg("A", 1)}),
              "This D64 DOS version is write-protected or uses a nonstandard format.");
    prologic[d64_offset(18, 0) + 0xB9] = '2';
    prologic[d64_offset(18, 0) + 0xBA] = 'P';
    EXPECT_EQ(write_error(prologic, {prg("A", 1)}), "(written)");
    Bytes short_prologic = blank_d64();
    short_prologic[d64_offset(18, 0) + 2] = 'P';
    short_prologic[d64_offset(18, 0) + 0xB9] = '2';
    short_prologic[d64_offset(18, 0) + 0xBA] = 'P';
    EXPECT_EQ(write_error(short_prologic, {prg("A", 1)}),
              "This D64 DOS version is write-protected or uses a nonstandard format.");
    // A version byte of 0 is accepted for writing as well, without any further mark.
    Bytes zero_version = blank_d64();
    zero_version[d64_offset(18, 0) + 2] = 0;
    EXPECT_EQ(write_error(zero_version, {prg("A", 1)}), "(written)");
}

TEST(D64Writer, ReplaceRewritesTheSlotInPlace) {
    Bytes image = disk_with_files(3);
    // "f1" maps to the existing F1. The source type wins, so the entry turns from PRG to SEQ, and
    // 600 bytes need 254 + 254 + 92, three blocks.
    auto r = d64_write_files(image, std::vector{D64WriteSource{"f1", pattern(600, 7), kWriteSeq}}, true);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->replaced, 1u);
    auto parsed = d64_parse(r->image);
    ASSERT_EQ(parsed->entries.size(), 3u);
    EXPECT_EQ(parsed->entries[1].name, "F1");
    EXPECT_EQ(parsed->entries[1].type_text, "SEQ");
    EXPECT_EQ(parsed->entries[1].blocks, 3);
    // Two untouched files use one block each and the new F1 uses three, which leaves 659. The old
    // block of F1 must have been freed for this to hold.
    EXPECT_EQ(parsed->free_blocks, 664 - 2 - 3);
    EXPECT_EQ(extract_named(r->image, "F1"), pattern(600, 7));
    EXPECT_EQ(extract_named(r->image, "F0"), pattern(10, 0));
}
