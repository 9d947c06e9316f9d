/*
 * Checks how D64, D71 and D81 images are recognised by name and turned into directory listings.
 * Blank images are built in memory, changed by a few bytes and passed to disk_directory_view, so
 * no files or outside tools are needed. The tests compare entries, free block counts and the exact
 * English text of refusals. A doubtful free block map costs only the count, while a bad header or
 * directory chain refuses the whole image.
 */
#include <gtest/gtest.h>

#include "d64_fixtures.hpp"
#include "infra/d64/directory_view.hpp"
#include "support/message_words.hpp"

using namespace varnwick;
using namespace varnwick::testing;

namespace {

constexpr std::size_t kD71Bytes = 349696;
constexpr std::size_t kD81Bytes = 819200;

// Side 2 repeats the geometry of side 1 after its 683 sectors, so track 36 is laid out like track
// 1. Sector (36, 1) has index 683 + 1 = 684 and offset 175104. The index is dereferenced
// unchecked, so the sector must exist.
std::size_t d71_offset(unsigned t, unsigned s) {
    return (t > 35 ? 683 + *d64_sector_index(35, t - 35, s) : *d64_sector_index(35, t, s)) * 256;
}
// Each track has 40 sectors: (40, 0) has index 39 * 40 = 1560 and offset 399360.
std::size_t d81_offset(unsigned t, unsigned s) { return ((t - 1) * 40 + s) * 256; }

// A double-sided 1571 disk: side 1 as a blank D64, side 2 all free.
Bytes blank_d71() {
    Bytes d64 = blank_d64();
    Bytes image(kD71Bytes, 0);
    std::copy(d64.begin(), d64.end(), image.begin());
    std::uint8_t* h = image.data() + d71_offset(18, 0);
    // This flag makes side 2 count; the single-sided case below clears it and gets 664 free blocks
    // instead of 1328.
    h[3] = 0x80;
    // One count byte per track, from 0xDD for track 36 to 0xFF for track 70. Track 53 matches
    // track 18 of side 1 and gets 0, so both sides have 664 free blocks.
    for (unsigned t = 36; t <= 70; ++t) h[0xDD + t - 36] = t == 53 ? 0 : d64_sectors_per_track(t - 35);
    return image;
}

// Track 40 holds the header in sector 0, the two free block maps in sectors 1 and 2, and the first
// directory sector in sector 3.
Bytes blank_d81() {
    Bytes image(kD81Bytes, 0);
    std::uint8_t* h = image.data() + d81_offset(40, 0);
    h[0] = 40;
    h[1] = 3;
    h[2] = 'D';
    std::fill(h + 4, h + 0x1D, 0xA0);
    const char name[] = "EIGHTY";
    // Copies six letters without the terminating zero; the 0xA0 padding behind them ends the name.
    std::copy(name, name + 6, h + 4);
    h[0x16] = 'Q';
    h[0x17] = 'R';
    h[0x19] = '3';
    h[0x1A] = 'D';
    for (unsigned bam = 1; bam <= 2; ++bam) {
        std::uint8_t* b = image.data() + d81_offset(40, bam);
        for (unsigned i = 0; i < 40; ++i) {
            // An entry has six bytes: the free count, then 40 bits, one for each sector. Each map
            // sector covers 40 tracks.
            std::uint8_t* e = b + 0x10 + 6 * i;
            e[0] = 40;
            std::fill(e + 1, e + 6, 0xFF);
        }
    }
    // Track 40 is the last entry of the first map. Its sectors 0 to 3 are in use, so the count is
    // 36 and the low four bits are cleared.
    std::uint8_t* t40 = image.data() + d81_offset(40, 1) + 0x10 + 6 * 39;
    t40[0] = 36;
    t40[1] = 0xF0;
    // The link track is already 0, which ends the chain here; 0xFF is the last used byte of the
    // sector.
    image[d81_offset(40, 3) + 1] = 0xFF;
    return image;
}

// Takes a ready byte offset, so it serves both D71 and D81. The start track and sector are left
// alone, as these listings are not followed into file data.
void put_slot(Bytes& image, std::size_t sector_offset, unsigned n, std::uint8_t type, const char* name,
              std::uint16_t blocks) {
    std::uint8_t* s = image.data() + sector_offset + n * 32;
    s[2] = type;
    std::fill(s + 5, s + 21, 0xA0);
    for (int i = 0; name[i] && i < 16; ++i) s[5 + i] = std::uint8_t(name[i]);
    s[30] = blocks & 0xFF;
    s[31] = blocks >> 8;
}

std::string view_error(DiskImageKind kind, const Bytes& image) {
    auto r = disk_directory_view(kind, image);
    // A case that should fail but lists shows up as "(listed)" in the comparison.
    return r.ok() ? std::string("(listed)") : test::english(r.error());
}

}  // namespace

TEST(DiskImageKind, FromTheFileName) {
    struct Case {
        const char* name;
        DiskImageKind want;
    };
    // The extension counts in either case, but something must stand before its dot: ".d64" is
    // refused, while "..d81" passes because a dot is left as the name.
    const Case cases[] = {
        {"GAME.D71", DiskImageKind::D71},
        {"game.d71", DiskImageKind::D71},
        {"game.d7", DiskImageKind::Other},
        {"game.d641", DiskImageKind::Other},
        {".d64", DiskImageKind::Other},
        {"archive.tar.d81", DiskImageKind::D81},
        {"/home/u/disks/x.D64", DiskImageKind::D64},
        {"x.d64/", DiskImageKind::Other},
        {"..", DiskImageKind::Other},
        {"name.", DiskImageKind::Other},
        {"", DiskImageKind::Other},
        {"d64", DiskImageKind::Other},
        {"a.b.dd64", DiskImageKind::Other},
        {"..d81", DiskImageKind::D81},
        {"ftp://host/dir/Disk.d64", DiskImageKind::D64},
    };
    for (const auto& c : cases) EXPECT_EQ(disk_image_kind(c.name), c.want) << c.name;
    EXPECT_EQ(disk_image_kind_text(DiskImageKind::D81), "D81");
}

TEST(DiskDirectoryView, D64GoesThroughTheReader) {
    auto r = disk_directory_view(DiskImageKind::D64, blank_d64());
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->free_blocks, 664);
    Bytes short_image(100, 0);
    EXPECT_EQ(view_error(DiskImageKind::D64, short_image), "Unsupported or incomplete D64 image (100 bytes).");
}

TEST(DiskDirectoryView, D71Listing) {
    Bytes image = blank_d71();
    put_slot(image, d71_offset(18, 1), 0, 0x82, "ONE", 12);
    // 0xC5 is type 5 with the closed bit 0x80 and the lock bit 0x40. Type 5 has no name on a D71,
    // while the D81 test below gets "CBM" for it.
    put_slot(image, d71_offset(18, 1), 1, 0xC5, "FIVE", 1);
    auto r = disk_directory_view(DiskImageKind::D71, image);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(r->tracks, 70);
    EXPECT_EQ(r->free_blocks, 664 * 2);
    ASSERT_EQ(r->entries.size(), 2u);
    EXPECT_EQ(r->entries[0].name, "ONE");
    EXPECT_EQ(r->entries[0].blocks, 12);
    EXPECT_FALSE(r->entries[0].size.has_value());
    EXPECT_EQ(r->entries[1].type_text, "???");
    EXPECT_TRUE(r->entries[1].locked);

    struct Case {
        const char* what;
        void (*change)(Bytes&);
        std::optional<std::uint16_t> free;
    };
    // A count larger than its track drops the whole total instead of being cut down: track 70 has
    // 17 sectors, so 18 is too many, and track 36 has 21, so 22 is. Track 53 never enters the sum,
    // so even 200 does no harm there.
    const Case cases[] = {
        {"single-sided", [](Bytes& i) { i[d71_offset(18, 0) + 3] = 0; }, 664},
        {"track 70 over", [](Bytes& i) { i[d71_offset(18, 0) + 0xFF] = 18; }, std::nullopt},
        {"track 36 over", [](Bytes& i) { i[d71_offset(18, 0) + 0xDD] = 22; }, std::nullopt},
        {"track 53 ignored", [](Bytes& i) { i[d71_offset(18, 0) + 0xDD + 17] = 200; }, 664 * 2},
        {"side 1 over", [](Bytes& i) { i[d71_offset(18, 0) + 4] = 22; }, std::nullopt},
    };
    for (const auto& c : cases) {
        Bytes changed = image;
        c.change(changed);
        auto v = disk_directory_view(DiskImageKind::D71, changed);
        ASSERT_TRUE(v.ok()) << c.what;
        EXPECT_EQ(v->free_blocks, c.free) << c.what;
    }
}

TEST(DiskDirectoryView, D81Listing) {
    Bytes image = blank_d81();
    put_slot(image, d81_offset(40, 3), 0, 0x85, "PART", 40);
    // Type byte 0x01 lacks the closed bit 0x80, so the entry is reported as unclosed.
    put_slot(image, d81_offset(40, 3), 1, 0x01, "OPEN", 2);
    auto r = disk_directory_view(DiskImageKind::D81, image);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    EXPECT_EQ(r->disk_name, "EIGHTY");
    EXPECT_EQ(r->disk_id, "QR");
    EXPECT_EQ(r->dos_type, "3D");
    EXPECT_EQ(r->tracks, 80);
    // Track 40 is left out of the total, although its map entry has 36 free sectors.
    EXPECT_EQ(r->free_blocks, 79 * 40);
    ASSERT_EQ(r->entries.size(), 2u);
    EXPECT_EQ(r->entries[0].type_text, "CBM");
    EXPECT_TRUE(r->entries[1].unclosed);

    // An unreadable second map sector drops the count but keeps the listing.
    Bytes errors = image;
    add_error_table(errors, 0);
    // The table follows the data with one byte per sector, and sector (40, 2) has index 39 * 40 +
    // 2 = 1562.
    errors[kD81Bytes + 1562] = 2;
    auto e = disk_directory_view(DiskImageKind::D81, errors);
    ASSERT_TRUE(e.ok());
    EXPECT_FALSE(e->free_blocks.has_value());
    EXPECT_EQ(e->entries.size(), 2u);

    Bytes mismatch = image;
    // The first entry of the second map now says 39 while its bits still mark 40 sectors free; the
    // disagreement removes the total.
    mismatch[d81_offset(40, 2) + 0x10] = 39;
    EXPECT_FALSE(disk_directory_view(DiskImageKind::D81, mismatch)->free_blocks.has_value());
}

TEST(DiskDirectoryView, Refusals) {
    struct Case {
        const char* what;
        DiskImageKind kind;
        Bytes (*make)();
        const char* want;
    };
    const Case cases[] = {
        {"D71 one byte long", DiskImageKind::D71,
         [] {
             Bytes i = blank_d71();
             i.push_back(0);
             return i;
         },
         "Unsupported or incomplete D71 image (349697 bytes)."},
        {"D81 short", DiskImageKind::D81, [] { return Bytes(kD81Bytes - 256, 0); },
         "Unsupported or incomplete D81 image (818944 bytes)."},
        {"D71 zero header", DiskImageKind::D71, [] { return Bytes(kD71Bytes, 0); },
         "Missing or unreadable D71 disk header."},
        {"D81 unreadable header", DiskImageKind::D81,
         [] {
             Bytes i = blank_d81();
             add_error_table(i, 1);
             // Index 1560 is the header sector (40, 0). The code 1 in the rest of the table does
             // not count as an error.
             i[kD81Bytes + 1560] = 9;
             return i;
         },
         "Missing or unreadable D81 disk header."},
        {"D71 chain into 53/0", DiskImageKind::D71,
         [] {
             Bytes i = blank_d71();
             // Sector (53, 0) exists on the disk, so the refusal is about the chain and not about
             // the address.
             link(i, 18, 1, 53, 0);
             return i;
         },
         "Invalid D71 directory chain at track 53, sector 0."},
        {"D71 bad link", DiskImageKind::D71,
         [] {
             Bytes i = blank_d71();
             link(i, 18, 1, 71, 0);
             return i;
         },
         "Invalid D71 track 71, sector 0."},
        {"D71 side-2 sector out of zone", DiskImageKind::D71,
         [] {
             Bytes i = blank_d71();
             // Track 70 is laid out like track 35, with sectors 0 to 16, so 17 is the first one
             // outside.
             link(i, 18, 1, 70, 17);
             return i;
         },
         "Invalid D71 track 70, sector 17."},
        {"D81 chain into 40/2", DiskImageKind::D81,
         [] {
             Bytes i = blank_d81();
             i[d81_offset(40, 3)] = 40;
             i[d81_offset(40, 3) + 1] = 2;
             return i;
         },
         "Invalid D81 directory chain at track 40, sector 2."},
        {"D81 loop", DiskImageKind::D81,
         [] {
             Bytes i = blank_d81();
             // The sector links to itself; the second visit has to be refused or the walk would
             // not end.
             i[d81_offset(40, 3)] = 40;
             i[d81_offset(40, 3) + 1] = 3;
             return i;
         },
         "Invalid D81 directory chain at track 40, sector 3."},
        {"D81 bad sector", DiskImageKind::D81,
         [] {
             Bytes i = blank_d81();
             i[d81_offset(40, 3)] = 40;
             // Sectors run from 0 to 39, so 40 is the first invalid one.
             i[d81_offset(40, 3) + 1] = 40;
             return i;
         },
         "Invalid D81 track 40, sector 40."},
    };
    for (const auto& c : cases) EXPECT_EQ(view_error(c.kind, c.make()), c.want) << c.what;
}

TEST(DiskDirectoryView, D71DirectoryMayContinueOnSideTwo) {
    Bytes image = blank_d71();
    link(image, 18, 1, 36, 1);
    // The image is zero here, so the link track already ends the chain.
    image[d71_offset(36, 1) + 1] = 0xFF;
    put_slot(image, d71_offset(36, 1), 0, 0x81, "FAR", 3);
    auto r = disk_directory_view(DiskImageKind::D71, image);
    ASSERT_TRUE(r.ok()) << test::english(r.error());
    ASSERT_EQ(r->entries.size(), 1u);
    // Slots are numbered through the whole image, eight to a sector: index 684 * 8 + slot 0 =
    // 5472.
    EXPECT_EQ(r->entries[0].slot, (683u + 1) * 8);
}
