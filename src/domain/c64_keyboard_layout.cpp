/*
 * Describes a pictured C64 keyboard and turns presses on it into key combinations. build_layout
 * computes the key rectangles, and the legend, face colour and latch lookups go by the same key
 * names. pictured_keyboard_press keeps no state itself: the caller owns the latched list and
 * passes it to each call, where modifiers toggle and another key collects them into one
 * combination.
 */
#include "domain/c64_keyboard_layout.hpp"

#include <algorithm>
#include <array>

#include "domain/unicode_text.hpp"

namespace varnwick {

namespace {

// Keys in a row touch: each one starts at the right edge of the one before, so only the row's left
// edge and the right edges are stored.
struct KeyRow {
    float top;
    float bottom;
    float left;
    std::vector<std::pair<std::string_view, float>> keys;  // name, right edge
};

std::vector<C64KeyPlace> build_layout() {
    // A gap needs a new row: space ends at 651 and menu starts at 665, so they are separate rows
    // of equal height. Moving a right edge also moves the left edge of the next key in that row.
    const std::vector<KeyRow> rows = {
        {21, 74, 53, {{"arrow_left", 105}, {"1", 157}, {"2", 210}, {"3", 262}, {"4", 314}, {"5", 365},
                      {"6", 416}, {"7", 468}, {"8", 521}, {"9", 573}, {"0", 626}, {"plus", 678},
                      {"minus", 728}, {"pound", 777}, {"clr_home", 829}, {"inst_del", 880}}},
        {75, 126, 49, {{"ctrl", 133}, {"q", 181}, {"w", 231}, {"e", 284}, {"r", 336}, {"t", 388},
                       {"y", 440}, {"u", 492}, {"i", 545}, {"o", 598}, {"p", 649}, {"at", 702},
                       {"star", 751}, {"arrow_up", 807}, {"restore", 880}}},
        {127, 180, 36, {{"run_stop", 86}, {"shift_lock", 136}, {"a", 187}, {"s", 240}, {"d", 294},
                        {"f", 348}, {"g", 400}, {"h", 453}, {"j", 505}, {"k", 558}, {"l", 610},
                        {"colon", 661}, {"semicolon", 712}, {"equals", 764}, {"return", 873}}},
        {181, 233, 30, {{"commodore", 79}, {"left_shift", 164}, {"z", 214}, {"x", 266}, {"c", 319},
                        {"v", 372}, {"b", 426}, {"n", 478}, {"m", 530}, {"comma", 582}, {"period", 635},
                        {"slash", 686}, {"right_shift", 766}, {"cursor_up_down", 818},
                        {"cursor_left_right", 871}}},
        {235, 289, 174, {{"space", 651}}},
        {235, 289, 665, {{"menu", 785}}},
        {23, 75, 914, {{"f1", 976}, {"f2", 1038}}},
        {77, 129, 914, {{"f3", 976}, {"f4", 1038}}},
        {131, 183, 914, {{"f5", 976}, {"f6", 1038}}},
        {185, 237, 914, {{"f7", 976}, {"f8", 1038}}},
    };
    std::vector<C64KeyPlace> places;
    for (const KeyRow& row : rows) {
        float left = row.left;
        for (const auto& [name, right] : row.keys) {
            // For the first row this gives arrow_left 53 to 105, then "1" 105 to 157.
            places.push_back({name, left, row.top, right, row.bottom});
            left = right;
        }
    }
    return places;
}

struct SpecialLegend {
    std::string_view key;
    std::string_view main;
    std::string_view second;
};

constexpr std::array<SpecialLegend, 31> kSpecialLegends = {{
    {"1", "1", "!"},          {"2", "2", "\""},          {"3", "3", "#"},
    {"4", "4", "$"},          {"5", "5", "%"},           {"6", "6", "&"},
    {"7", "7", "'"},          {"8", "8", "("},           {"9", "9", ")"},
    {"at", "@", ""},          {"plus", "+", ""},         {"star", "*", ""},
    {"pound", "\u00A3", ""},  {"minus", "\u2212", ""},   {"equals", "=", ""},
    {"colon", ":", "["},      {"semicolon", ";", "]"},   {"comma", ",", "<"},
    {"period", ".", ">"},     {"slash", "/", "?"},       {"arrow_up", "\u2191", ""},
    {"arrow_left", "\u2190", ""},                        {"commodore", "C=", ""},
    {"left_shift", "SHIFT", ""},                         {"right_shift", "SHIFT", ""},
    {"shift_lock", "SHIFT", "LOCK"},                     {"run_stop", "RUN", "STOP"},
    {"inst_del", "DEL", "INST"},                         {"clr_home", "HOME", "CLR"},
    {"cursor_up_down", "\u2193", "\u2191"},              {"cursor_left_right", "\u2192", "\u2190"},
}};

constexpr std::array<std::string_view, 5> kLatchKeys = {"ctrl", "commodore", "left_shift", "right_shift",
                                                        "shift_lock"};

}  // namespace

// Built on the first call and not changed afterwards, so the span stays valid for later callers
// until static destruction.
std::span<const C64KeyPlace> c64_keyboard_layout() {
    static const std::vector<C64KeyPlace> layout = build_layout();
    return layout;
}

C64KeyLegend c64_key_legend(std::string_view key) {
    if (key == "space") return {};
    for (const SpecialLegend& legend : kSpecialLegends) {
        if (legend.key == key) return {std::string(legend.main), std::string(legend.second)};
    }
    // Names missing from the table serve as their own legend: "q" gives "Q", "restore" gives
    // "RESTORE".
    return {ascii_upper(key), {}};
}

std::uint32_t c64_key_face_colour(std::string_view key) {
    if (key == "menu") return C64KeyboardColours::menu_face;
    if (key.size() == 2 && key[0] == 'f' && key[1] >= '1' && key[1] <= '8') return C64KeyboardColours::function_face;
    return C64KeyboardColours::face;
}

bool c64_key_is_latch(std::string_view key) {
    return std::find(kLatchKeys.begin(), kLatchKeys.end(), key) != kLatchKeys.end();
}

// A latch key toggles in latched and gives none; any other key gives the combination to send,
// modifiers first, and uses up the latches. With shift_lock and commodore latched, "a" gives
// left_shift, commodore, a and leaves only shift_lock.
std::optional<std::vector<std::string>> pictured_keyboard_press(std::vector<std::string>& latched,
                                                                std::string_view key) {
    if (c64_key_is_latch(key)) {
        const auto held = std::find(latched.begin(), latched.end(), key);
        if (held != latched.end()) {
            // The copy keeps the comparison value intact even if key views a string inside
            // latched, whose elements are moved while erasing.
            std::erase(latched, std::string(key));
        } else {
            latched.emplace_back(key);
        }
        return std::nullopt;
    }
    std::vector<std::string> combination;
    for (const std::string& name : latched) {
        // A latched shift_lock is sent as left_shift, and the duplicate test keeps that to one
        // when left_shift is latched too.
        const std::string modifier = name == "shift_lock" ? "left_shift" : name;
        if (std::find(combination.begin(), combination.end(), modifier) == combination.end()) {
            combination.push_back(modifier);
        }
    }
    std::erase_if(latched, [](const std::string& name) { return name != "shift_lock"; });

    std::string pressed(key);
    if (pressed == "f2" || pressed == "f4" || pressed == "f6" || pressed == "f8") {
        // The key f2 is sent as f1 with shift: '2' minus 1 is '1'. A latched right_shift is
        // enough, so left_shift is added only when neither is there.
        pressed[1] = static_cast<char>(pressed[1] - 1);
        const bool shifted = std::find_if(combination.begin(), combination.end(), [](const std::string& name) {
                                 return name == "left_shift" || name == "right_shift";
                             }) != combination.end();
        if (!shifted) combination.emplace_back("left_shift");
    }
    // RESTORE goes alone, yet the latches other than shift_lock have already been released above.
    if (pressed == "restore") combination.clear();
    combination.push_back(pressed);
    return combination;
}

}  // namespace varnwick
