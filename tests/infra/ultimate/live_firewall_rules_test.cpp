/*
 * Fixes the names of the live-stream firewall rules and the answers of the helper's command-line
 * modes. A name joins the digest of the program path, the device address and the stream kind. The
 * helper prints commands with these names in their comments, and the last test looks for them with
 * live_firewall_rule_name itself, so only the literals in the first two tests would catch a
 * changed format.
 */
#include "infra/ultimate/live_firewall_rules.hpp"
#include "support/message_words.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

using namespace varnwick;

// Expected digests were computed with sha256sum over the upper-cased paths.
TEST(LiveFirewallRules, DigestIsOfTheUpperCasedPath) {
    struct Case {
        std::string_view path;
        std::string_view digest;
    };
    // The first two paths differ only in case and must share one digest. The last holds the byte
    // 0xFF, which never occurs in UTF-8, and must still give a stable result.
    const std::vector<Case> cases = {
        {"/usr/bin/varnwick", "3C2EBDDEA60754496D5A107C43E984C87D29CAC82206C9500577D08BD276F0A9"},
        {"/USR/BIN/VARNWICK", "3C2EBDDEA60754496D5A107C43E984C87D29CAC82206C9500577D08BD276F0A9"},
        // Cyrillic raised one for one; ß has no single upper-case letter and stays.
        {"/home/иван/straße/varnwick", "E0D93349B4A13DD76CB75521D73A7877B46A2A46151C9B44A5C3B16EA28C64EE"},
        {"\\\\?\\C:\\Program Files\\Varnwick\\varnwick.exe",
         "24BECB17A8B8809D962D1F5F680F58253BB8F7189A3253FDAFE79245D888DDD8"},
        {"/home/\xff/varnwick", "37E98A2A46E563BB33169EE8AC30BB81D69C349B12727A1F5A2C4BC7F5C63F2F"},
    };
    for (const Case& c : cases) EXPECT_EQ(live_firewall_path_digest(c.path), c.digest) << c.path;
}

TEST(LiveFirewallRules, NamesDependOnPathAddressAndStream) {
    EXPECT_EQ(live_firewall_rule_name("/usr/bin/varnwick", "192.168.1.64", LiveStreamKind::Video),
              "Varnwick-Live-3C2EBDDEA60754496D5A107C43E984C87D29CAC82206C9500577D08BD276F0A9-192.168.1.64-Video");
    // Each comparison changes one part only, so a name that left out the stream, the address or
    // the path would fail exactly one of them.
    const std::string video = live_firewall_rule_name("/usr/bin/varnwick", "192.168.1.64", LiveStreamKind::Video);
    EXPECT_NE(video, live_firewall_rule_name("/usr/bin/varnwick", "192.168.1.64", LiveStreamKind::Audio));
    EXPECT_NE(video, live_firewall_rule_name("/usr/bin/varnwick", "192.168.1.65", LiveStreamKind::Video));
    EXPECT_NE(video, live_firewall_rule_name("/opt/varnwick", "192.168.1.64", LiveStreamKind::Video));
}

TEST(LiveFirewallRules, ModesAnswerWithoutSetUpAndMalformedApplyEndsWithTwo) {
    const std::string_view program = "/usr/bin/varnwick";
    const std::vector<std::string_view> plain = {"/home/user"};
    // A first argument that is no known mode is left to the caller, which handled = false tells
    // it.
    EXPECT_FALSE(ultimate_firewall_helper_main(plain, program).handled);

    // A leading plus sign is accepted in the number, while the trailing letter in "7x" further
    // down makes the whole call malformed.
    const std::vector<std::string_view> apply = {"--apply-live-firewall", "192.168.1.64", "+7", "Private"};
    const auto applied = ultimate_firewall_helper_main(apply, program);
    EXPECT_TRUE(applied.handled);
    EXPECT_EQ(applied.exit_code, 0u);
    EXPECT_TRUE(test::english(applied.output).starts_with("This system needs no firewall set-up.\n"));
    // Video uses port 53248 and audio 54272, each with a rule name of its own.
    EXPECT_NE(test::english(applied.output).find("from 192.168.1.64 port 53248 comment '" +
                                  live_firewall_rule_name(program, "192.168.1.64", LiveStreamKind::Video) + "'"),
              std::string::npos)
        << applied.output;
    EXPECT_NE(test::english(applied.output).find("port 54272 comment '" +
                                  live_firewall_rule_name(program, "192.168.1.64", LiveStreamKind::Audio) + "'"),
              std::string::npos);

    const std::vector<std::string_view> malformed = {"--apply-live-firewall", "192.168.1.64", "7x", "Private"};
    const auto refused = ultimate_firewall_helper_main(malformed, program);
    EXPECT_TRUE(refused.handled);
    EXPECT_EQ(refused.exit_code, 2u);
    // The exit code alone reports malformed arguments; no text goes with it.
    EXPECT_TRUE(refused.output.empty());

    // A host text that is not a usable device address never reaches a command.
    for (const std::string_view host : {"", "c64.local; rm -rf ~", "127.0.0.1", "224.1.2.3", "0.0.0.0"}) {
        // Unlike a malformed apply call, this mode still answers with exit code 0 and shows the
        // word ADDRESS in place of the host, with both ports in one rule.
        const std::vector<std::string_view> configure = {"--configure-firewall", host};
        const auto shown = ultimate_firewall_helper_main(configure, program);
        EXPECT_TRUE(shown.handled);
        EXPECT_EQ(shown.exit_code, 0u);
        EXPECT_NE(test::english(shown.output).find("from ADDRESS port 53248,54272"), std::string::npos) << host;
        // Searching for an empty text succeeds at position 0, so the check would fail for the
        // empty host.
        if (!host.empty()) {
            EXPECT_EQ(test::english(shown.output).find(host), std::string::npos) << host;
        }
    }
    // Blanks around an otherwise usable address are dropped, and the command names the address
    // itself.
    const std::vector<std::string_view> configure = {"--configure-firewall", " 192.168.1.64 "};
    EXPECT_NE(test::english(ultimate_firewall_helper_main(configure, program).output).find("from 192.168.1.64 port 53248 comment"),
              std::string::npos);
}
