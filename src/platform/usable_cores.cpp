/*
 * Counts the CPUs the calling thread's affinity mask allows; failing that, takes the hardware
 * count, raised to at least 1.
 */
#include "platform/usable_cores.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace varnwick::platform {

unsigned usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace varnwick::platform
