/*
 * Checks C64 key events and sends a list of them to the device as one JSON request. Sending does
 * not include the check, so a caller has to run c64_key_event_valid first, as
 * keyboard_capture_send does.
 */
#include "infra/ultimate/keyboard_input.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

namespace varnwick {
namespace {

constexpr std::array<std::string_view, 28> kMatrixKeys{
    "inst_del",   "return", "cursor_left_right", "f7",     "f1",    "f3",        "f5",       "cursor_up_down",
    "left_shift", "right_shift", "plus",         "minus",  "period", "colon",    "at",       "comma",
    "pound",      "star",   "semicolon",         "clr_home", "equals", "arrow_up", "slash",   "arrow_left",
    "ctrl",       "space",  "commodore",         "run_stop"};

bool key_name_valid(const std::string& k) {
    // A single character must be a lower-case letter or a digit: "A" and "+" are refused, while
    // the plus key goes by its name "plus".
    if (k.size() == 1) return (k[0] >= 'a' && k[0] <= 'z') || (k[0] >= '0' && k[0] <= '9');
    return std::find(kMatrixKeys.begin(), kMatrixKeys.end(), k) != kMatrixKeys.end();
}

const char* transition_text(KeyTransition t) {
    return t == KeyTransition::Press ? "press" : t == KeyTransition::Release ? "release" : "tap";
}

}  // namespace

bool c64_key_event_valid(const C64KeyEvent& event) {
    // Comes before the general rules because "restore" is not in kMatrixKeys. Next to another key
    // it therefore fails the name check below.
    if (event.keys.size() == 1 && event.keys[0] == "restore") return event.transition == KeyTransition::Tap;
    if (event.keys.empty() || event.keys.size() > 8) return false;
    for (std::size_t i = 0; i < event.keys.size(); ++i) {
        // Searches the names before this one. For "a", "b", "a" the search at i = 2 stops at index
        // 0 instead of the end of its range, so the event is refused.
        if (std::find(event.keys.begin(), event.keys.begin() + static_cast<std::ptrdiff_t>(i), event.keys[i]) !=
            event.keys.begin() + static_cast<std::ptrdiff_t>(i))
            return false;
        if (!key_name_valid(event.keys[i])) return false;
    }
    return true;
}

std::string keyboard_events_json(const std::vector<C64KeyEvent>& events) {
    // nlohmann keeps object members sorted by name: "input", "kind",
    // "transition", the order the device is sent.
    auto list = nlohmann::json::array();
    for (const auto& e : events)
        list.push_back({{"input", e.keys}, {"kind", "keyboard"}, {"transition", transition_text(e.transition)}});
    return nlohmann::json{{"events", list}}.dump();
}

Result<void, UltimateRequestError> ultimate_send_key_events(const UltimateClient& client,
                                                            const std::vector<C64KeyEvent>& events) {
    UltimateHttpRequest request;
    request.method = UltimateHttpRequest::Method::Post;
    request.path = "machine:input";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = keyboard_events_json(events);
    request.timeouts.whole = Millis(3000);
    return ultimate_read_reply(client.perform(request));
}

}  // namespace varnwick
