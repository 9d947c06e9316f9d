/*
 * Writes C64 memory over HTTP and polls single bytes for the routine's answers. Both calls block
 * and turn a failed request into a message for the caller.
 */
#include "infra/ultimate/freeze_requests.hpp"

#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "infra/ultimate/ultimate_requests.hpp"

namespace varnwick {

FreezeStatus ultimate_write_memory(const UltimateClient& client, std::uint16_t address,
                                     std::span<const std::uint8_t> bytes) {
    UltimateHttpRequest request;
    request.method = UltimateHttpRequest::Method::Post;
    // The address is always four hex digits without a prefix: 0x100 becomes 0100.
    request.path = fmt::format("machine:writemem?address={:04x}", address);
    request.headers.emplace_back("Content-Type", "application/octet-stream");
    request.body.assign(bytes.begin(), bytes.end());
    request.timeouts.whole = Millis(3000);
    auto judged = ultimate_read_reply(client.perform(request));
    if (!judged.ok()) return judged.error().message;
    return {};
}

// The deadline is checked after the comparison, so at least one read is made and a byte found late
// still counts. A failed read ends the wait at once, without another try.
FreezeStatus freeze_wait_ack(const UltimateClient& client, std::uint16_t address, std::uint8_t wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        auto byte = ultimate_read_memory(client, address, 1);
        if (!byte.ok()) return byte.error();
        if ((*byte)[0] == wanted) return {};
        if (std::chrono::steady_clock::now() >= deadline)
            return msg("The C64 capture routine did not acknowledge the request.");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace varnwick
