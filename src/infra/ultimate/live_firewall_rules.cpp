/*
 * Builds the text that tells a user which ufw and nft commands let the live streams in; it prints
 * nothing and changes no firewall itself. The entry point parses the arguments and, for a firewall
 * mode, passes the command to the report, which wraps the advice. Whether the command holds a
 * usable address decides between finished commands with rule names and a pattern with a
 * placeholder.
 */
#include "infra/ultimate/live_firewall_rules.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include "core/cancel.hpp"
#include "domain/unicode_text.hpp"
#include "infra/content_hash.hpp"

namespace varnwick {

namespace {

// Simple (one-to-one) upper case per code point; ill-formed bytes pass
// through, so every path has a digest.
std::string simple_upper(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // next_code_point moves pos, so the start is kept to copy ill-formed bytes unchanged.
        const std::size_t start = pos;
        const auto cp = next_code_point(text, pos);
        if (!cp) {
            out.append(text.substr(start, pos - start));
            continue;
        }
        // One code point gives one code point: "ß" stays as it is and does not grow to "SS".
        append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(*cp))));
    }
    return out;
}

// The result is a view into the command, which has to outlive it. An apply address is taken as
// parsed, while a configure host is trimmed and must pass is_device_ipv4; a host name such as
// "c64u" gives an empty view.
std::string_view usable_address(const FirewallCommand& command) {
    if (const auto* apply = std::get_if<FirewallApply>(&command)) return apply->address;
    if (const auto* configure = std::get_if<FirewallConfigure>(&command)) {
        const std::string_view host = trim_unicode_space(configure->host);
        if (is_device_ipv4(host)) return host;
    }
    return {};
}

}  // namespace

std::string_view live_stream_word(LiveStreamKind stream) {
    return stream == LiveStreamKind::Video ? "Video" : "Audio";
}

std::string live_firewall_path_digest(std::string_view program_path) {
    constexpr std::string_view kLongPathPrefix = "\\\\?\\";
    // With or without the prefix, the same path gives the same digest and so the same rule names.
    if (program_path.starts_with(kLongPathPrefix)) program_path.remove_prefix(kLongPathPrefix.size());
    auto digest = sha256_hex_of_slice(simple_upper(program_path), CancelFlag{});
    // Hashing a buffer in memory cannot fail: only a cancel stops it.
    return ascii_upper(digest.ok() ? digest.value() : std::string());
}

std::string live_firewall_rule_name(std::string_view program_path, std::string_view address, LiveStreamKind stream) {
    return fmt::format("Varnwick-Live-{}-{}-{}", live_firewall_path_digest(program_path), address,
                       live_stream_word(stream));
}

LiveFirewallAdvice live_firewall_advice(const FirewallCommand& command, std::string_view program_path) {
    LiveFirewallAdvice advice;
    advice.address = std::string(usable_address(command));
    // A rule name contains the address, so without one the commands carry no names.
    if (advice.address.empty()) {
        advice.ufw = fmt::format("ufw allow proto udp from ADDRESS port {},{}", kLiveVideoSourcePort,
                                 kLiveAudioSourcePort);
        // Doubled braces come out as the single braces of an nft set around the two ports.
        advice.nft = fmt::format("nft add rule inet filter input ip saddr ADDRESS udp sport {{ {}, {} }} accept",
                                 kLiveVideoSourcePort, kLiveAudioSourcePort);
        return advice;
    }
    const std::string& a = advice.address;
    // Two ufw commands, because each stream has its own name in the comment. The && runs the
    // second after the first has succeeded.
    advice.ufw = fmt::format(
        "ufw allow proto udp from {0} port {1} comment '{3}' && ufw allow proto udp from {0} port {2} comment '{4}'", a,
        kLiveVideoSourcePort, kLiveAudioSourcePort, live_firewall_rule_name(program_path, a, LiveStreamKind::Video),
        live_firewall_rule_name(program_path, a, LiveStreamKind::Audio));
    advice.nft = fmt::format("nft add rule inet filter input ip saddr {} udp sport {{ {}, {} }} accept", a,
                             kLiveVideoSourcePort, kLiveAudioSourcePort);
    return advice;
}

Message live_firewall_report(const FirewallCommand& command, std::string_view program_path) {
    const LiveFirewallAdvice advice = live_firewall_advice(command, program_path);
    Message report = msg("This system needs no firewall set-up.") + Message::outside("\n");
    if (advice.address.empty()) {
        report += msg("If ufw or nftables drops inbound UDP, allow source ports {} and {} from the C64 Ultimate's "
                      "address:",
                      kLiveVideoSourcePort, kLiveAudioSourcePort);
    } else {
        report += msg("If ufw or nftables drops inbound UDP:");
    }
    // The commands are typed as they are, in every language.
    return report + Message::outside(" " + advice.ufw + " / " + advice.nft + "\n");
}

FirewallModeOutcome ultimate_firewall_helper_main(std::span<const std::string_view> args,
                                                  std::string_view program_path) {
    const FirewallCommand command = parse_firewall_command(args);
    if (std::holds_alternative<FirewallNotAMode>(command)) return {};
    if (std::holds_alternative<FirewallApplyMalformed>(command)) return {true, 2, {}};
    // A configure command with an unusable host also ends here with exit code 0; its report shows
    // the placeholder.
    return {true, 0, live_firewall_report(command, program_path)};
}

}  // namespace varnwick
