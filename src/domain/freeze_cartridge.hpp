#pragma once
// The frozen state of a C64 and the cartridge file that resumes it: a Magic
// Desk CRT image (8 KiB banks at $8000) with a loader bank and eight banks of
// RAM.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

struct FreezeSnapshot {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(65536);
    std::array<std::uint8_t, 1024> color_ram{};
    // A, X, Y, stack position, CPU port direction $00, CPU port $01.
    std::array<std::uint8_t, 6> cpu_state{};
    // Per CIA: registers 0-7, six zeros, registers 14 and 15.
    std::array<std::uint8_t, 32> cia_registers{};
    std::array<std::uint8_t, 47> vic_registers{};
};

inline constexpr std::size_t kFreezeCartridgeSize = 73936;
inline constexpr std::size_t kFreezeStubSize = 90;

enum class FreezeStubForm : std::uint8_t { Live, Cartridge };

// The checkpoint stub for this CPU state, or the text that it does not fit
// below the used stack.
Result<std::array<std::uint8_t, kFreezeStubSize>, std::string> freeze_stack_space_check(
    const std::array<std::uint8_t, 6>& cpu_state, FreezeStubForm form);

// The resume raster line of a frozen Wizball, from the game's own split table.
Result<std::uint8_t, std::string> freeze_wizball_raster_check(const std::vector<std::uint8_t>& ram);

Result<std::vector<std::uint8_t>, std::string> freeze_write_crt(const FreezeSnapshot& snapshot, bool wizball);

}  // namespace varnwick
