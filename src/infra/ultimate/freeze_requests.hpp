#pragma once
// The two memory requests a capture is made of besides reading: writing C64
// memory and waiting for the planted routine's answer in one byte.
#include <cstdint>
#include <span>
#include <string>

#include "domain/message.hpp"
#include "domain/result.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {

using FreezeStatus = Result<void, Message>;

// POST machine:writemem with the bytes as the body; nothing is read back.
FreezeStatus ultimate_write_memory(const UltimateClient& client, std::uint16_t address,
                                     std::span<const std::uint8_t> bytes);

// Polls one byte every 10 ms for up to 3 s until it holds `wanted`.
FreezeStatus freeze_wait_ack(const UltimateClient& client, std::uint16_t address, std::uint8_t wanted);

}  // namespace varnwick
