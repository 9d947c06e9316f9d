/*
 * Checks percent decoding and encoding, and that decoding undoes the encoding.
 */
#include <gtest/gtest.h>

#include <string>

#include "domain/percent_encoding.hpp"

using namespace varnwick;

TEST(PercentEncoding, DecodeTakesOnlyCompleteEscapes) {
    struct Case {
        const char* in;
        std::string out;
    };
    const Case cases[] = {
        {"a%20b", "a b"},
        {"%d1%84%D1%84", "фф"},
        {"%zz%4", "%zz%4"},  // not hexadecimal, cut short at the end
        {"%%41", "%A"},      // a lone "%" stays, the escape after it counts
        {"%00x", std::string("\0x", 2)},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
}

TEST(PercentEncoding, EncodeKeepsUnreservedAndTheGivenExtras) {
    struct Case {
        const char* in;
        const char* also_plain;
        const char* out;
    };
    // Bytes are encoded one by one with capital hex digits, so ф becomes %D1%84. "%" becomes %25,
    // without which the way back would fail.
    const Case cases[] = {
        {"Az09-._~", "", "Az09-._~"},  {"a b/c$", "", "a%20b%2Fc%24"}, {"a b/c$", "/", "a%20b/c%24"},
        {"a b/c$", "$", "a%20b%2Fc$"}, {"ф%", "", "%D1%84%25"},
    };
    for (const Case& c : cases) {
        // Text already in the string must survive, as the encoder appends; substr(2) drops it
        // again before decoding.
        std::string out = "x:";
        percent_encode_into(out, c.in, c.also_plain);
        EXPECT_EQ(out, std::string("x:") + c.out) << c.in;
        EXPECT_EQ(percent_decode(out.substr(2)), c.in) << c.in;
    }
}
