/*
 * Prepares user patterns for RE2. compile_user_regex first passes the pattern through
 * unicode_shorthands, which rewrites the shorthand classes in one left-to-right scan, and then
 * compiles the result with user_regex_options. The scan keeps one piece of state, whether it is
 * inside brackets, because a shorthand is expanded differently there.
 */
#include "domain/user_regex.hpp"

namespace varnwick {

RE2::Options user_regex_options(bool case_sensitive, bool dot_all) {
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingUTF8);
    o.set_log_errors(false);
    o.set_case_sensitive(case_sensitive);
    o.set_dot_nl(dot_all);
    // RE2 hands two thirds of max_mem to the program and lets the instructions
    // take a quarter of that, so this gives 1 MiB of compiled instructions.
    o.set_max_mem(kRegexSizeLimit * 6);
    return o;
}

namespace {

// These bodies carry no brackets of their own, so they can be put into a class that is already
// open: \d becomes [\p{Nd}], and [\d_] becomes [\p{Nd}_].
constexpr std::string_view kWord = "\\p{L}\\p{M}\\p{Nd}\\p{Pc}";
constexpr std::string_view kDigit = "\\p{Nd}";
constexpr std::string_view kSpace = "\\p{Z}\\t\\n\\v\\f\\r\\x{85}";

std::string_view class_body(char c) {
    switch (c) {
        case 'w':
        case 'W':
            return kWord;
        case 'd':
        case 'D':
            return kDigit;
        case 's':
        case 'S':
            return kSpace;
        default:
            return {};
    }
}

}  // namespace

std::string unicode_shorthands(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 16);
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size()) {
            const char n = pattern[i + 1];
            const std::string_view body = class_body(n);
            const bool negated = n == 'W' || n == 'D' || n == 'S';
            // A negated shorthand inside brackets is copied as it stands: putting its body into
            // the open class would add the very characters it excludes.
            if (!body.empty() && !(in_class && negated)) {
                if (!in_class) out += negated ? "[^" : "[";
                out += body;
                if (!in_class) out += ']';
            } else {
                // Both characters are copied and skipped together, so an escaped bracket does not
                // open or close a class, and in \\w the "w" stays a plain letter.
                out += c;
                out += n;
            }
            ++i;
            continue;
        }
        if (c == '[' && !in_class) {
            in_class = true;
            out += c;
            // A "]" right after "[" or "[^" is a literal, not the end.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out += pattern[++i];
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out += pattern[++i];
            continue;
        }
        if (c == '[' && in_class && i + 1 < pattern.size() && pattern[i + 1] == ':') {
            // A named class such as [:alpha:] inside brackets: copy it whole.
            const auto end = pattern.find(":]", i + 2);
            // Without this the "]" of ":]" would be taken for the end of the outer class. If no
            // ":]" follows, the "[" is copied as an ordinary character.
            if (end != std::string_view::npos) {
                out.append(pattern.substr(i, end + 2 - i));
                i = end + 1;
                continue;
            }
        }
        if (c == ']' && in_class) in_class = false;
        out += c;
    }
    return out;
}

std::shared_ptr<const RE2> compile_user_regex(std::string_view pattern, bool case_sensitive) {
    const std::string translated = unicode_shorthands(pattern);
    // A pattern that RE2 rejects still gives a non-null object, whose ok() is false.
    return std::make_shared<const RE2>(translated, user_regex_options(case_sensitive));
}

}  // namespace varnwick
