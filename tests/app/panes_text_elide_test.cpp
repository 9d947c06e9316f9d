#include "app/panes/text_elide.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace varnwick {
namespace {

// Every character is 10 points wide, so widths are easy to reason about;
// the counter checks how many layouts a call needs.
struct CountingMeasure {
    int calls = 0;
    TextMeasure fn() {
        return [this](std::string_view t) {
            ++calls;
            float chars = 0;
            for (unsigned char c : t) {
                if ((c & 0xC0) != 0x80) chars += 1;
            }
            return chars * 10.0f;
        };
    }
};

TEST(PanesTextElide, EndCases) {
    struct Case {
        std::string text;
        float max;
        std::string suffix;
        std::string expected;
    };
    const Case cases[] = {
        {"", 5, "...", ""},
        {"Modified", 10, "...", ""},          // the suffix alone is wider
        {"Modified", 80, "...", "Modified"},  // fits exactly
        {"Name...", 70, "...", "Name..."},    // fits, already ends in the suffix
        {"Modified", 70, "...", "Modi..."},
        {"Modified", 30, "...", "..."},   // no character fits beside it
        {"Документы", 50, "…", "Доку…"},  // cuts between characters, not bytes
        {"abc", 20, "…", "a…"},
    };
    for (const auto& c : cases) {
        CountingMeasure m;
        EXPECT_EQ(elide_end(c.text, c.max, c.suffix, m.fn()), c.expected) << c.text << " @" << c.max;
    }
}

TEST(PanesTextElide, MeasurementsStayLogarithmic) {
    for (std::size_t n : {1u, 2u, 7u, 64u, 1000u, 4096u}) {
        const std::string text(n, 'x');
        const auto bound = static_cast<int>(std::ceil(std::log2(static_cast<double>(n) + 1))) + 2;
        for (float max : {15.0f, 55.0f, 10.0f * static_cast<float>(n) / 2.0f}) {
            CountingMeasure end;
            elide_end(text, max, "…", end.fn());
            EXPECT_LE(end.calls, bound) << n << " end @" << max;
        }
    }
}

}  // namespace
}  // namespace varnwick
