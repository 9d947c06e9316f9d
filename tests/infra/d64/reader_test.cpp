/*
 * Checks the read side of D64 support: image sizes, header texts, free-block counts, directory
 * walking, file sizes and extraction. A test starts from a blank image, writes entries, links or
 * map bytes into it by hand, and passes it to d64_parse. The slot number of a parsed entry is then
 * the key for d64_extract_file, which takes the image again and not the parse result. Damage to
 * the header or the directory chain fails the whole parse, while damage to one file leaves its
 * entry listed without a size.
 */
#include <gtest/gtest.h>

#include "d64_fixtures.hpp"
#include "infra/d64/reader.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::testing;

namespace {

// On success this returns a marker that no expected message equals, so an image accepted by
// mistake shows up as a plain string mismatch.
std::string parse_error(const Bytes& image) {
    auto r = d64_parse(image);
    return r.ok() ? std::string("(parsed)") : test::english(r.error());
}

// A one-sector file at (17, 0) holding `n` bytes (n ≤ 254).
void put_short_file(Bytes& image, unsigned slot_number, const std::string& name, unsigned t, unsigned s,
                    std::uint8_t n) {
    put_entry(image, 1, slot_number, 0x82, name, std::uint8_t(t), std::uint8_t(s), 1);
    // A final sector has link track 0 and, in place of a link sector, the index of its last used
    // byte. Data starts at byte 2, so n bytes end at index n + 1, and the limit of 254 gives 255.
    link(image, t, s, 0, std::uint8_t(n + 1));
    for (unsigned i = 0; i < n; ++i) image[d64_offset(t, s) + 2 + i] = std::uint8_t(i);
    mark_used(image, t, s);
}

// Fills the five allocation entries of tracks 36–40 at `offset` with
// `per_track` free sectors each.
void set_extension(Bytes& image, std::size_t offset, std::uint8_t per_track) {
    for (int i = 0; i < 5; ++i) {
        std::uint8_t* e = image.data() + d64_offset(18, 0) + offset + 4 * i;
        // One bit per sector, set for free, with sector 0 lowest: 17 free sectors give 0x1FFFF,
        // stored as FF FF 01 after the count byte.
        const std::uint32_t bits = (1u << per_track) - 1;
        e[0] = per_track;
        e[1] = bits & 0xFF;
        e[2] = (bits >> 8) & 0xFF;
        e[3] = (bits >> 16) & 0xFF;
    }
}

}  // namespace

TEST(D64Reader, FreshDiskHasNoEntriesAnd664FreeBlocks) {
    auto r = d64_parse(blank_d64());
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_TRUE(r->entries.empty());
    EXPECT_EQ(r->disk_name, "TEST");
    EXPECT_EQ(r->disk_id, "01");
    EXPECT_EQ(r->dos_type, "2A");
    // Of the 683 sectors, the 19 on track 18 hold header and directory and are not counted, which
    // leaves 664.
    EXPECT_EQ(r->free_blocks, 664);
    EXPECT_EQ(r->tracks, 35);
}

TEST(D64Reader, AcceptsExactlyTheKnownLengths) {
    // Each pair is one track count without and with an error table of one byte per sector: 683 ×
    // 256 = 174848, and 683 more make 175531. A further track adds 17 sectors.
    const std::size_t sizes[][2] = {{174848, 175531}, {179200, 179900}, {183552, 184269}, {187904, 188638},
                                    {192256, 193007}, {196608, 197376}, {200960, 201745}, {205312, 206114}};
    unsigned tracks = 35;
    for (const auto& pair : sizes) {
        for (const std::size_t size : pair) {
            Bytes image = blank_d64(tracks);
            // For the first length of a pair this changes nothing; for the second it appends the
            // error table, filled with 1 for sound sectors.
            image.resize(size, 1);
            auto r = d64_parse(image);
            ASSERT_TRUE(r.ok()) << size << ": " << test::english(r.error());
            EXPECT_EQ(r->tracks, tracks);
            for (const std::size_t off : {size - 1, size + 1}) {
                Bytes wrong = image;
                wrong.resize(off, 1);
                EXPECT_EQ(parse_error(wrong),
                          "Unsupported or incomplete D64 image (" + std::to_string(off) + " bytes).");
            }
        }
        ++tracks;
    }
    EXPECT_EQ(parse_error(Bytes{}), "Unsupported or incomplete D64 image (0 bytes).");
}

TEST(D64Reader, AllZeroHeaderFailsEvenWithData) {
    Bytes image = blank_d64();
    put_short_file(image, 0, "A", 17, 0, 10);
    // Clears just the 256 bytes of 18/0. The file's entry and data stay in place, so the error
    // comes from the header alone.
    std::fill(image.begin() + d64_offset(18, 0), image.begin() + d64_offset(18, 1), 0);
    EXPECT_EQ(parse_error(image), "Missing D64 disk header and allocation map.");
}

TEST(D64Reader, DirectoryChainFaults) {
    struct Case {
        const char* what;
        std::uint8_t t, s;
        const char* want;
    };
    // Track 18 has sectors 0 to 18, so 19 is the first one out of range. The header sector exists
    // but may not be part of the directory, so a link to it is a chain fault and not an invalid
    // address.
    const Case cases[] = {
        {"self loop", 18, 1, "Invalid D64 directory chain at track 18, sector 1."},
        {"into header", 18, 0, "Invalid D64 directory chain at track 18, sector 0."},
        {"bad sector", 18, 19, "Invalid D64 track 18, sector 19 (35-track image)."},
        {"bad track", 36, 0, "Invalid D64 track 36, sector 0 (35-track image)."},
    };
    for (const auto& c : cases) {
        Bytes image = blank_d64();
        link(image, 18, 1, c.t, c.s);
        EXPECT_EQ(parse_error(image), c.want) << c.what;
    }
    // A longer loop names the sector met twice.
    Bytes image = blank_d64();
    link(image, 18, 1, 18, 4);
    link(image, 18, 4, 18, 1);
    EXPECT_EQ(parse_error(image), "Invalid D64 directory chain at track 18, sector 1.");
}

TEST(D64Reader, UnreadableDirectorySectorEndsTheDirectory) {
    Bytes image = blank_d64();
    put_short_file(image, 0, "FIRST", 17, 0, 5);
    link(image, 18, 1, 18, 4);
    put_entry(image, 4, 0, 0x82, "HIDDEN", 17, 10, 1);
    add_error_table(image, 1);
    // The table follows the sectors, and 358 is the index of 18/1, 17 × 21 + 1. That sector's own
    // entries are still listed, but its link is not followed, so HIDDEN stays out.
    image[174848 + 358] = 5;  // 18/1 unreadable
    auto r = d64_parse(image);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    ASSERT_EQ(r->entries.size(), 1u);
    EXPECT_TRUE(r->entries[0].directory_error);
    EXPECT_FALSE(r->entries[0].size.has_value());
    // The chain at 17/0 is sound; extraction is refused because the entry itself came from a bad
    // sector.
    auto x = d64_extract_file(image, r->entries[0].slot);
    ASSERT_FALSE(x.ok());
    EXPECT_EQ(test::english(x.error()), "The D64 error map reports a read error in this file's directory sector.");
}

TEST(D64Reader, EntryFieldsFromTheSlot) {
    Bytes image = blank_d64();
    put_short_file(image, 0, "ABC", 17, 0, 1);
    // In the type byte, 0x80 means closed, 0x40 locked, and the low bits give the type: 0xC1 is a
    // closed, locked SEQ, and 0x02 is an unclosed PRG.
    put_entry(image, 1, 3, 0xC1, "LOCKED", 0, 0, 0);
    put_entry(image, 1, 4, 0x02, "SPLAT", 17, 0, 1);
    put_entry(image, 1, 5, 0x83, "GEO", 17, 0, 1);
    // In a GEOS entry byte 21 is the track of the info sector, byte 23 the structure, with 1 for
    // VLIR, and byte 24 the GEOS file type.
    image[d64_offset(18, 1) + 5 * 32 + 21] = 19;
    image[d64_offset(18, 1) + 5 * 32 + 23] = 1;
    image[d64_offset(18, 1) + 5 * 32 + 24] = 4;
    // The low four bits select the type: 0x8A gives 10, which is unknown. Three bits would give 2
    // and show it as PRG.
    put_entry(image, 1, 6, 0x8A, "ODD", 0, 0, 0);
    auto r = d64_parse(image);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->entries.size(), 5u);
    const auto& e = r->entries;
    EXPECT_EQ(e[0].name, "ABC");
    EXPECT_EQ(e[0].type_text, "PRG");
    // A slot number is the sector index times 8 plus the position in the sector, so it does not
    // depend on list order. Positions 1 and 2 are empty here, and LOCKED, second in the list, has
    // 2864 + 3 = 2867.
    EXPECT_EQ(e[0].slot, 358u * 8);
    EXPECT_EQ(e[0].size, 1u);
    EXPECT_EQ(e[1].type_text, "SEQ");
    EXPECT_TRUE(e[1].locked);
    EXPECT_EQ(e[1].size, 0u);
    EXPECT_EQ(e[1].slot, 358u * 8 + 3);
    EXPECT_TRUE(e[2].unclosed);
    EXPECT_FALSE(e[2].size.has_value());
    EXPECT_TRUE(e[3].geos_vlir);
    EXPECT_EQ(e[3].type_text, "USR");
    EXPECT_FALSE(e[3].size.has_value());
    EXPECT_EQ(e[4].type_text, "???");
}

TEST(D64Reader, BrokenChainsLeaveNoSize) {
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
    };
    // Each case damages the one-sector file at 17/0. The parse must still succeed, and the missing
    // size must agree with the refusal to extract.
    const Case cases[] = {
        {"loop",
         [](Bytes& i) {
             link(i, 17, 0, 17, 10);
             link(i, 17, 10, 17, 0);
         }},
        {"into directory", [](Bytes& i) { link(i, 17, 0, 18, 1); }},
        {"into header", [](Bytes& i) { link(i, 17, 0, 18, 0); }},
        {"final length 0", [](Bytes& i) { link(i, 17, 0, 0, 0); }},
        {"invalid link", [](Bytes& i) { link(i, 17, 0, 17, 21); }},
        {"unreadable sector",
         [](Bytes& i) {
             add_error_table(i, 0);
             // Only 17/0, index 336, is marked bad. The directory sector keeps the value 0, which
             // the reader accepts as sound.
             i[174848 + *d64_sector_index(35, 17, 0)] = 2;
         }},
    };
    for (const auto& c : cases) {
        Bytes image = blank_d64();
        put_short_file(image, 0, "F", 17, 0, 3);
        c.damage(image);
        auto r = d64_parse(image);
        ASSERT_TRUE(r.ok()) << c.what << ": " << test::english(r.error());
        ASSERT_EQ(r->entries.size(), 1u);
        EXPECT_FALSE(r->entries[0].size.has_value()) << c.what;
        auto x = d64_extract_file(image, r->entries[0].slot);
        ASSERT_FALSE(x.ok());
        EXPECT_EQ(test::english(x.error()), "The file has an invalid or unreadable D64 sector chain.") << c.what;
    }
}

TEST(D64Reader, SharedChainsGiveEachEntryItsExactSize) {
    Bytes image = blank_d64();
    // A: 17/0 → 17/10 → 17/20 (last, 5 bytes). B starts at 17/10. C equals A.
    put_entry(image, 1, 0, 0x82, "A", 17, 0, 3);
    put_entry(image, 1, 1, 0x82, "B", 17, 10, 2);
    put_entry(image, 1, 2, 0x81, "C", 17, 0, 3);
    link(image, 17, 0, 17, 10);
    link(image, 17, 10, 17, 20);
    link(image, 17, 20, 0, 6);
    // D runs into A's chain after a sector of its own.
    put_entry(image, 1, 3, 0x82, "D", 16, 0, 3);
    link(image, 16, 0, 17, 10);
    auto r = d64_parse(image);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->entries.size(), 4u);
    // A full sector carries 254 bytes after its two link bytes, and last-byte index 6 in 17/20
    // means 5 bytes, so A is 508 + 5 = 513. Sectors shared between entries are no fault when
    // reading.
    EXPECT_EQ(r->entries[0].size, 254u * 2 + 5);
    EXPECT_EQ(r->entries[1].size, 254u + 5);
    EXPECT_EQ(r->entries[2].size, 254u * 2 + 5);
    EXPECT_EQ(r->entries[3].size, 254u * 2 + 5);
    auto b = d64_extract_file(image, r->entries[1].slot);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->size(), 259u);
}

TEST(D64Reader, EmptyEntriesAndTypesWithoutData) {
    Bytes image = blank_d64();
    put_entry(image, 1, 0, 0x82, "EMPTY", 0, 0, 0);
    // A start of 0/0 is a valid empty file only with a block count of 0. This entry claims 4
    // blocks, so its chain counts as invalid.
    put_entry(image, 1, 1, 0x82, "CLAIMS", 0, 0, 4);
    put_entry(image, 1, 2, 0x80, "DEL", 0, 0, 0);
    put_entry(image, 1, 3, 0x87, "ODD", 0, 0, 0);
    put_entry(image, 1, 4, 0x02, "SPLAT", 0, 0, 0);
    auto r = d64_parse(image);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->entries.size(), 5u);
    EXPECT_EQ(r->entries[0].size, 0u);
    EXPECT_FALSE(r->entries[1].size.has_value());
    auto empty = d64_extract_file(image, r->entries[0].slot);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    struct Case {
        std::size_t entry;
        const char* want;
    };
    const Case refusals[] = {
        {1, "The file has an invalid or unreadable D64 sector chain."},
        {2, "D64 entries of type DEL cannot be extracted."},
        {3, "D64 entries of type ??? cannot be extracted."},
        {4, "This D64 entry is unclosed (splat)."},
    };
    for (const auto& c : refusals) {
        auto x = d64_extract_file(image, r->entries[c.entry].slot);
        ASSERT_FALSE(x.ok());
        EXPECT_EQ(test::english(x.error()), c.want);
    }
    // Position 7 was never filled. A slot number that no longer matches an entry must give an
    // error, not another file's data.
    auto gone = d64_extract_file(image, 358u * 8 + 7);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(test::english(gone.error()), "The file is no longer in this D64 directory slot.");
}

TEST(D64Reader, GeosVlirEntriesAreNotExtracted) {
    Bytes image = blank_d64();
    put_short_file(image, 0, "GEOS", 17, 0, 10);
    std::uint8_t* slot = image.data() + d64_offset(18, 1);
    // The chain at 17/0 is sound as a sequential file, so only these GEOS bytes can cause the
    // refusal.
    slot[21] = 17;
    slot[23] = 1;
    slot[24] = 6;
    auto r = d64_parse(image);
    ASSERT_TRUE(r.ok());
    auto x = d64_extract_file(image, r->entries[0].slot);
    ASSERT_FALSE(x.ok());
    EXPECT_EQ(test::english(x.error()), "GEOS VLIR record containers cannot be extracted as a sequential file.");
}

TEST(D64Reader, FreeBlocksOfLongerImages) {
    struct Case {
        const char* what;
        unsigned tracks;
        void (*setup)(Bytes&);
        std::optional<std::uint16_t> free;
    };
    // Tracks 36–40 add to the 664 only when their map is unambiguous: 5 × 17 = 85 or 5 × 16 = 80
    // more. Two equal maps count once. Maps that differ, counts that are all 0, or a count that
    // disagrees with its bits give no number at all, not even 664.
    const Case cases[] = {
        {"36 tracks", 36, [](Bytes&) {}, std::nullopt},
        {"42 tracks", 42, [](Bytes&) {}, std::nullopt},
        {"40, no extension", 40, [](Bytes&) {}, std::nullopt},
        {"40, first extension", 40, [](Bytes& i) { set_extension(i, 0xAC, 17); }, 664 + 85},
        {"40, second extension", 40, [](Bytes& i) { set_extension(i, 0xC0, 16); }, 664 + 80},
        {"40, both equal", 40,
         [](Bytes& i) {
             set_extension(i, 0xAC, 17);
             set_extension(i, 0xC0, 17);
         },
         664 + 85},
        {"40, both differ", 40,
         [](Bytes& i) {
             set_extension(i, 0xAC, 17);
             set_extension(i, 0xC0, 16);
         },
         std::nullopt},
        {"40, all counts 0", 40,
         [](Bytes& i) {
             set_extension(i, 0xAC, 0);
             set_extension(i, 0xC0, 0);
         },
         std::nullopt},
        {"40, count disagrees with bits", 40,
         [](Bytes& i) {
             set_extension(i, 0xAC, 17);
             i[d64_offset(18, 0) + 0xAC] = 3;
         },
         std::nullopt},
        {"40, P layout", 40,
         [](Bytes& i) {
             // In this layout the extra map lies at 0x90, where a standard header keeps the disk
             // name; the version byte and the 2P mark select it.
             set_extension(i, 0x90, 17);
             i[d64_offset(18, 0) + 2] = 'P';
             i[d64_offset(18, 0) + 0xB9] = '2';
             i[d64_offset(18, 0) + 0xBA] = 'P';
         },
         664 + 85},
        {"35, count above sectors", 35, [](Bytes& i) { i[d64_offset(18, 0) + 4] = 22; }, std::nullopt},
    };
    for (const auto& c : cases) {
        Bytes image = blank_d64(c.tracks);
        c.setup(image);
        auto r = d64_parse(image);
        ASSERT_TRUE(r.ok()) << c.what << ": " << test::english(r.error());
        EXPECT_EQ(r->free_blocks, c.free) << c.what;
    }
}

TEST(D64Reader, PrologicLayoutMovesTheHeaderTexts) {
    Bytes image = blank_d64(40);
    std::uint8_t* h = image.data() + d64_offset(18, 0);
    h[2] = 'P';
    // Clearing the standard text area first means the texts can be found only at their moved
    // places. A map at 0x90 takes 5 × 4 bytes and ends at 0xA3, just before the name at 0xA4.
    std::fill(h + 0x90, h + 0xC0, 0);
    const char name[] = "PROLOGIC";
    // 0xA0 is the padding byte of the 16-byte name field and must not appear in the parsed name.
    std::fill(h + 0xA4, h + 0xB4, 0xA0);
    for (int i = 0; i < 8; ++i) h[0xA4 + i] = std::uint8_t(name[i]);
    h[0xB6] = 'X';
    h[0xB7] = 'Y';
    h[0xB9] = '2';
    h[0xBA] = 'P';
    auto r = d64_parse(image);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->disk_name, "PROLOGIC");
    EXPECT_EQ(r->disk_id, "XY");
    EXPECT_EQ(r->dos_type, "2P");
}

TEST(D64Reader, SectorIndexOfTheZones) {
    struct Case {
        unsigned tracks, t, s;
        std::optional<std::size_t> want;
    };
    // Tracks 1–17 have 21 sectors, 18–24 have 19, 25–30 have 18 and later ones 17. So 18/0 is 17 ×
    // 21 = 357, and 42/16 is 683 + 7 × 17 − 1 = 801. Tracks count from 1 and sectors from 0, so
    // track 0 is refused.
    const Case cases[] = {
        {35, 1, 0, 0},
        {35, 1, 20, 20},
        {35, 1, 21, std::nullopt},
        {35, 18, 0, 357},
        {35, 18, 1, 358},
        {35, 18, 19, std::nullopt},
        {35, 25, 17, 17 * 21 + 7 * 19 + 17},
        {35, 35, 16, 682},
        {35, 36, 0, std::nullopt},
        {42, 42, 16, 801},
        {42, 0, 0, std::nullopt},
        {40, 41, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = d64_sector_index(c.tracks, c.t, c.s);
        if (c.want) {
            ASSERT_TRUE(r.ok()) << c.t << "/" << c.s;
            EXPECT_EQ(*r, *c.want);
        } else {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(test::english(r.error()), "Invalid D64 track " + std::to_string(c.t) + ", sector " + std::to_string(c.s) +
                                          " (" + std::to_string(c.tracks) + "-track image).");
        }
    }
}
