#pragma once
// Freeze to CRT: stops a recognised program on the C64 through the device's
// memory requests, copies the whole machine out, lets the program run on,
// and saves a cartridge that resumes it.
#include <atomic>
#include <string_view>

#include "infra/ultimate/freeze_requests.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {

// Runs on the control task's worker; holds the client's session lock all
// through. Ok once the cartridge file is written. `stop` set meanwhile (the
// program is closing) ends it at the next step: what it planted in the C64
// is taken out again first, and no file is written.
FreezeStatus freeze_to_crt(UltimateClient& client, std::string_view destination,
                           const std::atomic<bool>* stop = nullptr);

}  // namespace varnwick
