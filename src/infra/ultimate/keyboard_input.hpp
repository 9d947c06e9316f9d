#pragma once
// C64 key events and the keyboard input request that carries them.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "infra/ultimate/ultimate_client.hpp"

namespace varnwick {

enum class KeyTransition : std::uint8_t { Press, Release, Tap };

// Key names are the device's ("a", "0", "return", "left_shift", "restore").
struct C64KeyEvent {
    KeyTransition transition = KeyTransition::Tap;
    std::vector<std::string> keys;
};

// 1 to 8 different valid names; "restore" only alone in a tap.
bool c64_key_event_valid(const C64KeyEvent& event);

// {"events":[{"input":[...],"kind":"keyboard","transition":"..."}]}, without
// white space.
std::string keyboard_events_json(const std::vector<C64KeyEvent>& events);

// POST "machine:input" with the events, 3 s for the whole call.
Result<void, UltimateRequestError> ultimate_send_key_events(const UltimateClient& client,
                                                            const std::vector<C64KeyEvent>& events);

}  // namespace varnwick
