/*
 * Sorts the arguments after the program path into one alternative of FirewallCommand, choosing the
 * mode by the first argument alone. The configure line is lenient and gives a result even when its
 * host is unusable, while the apply line must pass every check before its texts are copied out of
 * the views. The checks work on text alone and keep no state between calls.
 */
#include "domain/live_firewall_command.hpp"

#include <array>
#include <limits>
#include <optional>

#include "domain/unicode_text.hpp"

namespace varnwick {

namespace {

std::optional<std::array<unsigned, 4>> dotted_ipv4_parts(std::string_view text) {
    std::array<unsigned, 4> parts{};
    std::size_t part = 0;
    std::size_t pos = 0;
    while (true) {
        const std::size_t start = pos;
        unsigned value = 0;
        // Stopping after three digits keeps the value at 999 or less, so it cannot overflow; in
        // "1234" the fourth digit then fails the test for a dot or the end.
        while (pos < text.size() && is_ascii_digit(text[pos]) && pos - start < 3) {
            value = value * 10 + static_cast<unsigned>(text[pos] - '0');
            ++pos;
        }
        const std::size_t length = pos - start;
        if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) return std::nullopt;
        parts[part++] = value;
        if (part == 4) break;
        if (pos >= text.size() || text[pos] != '.') return std::nullopt;
        ++pos;
    }
    if (pos != text.size()) return std::nullopt;
    return parts;
}

// Decimal unsigned 32-bit: an optional leading "+", then digits only.
std::optional<std::uint32_t> parse_interface_index(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto value = parse_ascii_digits(text);
    // 4294967295 still fits, 4294967296 is refused rather than wrapped to 0.
    if (!value || *value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

bool is_profile(std::string_view text) { return text == "Private" || text == "Public" || text == "Domain"; }

}  // namespace

bool is_dotted_ipv4(std::string_view text) { return dotted_ipv4_parts(text).has_value(); }

bool is_device_ipv4(std::string_view text) {
    const auto parts = dotted_ipv4_parts(text);
    return parts && (*parts)[0] != 0 && (*parts)[0] != 127 && (*parts)[0] < 224;
}

FirewallCommand parse_firewall_command(std::span<const std::string_view> args) {
    if (args.empty()) return FirewallNotAMode{};
    if (args[0] == kConfigureFirewallArg) {
        FirewallConfigure configure;
        if (args.size() > 1 && is_valid_utf8(args[1])) configure.host = std::string(args[1]);
        return configure;
    }
    if (args[0] != kApplyLiveFirewallArg) return FirewallNotAMode{};
    // The count includes the mode word itself. A broken apply line has its own result, so the
    // caller can tell it from a normal start.
    if (args.size() != 4 || !is_dotted_ipv4(args[1]) || !is_profile(args[3])) return FirewallApplyMalformed{};
    const auto index = parse_interface_index(args[2]);
    if (!index) return FirewallApplyMalformed{};
    return FirewallApply{std::string(args[1]), *index, std::string(args[3])};
}

}  // namespace varnwick
