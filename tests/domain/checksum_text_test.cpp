/*
 * Checks that a published checksum text yields a hash only when the hash is the first token of its
 * sole non-blank line, and that two hashes compare equal when they differ just in letter case.
 */
#include "domain/checksum_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace varnwick {
namespace {

const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";

TEST(ChecksumText, PublishedValueIsTheFirstTokenOfTheOnlyLine) {
    std::string upper = kHash;
    // std::toupper has undefined behaviour for a negative char, hence the trip through unsigned
    // char.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {kHash, kHash},
        {upper, upper},
        {kHash + "  test.txt", kHash},
        {kHash + " *test.txt", kHash},
        {"  \n" + kHash + "\t\r\n\n", kHash},
        {"\u00a0" + kHash + "\u2003", kHash},  // Unicode blanks around the line
        {kHash + "  a.txt\n" + kHash + "  b.txt", std::nullopt},
        {kHash.substr(1), std::nullopt},
        {kHash + "0", std::nullopt},
        {kHash.substr(1) + "g", std::nullopt},
        {"SHA256 (test.txt) = " + kHash, std::nullopt},
        {"", std::nullopt},
        {"   \n ", std::nullopt},
    };
    // A hash comes back in the letter case it was written in, as the upper-case row shows, so
    // folding case is left to checksums_match.
    for (const auto& c : cases) EXPECT_EQ(checksum_parse_published(c.text), c.expected) << c.text;
}

TEST(ChecksumText, MatchIgnoresAsciiCaseOnly) {
    std::string upper = kHash;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(checksums_match(upper, kHash));
    EXPECT_FALSE(checksums_match(kHash.substr(1), kHash));
    EXPECT_FALSE(checksums_match(std::string(64, '0'), kHash));
}

}  // namespace
}  // namespace varnwick
