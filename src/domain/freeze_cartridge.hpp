#pragma once
// The frozen state of a C64 and the cartridge file that resumes it: a Magic
// Desk CRT image (8 KiB banks at $8000) with a loader bank and eight banks of
// RAM.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/message.hpp"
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

// The checkpoint stub for this CPU state, or the message that it does not fit
// below the used stack.
Result<std::array<std::uint8_t, kFreezeStubSize>, Message> freeze_stack_space_check(
    const std::array<std::uint8_t, 6>& cpu_state, FreezeStubForm form);

// The resume raster line of a frozen Wizball, from the game's own split table.
Result<std::uint8_t, Message> freeze_wizball_raster_check(const std::vector<std::uint8_t>& ram);

Result<std::vector<std::uint8_t>, Message> freeze_write_crt(const FreezeSnapshot& snapshot, bool wizball);

// Bank 0's data offset in a cartridge file, and how much of it the loader of
// the earlier cartridge layout took.
inline constexpr std::size_t kFreezeBank0Offset = 80;
inline constexpr std::size_t kFreezeOlderLoaderSize = 346;

// Whether these file bytes have the size, header, name, hardware type and
// bank packets that freeze_write_crt gives every cartridge.
bool freeze_crt_layout_matches(const std::vector<std::uint8_t>& file);

// The older loader image with its resume operands zeroed, so that one
// checksum covers every snapshot.
std::vector<std::uint8_t> freeze_older_loader_image(const std::vector<std::uint8_t>& file);

// A cartridge with the earlier loader, written again with today's loader and
// a freshly looked-up resume raster line. Nothing when its RAM is not the
// Wizball this program freezes (it goes to the device as it is); an error
// message when the game's raster table cannot be used.
Result<std::optional<std::vector<std::uint8_t>>, Message> freeze_rebuild_older_crt(
    const std::vector<std::uint8_t>& file);

}  // namespace varnwick
