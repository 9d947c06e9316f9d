// The checked-in 6502 bytes are exactly what their assembler sources give.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "domain/freeze_code.hpp"

namespace varnwick {
namespace {

namespace fs = std::filesystem;

// std::system returns 0 only when the shell finds xa; the redirection keeps its output out of the
// test log.
bool freeze_xa_present() { return std::system("command -v xa >/dev/null 2>&1") == 0; }

// A file that cannot be opened gives an empty vector, not an error, so callers that compare two
// results must rule out empty ones.
std::vector<std::uint8_t> freeze_read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The source assembled into a scratch file; empty when xa failed.
std::vector<std::uint8_t> freeze_assemble(const std::string& source) {
    // The process id in the name keeps test processes running at the same time from overwriting
    // each other's output.
    const fs::path out = fs::temp_directory_path() / ("freeze-xa-" + std::to_string(getpid()) + ".bin");
    const std::string command =
        "xa -o '" + out.string() + "' '" + (fs::path(VARNWICK_SOURCE_DIR) / source).string() + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::vector<std::uint8_t> bytes;
    // std::system returns -1 when no child could be started, and otherwise a wait status that must
    // be unpacked. The output is read only after a normal exit with code 0.
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) bytes = freeze_read_bytes(out);
    // Removing a file that does not exist is not an error, so this also holds when xa wrote
    // nothing.
    fs::remove(out);
    return bytes;
}

TEST(FreezeCode, SourcesAssembleToTheCheckedInBytes) {
    if (!freeze_xa_present()) GTEST_SKIP() << "xa (xa65) is not installed: the 6502 sources cannot be checked";
    struct Piece {
        const char* source;
        std::span<const std::uint8_t> bytes;
    };
    const Piece pieces[] = {
        {"asm/freeze/capture_routine.a65", kFreezeCaptureRoutine},
        {"asm/freeze/nmi_hook.a65", kFreezeNmiHook},
        {"asm/freeze/checkpoint_stub.a65", kFreezeCheckpointStub},
        {"asm/freeze/cartridge_loader.a65", kFreezeCartridgeLoader},
    };
    // A failed assembly gives an empty vector, which cannot equal a checked-in piece, as none of
    // them is empty.
    for (const auto& p : pieces) {
        const auto built = freeze_assemble(p.source);
        EXPECT_EQ(built, std::vector<std::uint8_t>(p.bytes.begin(), p.bytes.end()))
            << p.source << ": run scripts/freeze_code.py";
    }
    for (const std::string program : {"freeze_test_program", "freeze_wizball_program"}) {
        const auto built = freeze_assemble("tests/support/" + program + ".a65");
        // Without this, a failed assembly and an unreadable .bin file would both be empty and
        // compare equal.
        ASSERT_FALSE(built.empty()) << program;
        EXPECT_EQ(built, freeze_read_bytes(fs::path(VARNWICK_SOURCE_DIR) / "tests/support" / (program + ".bin")))
            << program << ": run scripts/freeze_code.py";
    }
}

// The pieces occupy exactly the places the capture and the cartridge give
// them, and the fixed bytes the C64 and the host rely on are where they
// belong.
TEST(FreezeCode, PiecesFitTheirPlaces) {
    EXPECT_EQ(kFreezeCaptureRoutine.size(), 205u);
    EXPECT_EQ(kFreezeNmiHook.size(), 33u);
    EXPECT_EQ(kFreezeNmiHook[32], 0xC8);
    EXPECT_EQ(kFreezeCheckpointStub.size(), 90u);
    EXPECT_EQ(kFreezeCartridgeLoader.size(), 429u);
    // The cartridge start the KERNAL looks for at 0x8000: cold and warm start vectors, low byte
    // first, then the CBM80 signature. Both vectors are 0x8009, the first byte after these nine.
    const std::vector<std::uint8_t> head(kFreezeCartridgeLoader.begin(), kFreezeCartridgeLoader.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::uint8_t>{0x09, 0x80, 0x09, 0x80, 0xC3, 0xC2, 0xCD, 0x38, 0x30}));
    // Immediate loads whose operands are filled in later.
    for (std::size_t at : {0x0C6, 0x0CA, 0x0D2}) EXPECT_EQ(kFreezeCartridgeLoader[at], 0xA9) << at;
    // LDX and LDY immediate. Their operands at 0x0CF and 0x0D1 receive the frozen X and Y.
    EXPECT_EQ(kFreezeCartridgeLoader[0x0CE], 0xA2);
    EXPECT_EQ(kFreezeCartridgeLoader[0x0D0], 0xA0);
    // LDA immediate, each with its operand in the next byte: 6, 10, 14, 58 and 88 are the places
    // the stub's values are written to. If the assembler source shifts, those writes would hit the
    // wrong bytes.
    for (std::size_t at : {5, 9, 13, 57, 87}) EXPECT_EQ(kFreezeCheckpointStub[at], 0xA9) << at;
    EXPECT_EQ(kFreezeCheckpointStub[37], 0xA2);
    EXPECT_EQ(kFreezeCheckpointStub[83], 0xA2);
    EXPECT_EQ(kFreezeCheckpointStub[85], 0xA0);
    // RTI as the last of the 90 bytes: it takes the status and return address from the stack,
    // after the registers have been reloaded.
    EXPECT_EQ(kFreezeCheckpointStub[89], 0x40);
}

}  // namespace
}  // namespace varnwick
