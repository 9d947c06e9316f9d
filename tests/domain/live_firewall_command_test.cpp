/*
 * Checks how command line arguments become a FirewallCommand: apply, configure, a malformed apply
 * line, or not a firewall mode at all. The first argument picks the mode, and an apply line then
 * needs an address, an interface index and a profile that each pass. is_device_ipv4, which decides
 * whether a text is a usable device address, is also tested directly.
 */
#include "domain/live_firewall_command.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

using namespace varnwick;

namespace {

// Lets the tests pass a braced list. The views point at string literals, so they stay valid after
// args is gone.
FirewallCommand parse_firewall_args(std::vector<std::string_view> args) { return parse_firewall_command(args); }

}  // namespace

TEST(LiveFirewallCommand, ApplyLinesAreCheckedPartByPart) {
    struct Case {
        std::vector<std::string_view> args;
        bool accepted;
        std::uint32_t index;
    };
    // An apply line has exactly four parts. The index is decimal, with one optional plus sign and
    // leading zeros allowed, and must fit 32 bits: 4294967295 passes, 4294967296 does not. The
    // profile must match in case and without extra spaces, and the address must be a full dotted
    // IPv4 without leading zeros.
    const std::vector<Case> cases = {
        {{"--apply-live-firewall", "192.168.1.64", "7", "Private"}, true, 7},
        {{"--apply-live-firewall", "192.168.1.64", "+7", "Public"}, true, 7},
        {{"--apply-live-firewall", "10.0.0.2", "4294967295", "Domain"}, true, 4294967295u},
        {{"--apply-live-firewall", "10.0.0.2", "0007", "Domain"}, true, 7},
        {{"--apply-live-firewall", "192.168.1.64", "7", "Private", "extra"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "7"}, false, 0},
        {{"--apply-live-firewall"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "7x", "Private"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "-7", "Private"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "+", "Private"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "++7", "Private"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "4294967296", "Private"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "", "Private"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "7", "private"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.64", "7", "Private "}, false, 0},
        {{"--apply-live-firewall", "192.168.1", "7", "Private"}, false, 0},
        {{"--apply-live-firewall", "192.168.1.256", "7", "Private"}, false, 0},
        {{"--apply-live-firewall", "192.168.01.64", "7", "Private"}, false, 0},
        {{"--apply-live-firewall", "c64.local", "7", "Private"}, false, 0},
    };
    for (const Case& c : cases) {
        const FirewallCommand command = parse_firewall_args(c.args);
        // A bad apply line must be reported as malformed, not as FirewallNotAMode, which would let
        // it pass for a normal start.
        if (!c.accepted) {
            EXPECT_TRUE(std::holds_alternative<FirewallApplyMalformed>(command)) << c.args.size() << " " << c.args.back();
            continue;
        }
        const auto* apply = std::get_if<FirewallApply>(&command);
        ASSERT_NE(apply, nullptr) << c.args[2];
        EXPECT_EQ(apply->address, c.args[1]);
        EXPECT_EQ(apply->interface_index, c.index);
        EXPECT_EQ(apply->profile, c.args[3]);
    }
}

TEST(LiveFirewallCommand, ConfigureTakesAnOptionalHostAndOtherLinesStartNormally) {
    const auto bare = parse_firewall_args({"--configure-firewall"});
    ASSERT_TRUE(std::holds_alternative<FirewallConfigure>(bare));
    EXPECT_EQ(std::get<FirewallConfigure>(bare).host, "");

    const auto host = parse_firewall_args({"--configure-firewall", "c64-ultimate.local", "ignored"});
    ASSERT_TRUE(std::holds_alternative<FirewallConfigure>(host));
    EXPECT_EQ(std::get<FirewallConfigure>(host).host, "c64-ultimate.local");

    // These bytes are not valid UTF-8. The mode is still chosen, but the host is dropped as if
    // none had been given.
    const auto broken = parse_firewall_args({"--configure-firewall", "\xff\xfe"});
    ASSERT_TRUE(std::holds_alternative<FirewallConfigure>(broken));
    EXPECT_EQ(std::get<FirewallConfigure>(broken).host, "");

    // The mode word has to match as a whole: neither "=1" nor a trailing "2" is taken for it.
    for (const std::vector<std::string_view>& args : std::vector<std::vector<std::string_view>>{
             {}, {"/home/user"}, {"--configure-firewall=1"}, {"--apply-live-firewall2"}, {"--help"}}) {
        EXPECT_TRUE(std::holds_alternative<FirewallNotAMode>(parse_firewall_args(args)));
    }
}

TEST(LiveFirewallCommand, DeviceAddressesExcludeLoopbackZeroAndMulticast) {
    for (const std::string_view ok : {"192.168.1.64", "10.0.0.1", "1.2.3.4", "223.255.255.255"}) {
        EXPECT_TRUE(is_device_ipv4(ok)) << ok;
    }
    for (const std::string_view bad :
         {"127.0.0.1", "0.0.0.0", "224.1.2.3", "255.255.255.255", "192.168.1", "192.168.1.64.1", " 192.168.1.64",
          "192.168.001.64", "1..2.3", "", "::1"}) {
        EXPECT_FALSE(is_device_ipv4(bad)) << bad;
    }
}
