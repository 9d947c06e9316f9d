#pragma once
// The two command lines that ask for the live view's firewall set-up: the
// "Configure firewall" menu row starts the program with the first, which on
// systems with a per-program firewall goes on to start an elevated copy with
// the second. Here they are recognised so that the program answers them and
// ends instead of opening its window.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace varnwick {

inline constexpr std::string_view kConfigureFirewallArg = "--configure-firewall";
inline constexpr std::string_view kApplyLiveFirewallArg = "--apply-live-firewall";
inline constexpr std::uint16_t kLiveVideoSourcePort = 53248;
inline constexpr std::uint16_t kLiveAudioSourcePort = 54272;

// Not a firewall mode: the program starts normally.
struct FirewallNotAMode {};

// "--configure-firewall" [host text]; further arguments are ignored. The host
// text is empty when absent or not valid UTF-8.
struct FirewallConfigure {
    std::string host;
};

// "--apply-live-firewall" address index profile, each checked.
struct FirewallApply {
    std::string address;  // as given: a dotted IPv4 address
    std::uint32_t interface_index = 0;
    std::string profile;  // "Private", "Public" or "Domain"
};

// An apply command line that breaks one of its rules: exit code 2, no message.
struct FirewallApplyMalformed {};

using FirewallCommand = std::variant<FirewallNotAMode, FirewallConfigure, FirewallApply, FirewallApplyMalformed>;

// `args` are the arguments after the program path.
FirewallCommand parse_firewall_command(std::span<const std::string_view> args);

// Four decimal parts of 0..255 separated by dots, nothing else (no leading
// zeros, no short forms, no blanks).
bool is_dotted_ipv4(std::string_view text);

// An address the device can have: dotted IPv4 whose first byte is neither 0
// nor 127 and below 224 (no loopback, multicast or reserved range).
bool is_device_ipv4(std::string_view text);

}  // namespace varnwick
