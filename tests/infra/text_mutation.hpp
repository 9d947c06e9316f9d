/*
 * Applies one to eight random edits to its own copy of the text, each to the result of the one
 * before, and returns it. The choices come from the caller's generator, which moves on with every
 * call, so a seed repeats its damage only if the calls come in the same order.
 */
#pragma once
// Seeded random damage of a text for the parsers' mutation runs: bytes
// changed, inserted, removed, repeated, cut off, and runs of digits or of
// the caller's interesting bytes put in.
#include <random>
#include <string>
#include <string_view>

namespace varnwick::testing {

inline std::string mutate_text(std::string text, std::mt19937& random, std::string_view interesting) {
    const auto pick = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    };
    const int edits = 1 + static_cast<int>(pick(8));
    for (int i = 0; i < edits; ++i) {
        switch (pick(7)) {
            case 0:
                if (!text.empty()) text[pick(text.size())] = static_cast<char>(random());
                break;
            case 1:
                // The + 1 lets the byte also land after the last one, so an empty text can grow.
                text.insert(text.begin() + static_cast<long>(pick(text.size() + 1)),
                            interesting[pick(interesting.size())]);
                break;
            case 2:
                // std::string clips a count that runs past the end.
                if (!text.empty()) text.erase(pick(text.size()), 1 + pick(16));
                break;
            case 3:
                if (!text.empty()) {
                    const std::size_t from = pick(text.size());
                    const std::string part = text.substr(from, 1 + pick(64));
                    text.insert(pick(text.size() + 1), part);
                }
                break;
            case 4:
                // Keeps anything from no bytes to the whole text.
                text.resize(pick(text.size() + 1));
                break;
            case 5:
                text.insert(pick(text.size() + 1), std::string(1 + pick(40), static_cast<char>('0' + pick(10))));
                break;
            default:
                if (!text.empty()) text[pick(text.size())] = interesting[pick(interesting.size())];
                break;
        }
    }
    return text;
}

}  // namespace varnwick::testing
