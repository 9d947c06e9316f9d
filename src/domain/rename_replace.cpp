/*
 * Replaces text inside a string, either by a plain search or by an RE2 pattern. The plain path
 * works in one call, on bytes when case matters and character by character when it does not. The
 * regex path has two steps: rename_compile_regex rewrites the pattern and compiles it, and
 * rename_replace_regex then runs the result over a text. The rewriting changes group numbers, so
 * the compiled value carries two tables: boundaries_hold uses one to accept or reject each match,
 * and group_text uses the other to resolve references in the replacement. No state is kept between
 * calls.
 */
#include "domain/rename_replace.hpp"

#include <unicode/uchar.h>

#include "domain/rename_case.hpp"
#include "domain/unicode_text.hpp"
#include "domain/user_regex.hpp"

namespace varnwick {
namespace {

// The lower-cased characters of the find text, compared one by one.
std::vector<char32_t> lowered_chars(std::string_view find) {
    // The whole find text is lowered before it is split, so a character whose lower-case form is
    // longer gives several entries here.
    const std::string lower = full_lower(find);
    std::vector<char32_t> out;
    for (std::size_t pos = 0; pos < lower.size();) {
        const std::size_t len = rename_char_length(lower, pos);
        out.push_back(char_lower_first(std::string_view(lower).substr(pos, len)));
        pos += len;
    }
    return out;
}

// Bytes taken by the match of `needle` at `pos`, or 0 when it does not match there.
std::size_t match_folded(std::string_view text, std::size_t pos, const std::vector<char32_t>& needle) {
    // The result counts bytes of the text, not of the find text, and the two can differ: a Kelvin
    // sign takes three bytes in the text yet matches a one-byte k.
    std::size_t at = pos;
    for (const char32_t want : needle) {
        if (at >= text.size()) return 0;
        const std::size_t len = rename_char_length(text, at);
        if (char_lower_first(text.substr(at, len)) != want) return 0;
        at += len;
    }
    return at - pos;
}

// Both tables hold group numbers of the rewritten pattern. For (a)\b(b) the pattern becomes
// (a)()(b), user_groups is {1, 3} and boundaries is {(2, true)}.
struct Translated {
    std::string pattern;
    std::vector<int> user_groups;                  // real group number of user group i + 1
    std::vector<std::pair<int, bool>> boundaries;  // (real group, true for \b / false for \B)
};

// RE2 reads \b as an ASCII boundary: each \b and \B becomes an empty group
// whose position is checked in code, and the user's group numbers are
// mapped past the inserted groups.
Translated translate_boundaries(std::string_view pattern) {
    Translated t;
    int real = 0;
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        // An escape is consumed as a pair, so \( is not counted as a group and the b in \\b is not
        // taken for a boundary. Inside a character class \b is copied unchanged.
        if (c == '\\' && i + 1 < pattern.size()) {
            const char n = pattern[i + 1];
            if (!in_class && (n == 'b' || n == 'B')) {
                t.pattern += "()";
                t.boundaries.emplace_back(++real, n == 'b');
            } else {
                t.pattern += c;
                t.pattern += n;
            }
            ++i;
            continue;
        }
        if (in_class) {
            if (c == ']') in_class = false;
            t.pattern += c;
            continue;
        }
        if (c == '[') {
            in_class = true;
            t.pattern += c;
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') t.pattern += pattern[++i];
            // A ] directly after [ or [^ is a member of the class and does not close it, so it is
            // copied here, before the in_class branch can see it.
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') t.pattern += pattern[++i];
            continue;
        }
        if (c == '(') {
            // Only a bare ( or a named group captures. Forms such as (?: and (?i) take no number,
            // and counting them would shift every later group.
            const std::string_view rest = pattern.substr(i + 1);
            if (!rest.starts_with("?") || rest.starts_with("?P<") || rest.starts_with("?<"))
                t.user_groups.push_back(++real);
        }
        t.pattern += c;
    }
    return t;
}

}  // namespace

std::string rename_replace_plain(std::string_view text, std::string_view find, std::string_view replacement,
                                 bool match_case) {
    // An empty find text matches at every position without advancing, so the loop below would
    // never end.
    if (find.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    if (match_case) {
        std::size_t pos = 0;
        while (true) {
            const std::size_t at = text.find(find, pos);
            if (at == std::string_view::npos) break;
            out.append(text.substr(pos, at - pos));
            out.append(replacement);
            // Continuing behind the match keeps matches from overlapping: replacing aa by b in aaa
            // gives ba.
            pos = at + find.size();
        }
        out.append(text.substr(pos));
        return out;
    }
    const std::vector<char32_t> needle = lowered_chars(find);
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (const std::size_t taken = match_folded(text, pos, needle); taken > 0) {
            out.append(replacement);
            pos += taken;
            continue;
        }
        // Unmatched text is copied by whole characters, so a comparison never starts in the middle
        // of one.
        const std::size_t len = rename_char_length(text, pos);
        out.append(text.substr(pos, len));
        pos += len;
    }
    return out;
}

std::variant<RenameRegex, std::string> rename_compile_regex(std::string_view pattern, std::string_view replacement,
                                                            bool match_case) {
    Translated t = translate_boundaries(pattern);
    RE2::Options options = user_regex_options(match_case);
    // About 10 MiB of compiled program: RE2 gives the program two thirds of max_mem.
    constexpr std::int64_t kProgramLimit = 10 * 1024 * 1024;
    options.set_max_mem(kProgramLimit * 3 / 2);
    auto re = std::make_shared<const RE2>(unicode_shorthands(t.pattern), options);
    if (!re->ok()) return re->error();
    RenameRegex regex{std::move(re), std::string(replacement)};
    // Both tables must come from the same translation as the compiled pattern, since their numbers
    // index its groups.
    regex.user_groups = std::move(t.user_groups);
    regex.boundaries = std::move(t.boundaries);
    return regex;
}

namespace {

bool boundaries_hold(const RenameRegex& regex, std::string_view text, const std::vector<re2::StringPiece>& groups) {
    for (const auto& [group, want_boundary] : regex.boundaries) {
        const re2::StringPiece g = groups[static_cast<std::size_t>(group)];
        // A null group lies in a part of the pattern that took no part in the match, such as the
        // other side of an alternation, so its boundary is not required.
        if (g.data() == nullptr) continue;
        // An inserted group is empty, and its data pointer alone tells where in the text the
        // boundary was asked for. This needs groups matched against this same text.
        const auto pos = static_cast<std::size_t>(g.data() - text.data());
        const bool boundary = word_char_before(text, pos) != word_char_at(text, pos);
        if (boundary != want_boundary) return false;
    }
    return true;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view group_text(const RenameRegex& regex, std::string_view ref,
                            const std::vector<re2::StringPiece>& groups) {
    int real = -1;
    bool all_digits = !ref.empty();
    for (const char c : ref) all_digits = all_digits && c >= '0' && c <= '9';
    if (all_digits) {
        // Nine digits always fit an int; a longer number would make std::stoi throw.
        if (ref.size() > 9) return {};
        const int n = std::stoi(std::string(ref));
        if (n == 0)
            real = 0;
        else if (static_cast<std::size_t>(n) <= regex.user_groups.size())
            real = regex.user_groups[static_cast<std::size_t>(n) - 1];
    } else {
        // Names are looked up in the rewritten pattern, so the number found is already the
        // engine's and needs no mapping through user_groups.
        const auto& named = regex.re->NamedCapturingGroups();
        if (auto it = named.find(std::string(ref)); it != named.end()) real = it->second;
    }
    if (real < 0 || static_cast<std::size_t>(real) >= groups.size()) return {};
    const re2::StringPiece g = groups[static_cast<std::size_t>(real)];
    return std::string_view(g.data(), g.size());
}

void append_expanded(std::string& out, const RenameRegex& regex, const std::vector<re2::StringPiece>& groups) {
    const std::string_view r = regex.replacement;
    for (std::size_t i = 0; i < r.size(); ++i) {
        // A $ as the last character has nothing to refer to and stays as it is.
        if (r[i] != '$' || i + 1 >= r.size()) {
            out += r[i];
            continue;
        }
        if (r[i + 1] == '$') {
            out += '$';
            ++i;
            continue;
        }
        if (r[i + 1] == '{') {
            const std::size_t close = r.find('}', i + 2);
            if (close != std::string_view::npos) {
                out.append(group_text(regex, r.substr(i + 2, close - i - 2), groups));
                i = close;
                continue;
            }
            // Without a closing brace the $ is literal, and the { follows as ordinary text in the
            // next round.
            out += '$';
            continue;
        }
        // The longest run of name characters is taken, so $1_x asks for a group named 1_x; ${1}_x
        // gives group 1 followed by _x.
        std::size_t end = i + 1;
        while (end < r.size() && is_name_char(r[end])) ++end;
        if (end == i + 1) {
            out += '$';
            continue;
        }
        out.append(group_text(regex, r.substr(i + 1, end - i - 1), groups));
        // The loop's own increment then lands on the first character after the name.
        i = end - 1;
    }
}

}  // namespace

std::string rename_replace_regex(const RenameRegex& regex, std::string_view text) {
    const RE2& re = *regex.re;
    // One more than the capturing groups, because slot 0 holds the whole match. The inserted
    // boundary groups are included.
    const int group_count = re.NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> groups(static_cast<std::size_t>(group_count));
    const bool literal = regex.replacement.find('$') == std::string::npos;
    std::string out;
    std::size_t copied = 0;
    std::size_t search = 0;
    std::optional<std::size_t> last_end;
    while (search <= text.size()) {
        // The whole text is passed with a start offset, not a shortened copy, so group pointers
        // still give offsets into text and boundary checks can see the character before the match.
        if (!re.Match(text, search, text.size(), RE2::UNANCHORED, groups.data(), group_count)) break;
        const auto start = static_cast<std::size_t>(groups[0].data() - text.data());
        const std::size_t end = start + groups[0].size();
        // An empty match right where the previous one ended, or one whose
        // word boundaries do not hold, is no match: search on one character later.
        if ((groups[0].empty() && last_end == start) || !boundaries_hold(regex, text, groups)) {
            if (start >= text.size()) break;
            // The search moves on from the start of the rejected match, not its end, so a match
            // beginning inside it can still be found. The skipped character stays uncopied until
            // the next append, as copied does not move.
            search = start + rename_char_length(text, start);
            continue;
        }
        out.append(text.substr(copied, start - copied));
        if (literal)
            out.append(regex.replacement);
        else
            append_expanded(out, regex, groups);
        copied = end;
        last_end = end;
        // After an empty match one character is copied through, so the search always advances.
        // Replacing x* by - in xa gives -a-: x is replaced, the empty match right behind it is
        // refused, and the one at the end is accepted.
        if (groups[0].empty()) {
            if (end >= text.size()) break;
            search = end + rename_char_length(text, end);
            out.append(text.substr(end, search - end));
            copied = search;
        } else {
            search = end;
        }
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace varnwick
