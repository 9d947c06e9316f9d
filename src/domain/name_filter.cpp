/*
 * Builds and applies two matchers over file names. name_filter_new turns typed text into a
 * substring or regular expression filter, which name_filter_matches then tests against one entry
 * at a time; selection_mask_parse translates a wildcard list into a single RE2 pattern that
 * SelectionMask::matches applies. Compiled patterns sit behind shared pointers, so copies of a
 * filter or mask share one. A pattern that does not compile comes back as a Message.
 */
#include "domain/name_filter.hpp"

#include <fmt/format.h>
#include <re2/re2.h>

#include "domain/unicode_text.hpp"
#include "domain/user_regex.hpp"

namespace varnwick {

NameFilterResult name_filter_new(std::string_view text, bool regex, bool case_sensitive) {
    const std::string_view trimmed = trim_unicode_space(text);
    NameFilterResult result;
    // Blank text leaves the kind at None, which lets every entry through.
    if (trimmed.empty()) return result;
    if (regex) {
        auto compiled = compile_user_regex(trimmed, case_sensitive);
        if (!compiled->ok()) {
            // An Invalid filter holds no pattern and matches no entry, so the kind has to be
            // tested before the pattern is used.
            result.filter.kind = NameFilterKind::Invalid;
            result.error = regex_error_text(*compiled);
            return result;
        }
        result.filter.kind = NameFilterKind::Regex;
        result.filter.pattern = std::move(compiled);
        return result;
    }
    result.filter.kind = NameFilterKind::Text;
    result.filter.case_sensitive = case_sensitive;
    // The needle is folded once here, and matching is then a plain find in name_key. That only
    // works while name_key is folded in the same way.
    result.filter.needle = case_sensitive ? std::string(trimmed) : full_lower(trimmed);
    return result;
}

bool name_filter_matches(const NameFilter& filter, const FileEntry& entry) {
    // This test comes before the parent test, so the parent entry is shown without a filter and
    // hidden by any other kind.
    if (filter.kind == NameFilterKind::None) return true;
    if (entry.is_parent) return false;
    switch (filter.kind) {
        case NameFilterKind::Text: {
            const std::string& hay = filter.case_sensitive ? entry.name : entry.name_key;
            return hay.find(filter.needle) != std::string::npos;
        }
        case NameFilterKind::Regex:
            // The pattern may match anywhere in the name: "a" finds "bar" unless the user anchors
            // it.
            return RE2::PartialMatch(entry.name, *filter.pattern);
        default:
            return false;
    }
}

Message regex_error_text(const RE2& failed) {
    if (failed.error_code() == RE2::ErrorPatternTooLarge) {
        return msg("Regular expression is too complex");
    }
    // The detail is the last line that begins with "error:", or RE2's own one-line message.
    const std::string& message = failed.error();
    std::string_view detail;
    bool found = false;
    std::string_view rest = message;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.substr(0, 6) == "error:") {
            detail = line.substr(6);
            found = true;
        }
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (!found) detail = message;
    detail = trim_unicode_space(detail);
    if (detail.empty()) return msg("Error in regular expression");
    return msg("Error in regular expression: {}", Message::outside(std::string(detail)));
}

bool SelectionMask::matches(std::string_view file_name) const { return pattern && RE2::FullMatch(file_name, *pattern); }

std::variant<SelectionMask, Message> selection_mask_parse(std::string_view mask) {
    std::string alternatives;
    bool any = false;
    std::size_t pos = 0;
    // With "<=", an empty mask or one ending in ";" gets one more pass over an empty part. The
    // position then becomes size + 1, which ends the loop before substr could throw.
    while (pos <= mask.size()) {
        auto end = mask.find(';', pos);
        if (end == std::string_view::npos) end = mask.size();
        std::string_view part = trim_unicode_space(mask.substr(pos, end - pos));
        pos = end + 1;
        if (part.empty()) continue;
        // Taken literally, "*.*" would demand a dot and miss names such as "README".
        if (part == "*.*") part = "*";
        if (any) alternatives += '|';
        any = true;
        std::size_t i = 0;
        while (i < part.size()) {
            if (part[i] == '*') {
                alternatives += ".*";
                ++i;
            } else if (part[i] == '?') {
                alternatives += '.';
                ++i;
            } else {
                const std::size_t start = i;
                while (i < part.size() && part[i] != '*' && part[i] != '?') ++i;
                // Text between wildcards is quoted, so "*.jpg;a?" becomes ".*\.jpg|a." and the dot
                // before "jpg" matches only a dot.
                alternatives += RE2::QuoteMeta(re2::StringPiece(part.data() + start, i - start));
            }
        }
    }
    if (!any) return msg("Enter a mask, e.g. *.jpg;*.png");
    // The group makes both anchors apply to every alternative; in "^a|b$" each would bind to one
    // side only.
    auto compiled = std::make_shared<const RE2>(fmt::format("^(?:{})$", alternatives), user_regex_options(false, true));
    if (!compiled->ok()) {
        if (compiled->error_code() == RE2::ErrorPatternTooLarge) {
            return msg("Compiled regex exceeds size limit of {} bytes.", kRegexSizeLimit);
        }
        return Message::outside(compiled->error());
    }
    return SelectionMask{std::move(compiled)};
}

}  // namespace varnwick
