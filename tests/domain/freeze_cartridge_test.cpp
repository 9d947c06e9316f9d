/*
 * Turns a sample C64 snapshot into a cartridge file with freeze_write_crt and checks where each
 * part lands. The Wizball form also carries a checkpoint stub, so its operands, its need for stack
 * space and the raster line lookup are tested on their own. The last part imitates a cartridge
 * with the earlier loader by patching the writer's output, then has freeze_rebuild_older_crt
 * recover the snapshot from it. The result must equal, byte for byte, what the writer gives for
 * that snapshot directly.
 */
#include "domain/freeze_cartridge.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "domain/freeze_code.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// File offset of bank 0's data: the 64-byte file header plus the 16-byte header of the first
// packet. Offsets into b0 below count from here.
constexpr std::size_t kFreezeBank0 = 80;

// Seven times the index repeats on each 256-byte page, so the page number is added: 0x200 holds 2
// and 0x300 holds 3. A page or bank copied to the wrong place therefore fails the comparison.
FreezeSnapshot freeze_sample_snapshot() {
    FreezeSnapshot s;
    for (std::size_t i = 0; i < s.ram.size(); ++i) s.ram[i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
    for (std::size_t i = 0; i < s.color_ram.size(); ++i) s.color_ram[i] = static_cast<std::uint8_t>(i & 15);
    // The order is A, X, Y, stack pointer, then the two values the loader puts at 0x0C7 and 0x0CB.
    s.cpu_state = {0x11, 0x22, 0x33, 0xED, 0x2F, 0x35};
    for (std::size_t i = 0; i < 32; ++i) s.cia_registers[i] = static_cast<std::uint8_t>(0xA0 + i);
    for (std::size_t i = 0; i < 47; ++i) s.vic_registers[i] = static_cast<std::uint8_t>(0x40 + i);
    return s;
}

// The explicit length keeps zero bytes, so a padded field can be compared whole. The range must
// lie inside f, as nothing here checks it.
std::string freeze_text(const std::vector<std::uint8_t>& f, std::size_t at, std::size_t n) {
    return std::string(reinterpret_cast<const char*>(f.data() + at), n);
}

TEST(FreezeCartridge, LayoutHeaderPacketsAndBankZero) {
    const auto snapshot = freeze_sample_snapshot();
    auto written = freeze_write_crt(snapshot, false);
    ASSERT_TRUE(written.ok()) << written.error();
    const auto& f = *written;
    // 64 + 9 * 8208 = 73936, one packet for bank 0 and eight for the 64 KiB of RAM. This has to be
    // an ASSERT, because the reads below index the file without a bounds check.
    ASSERT_EQ(f.size(), 73936u);
    EXPECT_EQ(freeze_text(f, 0, 16), "C64 CARTRIDGE   ");
    // Big-endian fields: header length 0x40, version 1.0, hardware type 19, then the EXROM and
    // GAME line states.
    EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + 16, f.begin() + 32),
              (std::vector<std::uint8_t>{0, 0, 0, 0x40, 1, 0, 0, 19, 0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(freeze_text(f, 32, 32), std::string("VW FREEZE") + std::string(23, '\0'));
    for (std::size_t k = 0; k < 9; ++k) {
        const std::size_t at = 64 + 8208 * k;
        // 0x2010 is the packet length including its 16 header bytes, byte 11 is the bank number,
        // 0x8000 the load address and 0x2000 the data size.
        EXPECT_EQ(std::vector<std::uint8_t>(f.begin() + at, f.begin() + at + 16),
                  (std::vector<std::uint8_t>{'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 0, 0,
                                             static_cast<std::uint8_t>(k), 0x80, 0, 0x20, 0}))
            << "packet " << k;
        // Bank 0 holds the loader and saved state, so RAM starts one bank later: packet 3 holds
        // 0x4000 to 0x5FFF.
        if (k > 0) {
            EXPECT_EQ(0, std::memcmp(f.data() + at + 16, snapshot.ram.data() + 0x2000 * (k - 1), 8192)) << k;
        }
    }
    const auto* b0 = f.data() + kFreezeBank0;
    // The loader with its resume operands, then $FF wherever no data lies.
    for (std::size_t i = 0; i < kFreezeCartridgeLoader.size(); ++i) {
        // These five bytes are operands filled in from the snapshot, so they differ from the
        // loader template and are checked separately below.
        if (i == 0x0C7 || i == 0x0CB || i == 0x0CF || i == 0x0D1 || i == 0x0D3) continue;
        ASSERT_EQ(b0[i], kFreezeCartridgeLoader[i]) << i;
    }
    // Each value is the operand of an immediate load one byte earlier. A comes last, at 0x0D3,
    // because the loads for 0x0C7 and 0x0CB go through A too and would overwrite it.
    EXPECT_EQ(b0[0x0C7], 0x2F);
    EXPECT_EQ(b0[0x0CB], 0x35);
    EXPECT_EQ(b0[0x0CF], 0x22);
    EXPECT_EQ(b0[0x0D1], 0x33);
    EXPECT_EQ(b0[0x0D3], 0x11);
    // RAM pages 2 and 3 are stored in bank 0 as well as in their RAM bank. Page 3 lies at 0x900,
    // as 0x300 is the place of the stub.
    EXPECT_EQ(0, std::memcmp(b0 + 0x200, snapshot.ram.data() + 0x200, 256));
    EXPECT_EQ(0, std::memcmp(b0 + 0x900, snapshot.ram.data() + 0x300, 256));
    EXPECT_EQ(0, std::memcmp(b0 + 0x400, snapshot.color_ram.data(), 1024));
    EXPECT_EQ(0, std::memcmp(b0 + 0x800, snapshot.vic_registers.data(), 47));
    EXPECT_EQ(0, std::memcmp(b0 + 0x840, snapshot.cia_registers.data(), 32));
    EXPECT_EQ(0, std::memcmp(b0 + 0x860, snapshot.cpu_state.data(), 6));
    // Length of the stub: 0 when there is none, 90 in the Wizball form.
    EXPECT_EQ(b0[0x866], 0);
    // An ASSERT inside a lambda leaves only the lambda, so after one bad gap the remaining gaps
    // are still checked.
    auto unused = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) ASSERT_EQ(b0[i], 0xFF) << i;
    };
    unused(kFreezeCartridgeLoader.size(), 0x200);
    unused(0x300, 0x400);
    // The 47 VIC registers from 0x800 end just before 0x82F. In the next gap, 0x867 follows the
    // six CPU bytes at 0x860 and the stub length at 0x866.
    unused(0x82F, 0x840);
    unused(0x867, 0x900);
    unused(0xA00, 0x2000);
}

TEST(FreezeCartridge, WizballCarriesTheCartridgeStub) {
    auto snapshot = freeze_sample_snapshot();
    auto written = freeze_write_crt(snapshot, true);
    ASSERT_TRUE(written.ok());
    const auto* b0 = written->data() + kFreezeBank0;
    // The expected bytes come from the same function with the same CPU state, so this test covers
    // the placing of the stub; its contents are checked in StubOperandsPerForm.
    auto stub = freeze_stack_space_check(snapshot.cpu_state, FreezeStubForm::Cartridge);
    ASSERT_TRUE(stub.ok());
    EXPECT_EQ(0, std::memcmp(b0 + 0x300, stub->data(), 90));
    // 0x300 + 90 = 0x35A, the first byte after the stub, must still be filler.
    EXPECT_EQ(b0[0x35A], 0xFF);
    EXPECT_EQ(b0[0x866], 90);
}

TEST(FreezeCartridge, StubOperandsPerForm) {
    // The stack pointer 0x80 is high enough for the stub to be granted; a value of 0x61 or less
    // would give an error instead of bytes.
    const std::array<std::uint8_t, 6> cpu{0xA1, 0xB2, 0xC3, 0x80, 0x2F, 0x35};
    struct Case {
        FreezeStubForm form;
        std::uint8_t hold, timer;
    };
    // The two forms differ in just the operands at 14 and 58. The other operands carry the CPU
    // state and must be the same in both.
    for (const auto& c : {Case{FreezeStubForm::Live, 0x60, 0}, Case{FreezeStubForm::Cartridge, 0, 1}}) {
        auto stub = freeze_stack_space_check(cpu, c.form);
        ASSERT_TRUE(stub.ok());
        const auto& s = *stub;
        EXPECT_EQ(s[6], 0x2F);
        EXPECT_EQ(s[10], 0x35);
        EXPECT_EQ(s[14], c.hold);
        EXPECT_EQ(s[38], 0x80);
        EXPECT_EQ(s[58], c.timer);
        EXPECT_EQ(s[84], 0xB2);
        EXPECT_EQ(s[86], 0xC3);
        EXPECT_EQ(s[88], 0xA1);
        // Sampled bytes that are not operands must come through unchanged from the template.
        for (std::size_t i : {0, 20, 50, 89}) EXPECT_EQ(s[i], kFreezeCheckpointStub[i]);
    }
}

// The 6502 stack grows downwards, so a low pointer means little free room beneath it. The limit
// lies between 0x61, which is refused, and 0x62, which is accepted.
TEST(FreezeCartridge, StubNeedsStackAboveIt) {
    for (std::uint8_t stack : {0x00, 0x20, 0x61}) {
        auto snapshot = freeze_sample_snapshot();
        snapshot.cpu_state[3] = stack;
        auto written = freeze_write_crt(snapshot, true);
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(test::english(written.error()), "Too little unused C64 stack space for this checkpoint.");
        // The test cartridge resumes without the stub.
        EXPECT_TRUE(freeze_write_crt(snapshot, false).ok());
    }
    for (std::uint8_t stack : {0x62, 0xFC}) {
        auto snapshot = freeze_sample_snapshot();
        snapshot.cpu_state[3] = stack;
        EXPECT_TRUE(freeze_write_crt(snapshot, true).ok()) << int(stack);
    }
}

TEST(FreezeCartridge, WizballRasterSplitLookup) {
    struct Case {
        std::uint8_t split;
        std::uint16_t table;
        std::string expected;  // the line as a number, or the error text
    };
    const std::string unrecognised = "Unrecognised Wizball raster split. Try capturing again.";
    // The line is read from table + split - 2: split 6 at 0x3000 reads 0x3004, which holds 4.
    // Split 2 at 0xFFFF still reads the last byte of memory, 255, while split 6 there would need
    // 0x10003 and gives the table error. Splits 0, 1, 3, 4 and 5 are refused before any line is
    // returned.
    const Case cases[] = {
        {0, 0x3000, unrecognised}, {1, 0x3000, unrecognised}, {3, 0x3000, unrecognised},
        {4, 0x3000, unrecognised}, {5, 0x3000, unrecognised}, {2, 0x3000, "0"},
        {6, 0x3000, "4"},          {10, 0x3000, "8"},         {6, 0xFFFF, "Invalid Wizball raster table."},
        {2, 0xFFFF, "255"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> ram(65536);
        // Each table entry holds its own index, so the returned line tells which entry was read.
        for (std::size_t i = 0; i < 16; ++i) ram[0x3000 + i] = static_cast<std::uint8_t>(i);
        ram[0xFFFF] = 255;
        ram[0xB1D0] = c.split;
        // The table address is stored low byte first at 0x68 and 0x69.
        ram[0x68] = static_cast<std::uint8_t>(c.table);
        ram[0x69] = static_cast<std::uint8_t>(c.table >> 8);
        auto line = freeze_wizball_raster_check(ram);
        EXPECT_EQ(line.ok() ? std::to_string(*line) : test::english(line.error()), c.expected) << int(c.split);
    }
}

// Where RAM address `addr` lies in a cartridge file: in bank 1 + addr / 8 KiB.
std::size_t freeze_ram_offset_in_file(std::size_t addr) { return 64 + 8208 * (1 + addr / 8192) + 16 + addr % 8192; }

// A frozen Wizball as the game leaves RAM: its NMI entry and vectors, split
// index 6 into a raster table at $3000 whose entry for it is line $47.
FreezeSnapshot freeze_wizball_snapshot() {
    auto s = freeze_sample_snapshot();
    // The last of these bytes lands at 0x7C6D; changing it is enough for the rebuild to stop
    // taking the game for Wizball.
    const std::uint8_t nmi_entry[8] = {0x48, 0xAD, 0x0D, 0xDD, 0x29, 0x01, 0xF0, 0x08};
    std::copy(std::begin(nmi_entry), std::end(nmi_entry), s.ram.begin() + 0x7C66);
    // Vectors are low byte first: NMI at 0x7C66, where the entry bytes were just copied, and IRQ
    // at 0x7C78.
    s.ram[0xFFFA] = 0x66;
    s.ram[0xFFFB] = 0x7C;
    s.ram[0xFFFE] = 0x78;
    s.ram[0xFFFF] = 0x7C;
    s.ram[0xB1D0] = 6;
    s.ram[0x68] = 0x00;
    s.ram[0x69] = 0x30;
    // Split 6 selects entry 4, hence 0x3000 + 4.
    s.ram[0x3004] = 0x47;
    return s;
}

// The same machine as a cartridge of the earlier layout would hold it: a
// different (shorter) loader in bank 0, no stub, and a stale raster line.
std::vector<std::uint8_t> freeze_older_cartridge(const FreezeSnapshot& snapshot) {
    auto written = freeze_write_crt(snapshot, false);
    EXPECT_TRUE(written.ok());
    auto f = *written;
    // Filler in place of the older code. The rest of today's longer loader is then blanked to
    // 0xFF, the value of unused space in bank 0.
    for (std::size_t i = 0; i < kFreezeOlderLoaderSize; ++i) f[kFreezeBank0 + i] = static_cast<std::uint8_t>(0xEA ^ i);
    for (std::size_t i = kFreezeOlderLoaderSize; i < kFreezeCartridgeLoader.size(); ++i) f[kFreezeBank0 + i] = 0xFF;
    // VIC registers start at 0x800, so this is register 0x12, the raster line. The wrong value
    // shows whether the rebuild looks the line up again instead of copying it.
    f[kFreezeBank0 + 0x812] = 0x99;
    return f;
}

TEST(FreezeCartridge, OlderWizballCartridgeIsRebuiltWithTodaysLoader) {
    const auto snapshot = freeze_wizball_snapshot();
    // The result has two layers: an error when the rebuild is refused, and otherwise an optional
    // that is empty when the file is not one to rebuild.
    auto rebuilt = freeze_rebuild_older_crt(freeze_older_cartridge(snapshot));
    ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();
    ASSERT_TRUE(rebuilt->has_value());
    // Everything the machine held comes back; only the raster line is looked
    // up again, and the loader and stub are today's.
    auto expected_snapshot = snapshot;
    expected_snapshot.vic_registers[0x12] = 0x47;
    auto expected = freeze_write_crt(expected_snapshot, true);
    ASSERT_TRUE(expected.ok());
    EXPECT_TRUE(**rebuilt == *expected);
    EXPECT_EQ((**rebuilt)[kFreezeBank0 + 0x812], 0x47);
    EXPECT_EQ((**rebuilt)[kFreezeBank0 + 0x866], 90);

    // The loader image the checksum is taken over ignores the CPU operands,
    // so one checksum recognises the older loader whatever was frozen.
    auto other = snapshot;
    other.cpu_state = {0x01, 0x02, 0x03, 0xF0, 0x2F, 0x37};
    // The filler has overwritten the loader's operands, so the two files differ only in the CPU
    // state stored at 0x860. The operands must be put in by with_operands for the comparison below
    // to mean anything.
    const auto a = freeze_older_cartridge(snapshot), b = freeze_older_cartridge(other);
    EXPECT_NE(a, b);
    auto with_operands = [](std::vector<std::uint8_t> f, std::uint8_t v) {
        // The five operands sit ten bytes earlier than in today's loader: 189 here against 0x0C7,
        // which is 199.
        for (std::size_t at : {189u, 193u, 197u, 199u, 201u}) f[kFreezeBank0 + at] = v;
        return f;
    };
    EXPECT_EQ(freeze_older_loader_image(with_operands(a, 0x11)), freeze_older_loader_image(with_operands(b, 0x22)));
    EXPECT_EQ(freeze_older_loader_image(a).size(), 346u);
    auto changed_code = a;
    // Byte 188 lies just before the first operand, so it is code and a change to it must show in
    // the image.
    changed_code[kFreezeBank0 + 188] ^= 1;
    EXPECT_NE(freeze_older_loader_image(changed_code), freeze_older_loader_image(a));
}

TEST(FreezeCartridge, OlderCartridgeThatCannotBeRebuilt) {
    // An empty expectation: the file goes to the device unchanged.
    struct Case {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> change;
        std::string expected;
    };
    // Gives a change that sets one RAM byte by its C64 address. For 0x7C6D that is packet 4, file
    // offset 64 + 8208 * 4 + 16 + 0x1C6D = 40189.
    const auto ram_at = [](std::size_t addr, std::uint8_t v) {
        return [addr, v](std::vector<std::uint8_t>& f) { f[freeze_ram_offset_in_file(addr)] = v; };
    };
    // The first seven changes make the file something other than an older Wizball cartridge, which
    // is no error. The last four keep it recognisable but leave state that cannot be resumed, so
    // each gives its reason. Offset 0x863 is the stored stack pointer, the fourth CPU byte.
    const Case cases[] = {
        {"not Wizball: NMI entry", ram_at(0x7C6D, 0x09), ""},
        {"not Wizball: NMI vector", ram_at(0xFFFA, 0x67), ""},
        {"not Wizball: IRQ vector", ram_at(0xFFFF, 0x7D), ""},
        {"named otherwise", [](auto& f) { f[40] = 'F'; }, ""},
        {"another hardware type", [](auto& f) { f[23] = 32; }, ""},
        {"a bank packet differs", [](auto& f) { f[64 + 8208 * 5 + 11] = 6; }, ""},
        {"one byte short", [](auto& f) { f.pop_back(); }, ""},
        {"split index off the table", ram_at(0xB1D0, 5), "Unrecognised Wizball raster split. Try capturing again."},
        {"table past the memory's end",
         [&](auto& f) {
             ram_at(0x68, 0xFF)(f);
             ram_at(0x69, 0xFF)(f);
         },
         "Invalid Wizball raster table."},
        {"stack too low for the stub", [](auto& f) { f[kFreezeBank0 + 0x863] = 0x61; },
         "Too little unused C64 stack space for this checkpoint."},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh file, so changes do not add up.
        auto f = freeze_older_cartridge(freeze_wizball_snapshot());
        c.change(f);
        auto r = freeze_rebuild_older_crt(f);
        if (c.expected.empty()) {
            ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
            EXPECT_FALSE(r->has_value()) << c.what;
        } else {
            ASSERT_FALSE(r.ok()) << c.what;
            EXPECT_EQ(test::english(r.error()), c.expected) << c.what;
            // The reason reaches the capture dialog: in the user's language.
            test::expect_each_in_its_language({{c.what, [&] { return r.error(); }}}, {"Wizball"});
        }
    }
}

TEST(FreezeCartridge, LayoutCheckKnowsEveryCartridgeTheWriterMakes) {
    for (bool wizball : {false, true}) {
        auto f = freeze_write_crt(freeze_wizball_snapshot(), wizball);
        ASSERT_TRUE(f.ok());
        EXPECT_TRUE(freeze_crt_layout_matches(*f));
        // A single trailing byte must already break the match, so the check covers the file size
        // as well as the contents.
        f->push_back(0);
        EXPECT_FALSE(freeze_crt_layout_matches(*f));
    }
}

}  // namespace
}  // namespace varnwick
