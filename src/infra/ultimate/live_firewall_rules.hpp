#pragma once
// Names of the two inbound rules that let the live view's UDP streams in, and
// the one-line hint that tells a user of a host firewall how to add them. The
// names carry a digest of the program path so that rules of another copy of
// the program, or for another device, never collide, and running the set-up
// again reuses the same two names.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "domain/live_firewall_command.hpp"
#include "domain/message.hpp"

namespace varnwick {

enum class LiveStreamKind : unsigned char { Video, Audio };

// "Video" / "Audio".
std::string_view live_stream_word(LiveStreamKind stream);

// SHA-256 of the UTF-8 bytes of `program_path` in simple upper case
// (locale-independent), as 64 upper-case hexadecimal digits. A leading "\\?\"
// is dropped first.
std::string live_firewall_path_digest(std::string_view program_path);

// "Varnwick-Live-{digest}-{address}-{stream}".
std::string live_firewall_rule_name(std::string_view program_path, std::string_view address, LiveStreamKind stream);

// The commands that let the live view's two streams in through a host
// firewall, for the device's address when one usable is known, else with
// ADDRESS in its place (and no rule names).
struct LiveFirewallAdvice {
    std::string address;  // empty: no usable address was given
    std::string ufw;
    std::string nft;
};
LiveFirewallAdvice live_firewall_advice(const FirewallCommand& command, std::string_view program_path);

// What a firewall mode prints on this system, where nothing needs setting up:
// the first line says so, the second shows ufw and nftables commands that let
// the two streams in from the device (its address when the command line gives
// a usable one, a placeholder otherwise).
Message live_firewall_report(const FirewallCommand& command, std::string_view program_path);

struct FirewallModeOutcome {
    bool handled = false;  // false: not a firewall mode, start normally
    std::uint32_t exit_code = 0;
    Message output;  // for standard output; empty for a malformed apply line
};

// The start-up asks this first, with the arguments after the program path;
// when handled, the process prints the output and ends with the exit code:
// 0 for both modes, 2 for an apply command line that breaks its rules.
FirewallModeOutcome ultimate_firewall_helper_main(std::span<const std::string_view> args,
                                                  std::string_view program_path);

}  // namespace varnwick
