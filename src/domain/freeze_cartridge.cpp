/*
 * Packs a frozen machine state into a cartridge file and converts cartridges of the earlier
 * layout. Writing fills bank 0 with the loader, the chip and CPU state and, for Wizball, a
 * checkpoint stub, then appends the 64 KiB of RAM as banks 1 to 8. Rebuilding runs the other way:
 * it checks the layout, reads the snapshot back out of the banks, looks up the raster line and
 * hands the result to the writer. Both directions use the same bank 0 offsets, so a change to one
 * must be made in the other.
 */
#include "domain/freeze_cartridge.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "domain/freeze_code.hpp"

namespace varnwick {

namespace {

constexpr std::size_t kBankSize = 8192;
// A CHIP packet is a 16-byte header and its bank, 8208 bytes. Nine of them after the 64-byte file
// header give 64 + 9 * 8208 = 73936, which is kFreezeCartridgeSize.
constexpr std::size_t kPacketSize = 16 + kBankSize;

// Writes the lowest `bytes` bytes of `value`, most significant first: 8208 in four bytes becomes
// 00 00 20 10. The range must already exist in `out`.
void put_be(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (bytes - 1 - i)));
}

// Copies no terminating zero; padding after the text is whatever `out` already holds there.
void put_text(std::vector<std::uint8_t>& out, std::size_t at, const char* text) {
    std::memcpy(out.data() + at, text, std::strlen(text));
}

}  // namespace

Result<std::array<std::uint8_t, kFreezeStubSize>, Message> freeze_stack_space_check(
    const std::array<std::uint8_t, 6>& cpu_state, FreezeStubForm form) {
    // The stub occupies $0100-$0159 and the stack it returns through must lie
    // wholly above it.
    if (cpu_state[3] < 0x62) return msg("Too little unused C64 stack space for this checkpoint.");
    std::array<std::uint8_t, kFreezeStubSize> stub{};
    std::copy(kFreezeCheckpointStub.begin(), kFreezeCheckpointStub.end(), stub.begin());
    const bool live = form == FreezeStubForm::Live;
    // These offsets are operand positions inside kFreezeCheckpointStub and must move with it when
    // that code changes. Bytes 14 and 58 are the only ones that depend on the form.
    stub[6] = cpu_state[4];
    stub[10] = cpu_state[5];
    stub[14] = live ? 0x60 : 0x00;
    stub[38] = cpu_state[3];
    stub[58] = live ? 0x00 : 0x01;
    stub[84] = cpu_state[1];
    stub[86] = cpu_state[2];
    stub[88] = cpu_state[0];
    return stub;
}

// Needs the full 64 KiB of RAM. The table's address is stored low byte first at $68, and the split
// value less two is the offset into it: with a table at $C000 and a split of 6, the line is read
// from $C004.
Result<std::uint8_t, Message> freeze_wizball_raster_check(const std::vector<std::uint8_t>& ram) {
    const unsigned split = ram.at(0xB1D0);
    if (split < 2 || split % 4 != 2) return msg("Unrecognised Wizball raster split. Try capturing again.");
    const unsigned table = ram.at(0x68) | (static_cast<unsigned>(ram.at(0x69)) << 8);
    // A table near the top of memory can push the sum past $FFFF, which is refused instead of
    // wrapped.
    const unsigned at = table + split - 2;
    if (at >= 65536) return msg("Invalid Wizball raster table.");
    return ram[at];
}

Result<std::vector<std::uint8_t>, Message> freeze_write_crt(const FreezeSnapshot& snapshot, bool wizball) {
    std::vector<std::uint8_t> bank0(kBankSize, 0xFF);
    // The loader goes in first, so the state copied afterwards wins wherever the two overlap.
    std::copy(kFreezeCartridgeLoader.begin(), kFreezeCartridgeLoader.end(), bank0.begin());
    std::copy_n(snapshot.ram.begin() + 0x200, 256, bank0.begin() + 0x200);
    // RAM page 3 goes to 0x900 because 0x300 is kept for the stub and the colour RAM fills 0x400
    // to 0x7FF.
    std::copy_n(snapshot.ram.begin() + 0x300, 256, bank0.begin() + 0x900);
    std::copy(snapshot.color_ram.begin(), snapshot.color_ram.end(), bank0.begin() + 0x400);
    std::copy(snapshot.vic_registers.begin(), snapshot.vic_registers.end(), bank0.begin() + 0x800);
    std::copy(snapshot.cia_registers.begin(), snapshot.cia_registers.end(), bank0.begin() + 0x840);
    std::copy(snapshot.cpu_state.begin(), snapshot.cpu_state.end(), bank0.begin() + 0x860);
    // Holds the stub's length; zero means that bank 0 carries none.
    bank0[0x866] = 0;
    if (wizball) {
        auto stub = freeze_stack_space_check(snapshot.cpu_state, FreezeStubForm::Cartridge);
        if (!stub.ok()) return stub.error();
        std::copy(stub->begin(), stub->end(), bank0.begin() + 0x300);
        bank0[0x866] = static_cast<std::uint8_t>(kFreezeStubSize);
    }
    // The short resume code's immediate operands.
    bank0[0x0C7] = snapshot.cpu_state[4];
    bank0[0x0CB] = snapshot.cpu_state[5];
    bank0[0x0CF] = snapshot.cpu_state[1];
    bank0[0x0D1] = snapshot.cpu_state[2];
    bank0[0x0D3] = snapshot.cpu_state[0];

    std::vector<std::uint8_t> out(kFreezeCartridgeSize, 0);
    put_text(out, 0, "C64 CARTRIDGE   ");
    // The CRT header stores its own length, the format version 1.0 and hardware type 19, Magic
    // Desk. The next two bytes are the EXROM and GAME lines, set for an 8 KiB cartridge.
    put_be(out, 16, 64, 4);
    put_be(out, 20, 0x0100, 2);
    put_be(out, 22, 19, 2);
    out[24] = 0;
    out[25] = 1;
    put_text(out, 32, "VW FREEZE");
    for (std::size_t k = 0; k < 9; ++k) {
        const std::size_t at = 64 + kPacketSize * k;
        put_text(out, at, "CHIP");
        put_be(out, at + 4, kPacketSize, 4);
        put_be(out, at + 8, 0, 2);
        put_be(out, at + 10, static_cast<std::uint32_t>(k), 2);
        put_be(out, at + 12, 0x8000, 2);
        put_be(out, at + 14, kBankSize, 2);
        // Bank k holds RAM from 8192 * (k - 1), so bank 3 carries $4000 to $5FFF and bank 8 ends
        // at $FFFF.
        const auto* data = k == 0 ? bank0.data() : snapshot.ram.data() + kBankSize * (k - 1);
        std::copy_n(data, kBankSize, out.begin() + static_cast<std::ptrdiff_t>(at + 16));
    }
    return out;
}

bool freeze_crt_layout_matches(const std::vector<std::uint8_t>& file) {
    // The size is tested first because the later comparisons index the file without bounds checks.
    if (file.size() != kFreezeCartridgeSize) return false;
    const auto text_at = [&](std::size_t at, std::string_view text) {
        return std::equal(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                          [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
    };
    if (!text_at(0, "C64 CARTRIDGE   ") || !text_at(32, "VW FREEZE") || file[23] != 19) return false;
    for (std::size_t k = 0; k < 9; ++k) {
        const std::size_t at = 64 + kPacketSize * k;
        // Must equal, byte for byte, the packet header freeze_write_crt produces: 0x2010 is the
        // packet length, 0x8000 the load address and 0x2000 the bank size.
        const std::uint8_t header[16] = {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 0, 0, static_cast<std::uint8_t>(k),
                                         0x80, 0, 0x20, 0};
        if (!std::equal(std::begin(header), std::end(header), file.begin() + static_cast<std::ptrdiff_t>(at)))
            return false;
    }
    return true;
}

// The file must reach at least byte 426, so match the layout first. The zeroed positions count
// from the start of the image, each ten bytes below its counterpart in the present loader.
std::vector<std::uint8_t> freeze_older_loader_image(const std::vector<std::uint8_t>& file) {
    std::vector<std::uint8_t> image(file.begin() + kFreezeBank0Offset,
                                    file.begin() + kFreezeBank0Offset + kFreezeOlderLoaderSize);
    // The older loader's short resume code kept its CPU operands here.
    for (std::size_t at : {189u, 193u, 197u, 199u, 201u}) image[at] = 0;
    return image;
}

// Does not look at the loader itself, so the caller must already know that the cartridge is an
// older one.
Result<std::optional<std::vector<std::uint8_t>>, Message> freeze_rebuild_older_crt(
    const std::vector<std::uint8_t>& file) {
    if (!freeze_crt_layout_matches(file)) return std::optional<std::vector<std::uint8_t>>();
    FreezeSnapshot snapshot;
    for (std::size_t k = 1; k < 9; ++k)
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(64 + kPacketSize * k + 16), kBankSize,
                    snapshot.ram.begin() + static_cast<std::ptrdiff_t>(kBankSize * (k - 1)));
    const auto& ram = snapshot.ram;
    // The NMI vector at $FFFA must point to $7C66, where these bytes have to stand, and the IRQ
    // vector at $FFFE to $7C78.
    const std::uint8_t nmi_entry[8] = {0x48, 0xAD, 0x0D, 0xDD, 0x29, 0x01, 0xF0, 0x08};
    const bool wizball = std::equal(std::begin(nmi_entry), std::end(nmi_entry), ram.begin() + 0x7C66) &&
                         ram[0xFFFA] == 0x66 && ram[0xFFFB] == 0x7C && ram[0xFFFE] == 0x78 && ram[0xFFFF] == 0x7C;
    if (!wizball) return std::optional<std::vector<std::uint8_t>>();
    auto raster = freeze_wizball_raster_check(ram);
    if (!raster.ok()) return raster.error();
    const auto bank0 = file.begin() + kFreezeBank0Offset;
    std::copy_n(bank0 + 0x400, snapshot.color_ram.size(), snapshot.color_ram.begin());
    std::copy_n(bank0 + 0x800, snapshot.vic_registers.size(), snapshot.vic_registers.begin());
    // Replaces the saved raster register, so it has to follow the copy of the VIC registers.
    snapshot.vic_registers[0x12] = *raster;
    std::copy_n(bank0 + 0x840, snapshot.cia_registers.size(), snapshot.cia_registers.begin());
    std::copy_n(bank0 + 0x860, snapshot.cpu_state.size(), snapshot.cpu_state.begin());
    // Can still fail when the saved stack position leaves no room for the stub.
    auto rebuilt = freeze_write_crt(snapshot, true);
    if (!rebuilt.ok()) return rebuilt.error();
    return std::optional<std::vector<std::uint8_t>>(std::move(*rebuilt));
}

}  // namespace varnwick
