#pragma once
// How much memory the machine has, for work that sizes itself by it.
#include <cstdint>

namespace varnwick::platform {

// The machine's physical memory in bytes; 0 when the system does not say.
std::uint64_t physical_memory_bytes();

}  // namespace varnwick::platform
