/*
 * Turns a search request into compiled RE2 patterns and finds content matches with them in raw
 * buffers. The two compile functions are the entry points: each builds regex source text from
 * masks, literals or user patterns, compiles it, and hands back either the finished patterns or a
 * Message saying why one failed. Names go through mask lists split into include, excluded files
 * and excluded folders. Contents become a ContentMatcher, whose find picks the direct byte search
 * or the UTF-8 pattern, then lets the byte pattern compete for the leftmost start. Spans are
 * offsets into the whole buffer, not into the searched range.
 */
#include "domain/search_patterns.hpp"

#include <fmt/format.h>
#include <re2/re2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>

#include "domain/unicode_text.hpp"
#include "domain/user_regex.hpp"

namespace varnwick {
namespace {

// RE2 takes a backslash before any ASCII punctuation as that character itself, so listing one
// without a special meaning does no harm.
constexpr std::string_view kPatternChars = "#$&()*+-.?[\\]^{|}~";

// Works byte by byte: the bytes of a multi-byte UTF-8 character are above 0x7F and never in the
// list, so they pass through whole. "a.b" becomes "a\.b".
void append_escaped(std::string& out, std::string_view text) {
    for (char c : text) {
        if (kPatternChars.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
}

// RE2 gives two thirds of max_mem to the forward program; the budget counts
// what the program may use, as the user_regex limit does.
RE2::Options search_options(RE2::Options::Encoding encoding, bool case_sensitive, std::int64_t limit) {
    RE2::Options o;
    o.set_encoding(encoding);
    // Failures are picked up through ok() and turned into a Message, so RE2 need not log them as
    // well.
    o.set_log_errors(false);
    o.set_case_sensitive(case_sensitive);
    o.set_max_mem(limit * 3 / 2);
    return o;
}

// Positions that yield no code point are dropped, so the result can be shorter than the text
// suggests. That is why search_compile_contents checks the UTF-8 validity separately before it
// uses the literal path.
std::vector<char32_t> code_points(std::string_view text) {
    std::vector<char32_t> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (auto cp = next_code_point(text, pos)) out.push_back(*cp);
    }
    return out;
}

// Appends the characters of a full case mapping of one character.
template <class Map>
void append_mapping(std::vector<char32_t>& out, char32_t c, Map map) {
    // Two units hold any code point, as a surrogate pair at most.
    UChar src[2];
    int32_t src_len = 0;
    U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
    UChar dst[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = map(dst, 16, src, src_len, "", &status);
    // On failure nothing is added; the caller's list still holds the character itself.
    if (U_FAILURE(status)) return;
    for (int32_t i = 0; i < n;) {
        UChar32 m;
        U16_NEXT(dst, i, n, m);
        const auto mc = static_cast<char32_t>(m);
        // Keeping the list free of duplicates lets a size of 1 mean "no other case form": for "A",
        // lower case adds "a", and upper case gives "A" again and adds nothing.
        if (std::find(out.begin(), out.end(), mc) == out.end()) out.push_back(mc);
    }
}

std::string byte_escape(std::uint8_t b) { return fmt::format("\\x{:02X}", b); }

std::optional<std::uint8_t> cp1251_byte(char32_t c) {
    if (c <= 0x7F) return static_cast<std::uint8_t>(c);
    // The 64 letters from U+0410 to U+044F lie in one run in both sets: 0x410 - 0x350 = 0xC0 and
    // 0x44F - 0x350 = 0xFF.
    if (c >= 0x410 && c <= 0x44F) return static_cast<std::uint8_t>(c - 0x350);
    if (c == 0x401) return 0xA8;
    if (c == 0x451) return 0xB8;
    if (c == 0x2116) return 0xB9;
    return std::nullopt;
}

// One byte alternative: for each character the group of its case forms.
std::string byte_alternative(const std::vector<std::vector<std::string>>& groups) {
    // Each group is wrapped so that its "|" stays inside: two characters with two forms each give
    // "(?:a|b)(?:c|d)", not a choice between whole halves.
    std::string out;
    for (const auto& g : groups) {
        out += "(?:";
        for (std::size_t i = 0; i < g.size(); ++i) {
            if (i) out += '|';
            out += g[i];
        }
        out += ')';
    }
    return out;
}

// RE2 reads the whole buffer as context: "^", "$", "\A", "\z" and "\b"
// look beyond [from, to).
std::optional<ContentSpan> leftmost(const RE2& re, std::string_view buffer, std::size_t from, std::size_t to,
                                    RE2::Anchor anchor = RE2::UNANCHORED) {
    re2::StringPiece m;
    if (!re.Match(re2::StringPiece(buffer.data(), buffer.size()), from, to, anchor, &m, 1)) return std::nullopt;
    // The match points into the buffer, so the difference is an offset from the buffer's start
    // even when the search began at `from`.
    const auto begin = static_cast<std::size_t>(m.data() - buffer.data());
    return ContentSpan{begin, begin + m.size()};
}

// Moves at least one byte, then past UTF-8 continuation bytes (10xxxxxx), so that a retry loop
// makes progress and does not resume inside a character.
std::size_t next_char_start(std::string_view text, std::size_t pos) {
    ++pos;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

// Where the one character that ends `span` begins.
std::size_t last_char_start(std::string_view text, ContentSpan span) {
    // The span must not be empty, or end - 1 would fall before it. The pattern with the extra
    // non-word character consumes at least that one, which meets this.
    std::size_t pos = span.end - 1;
    while (pos > span.begin && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) --pos;
    return pos;
}

// A character that is neither letter, mark, decimal digit nor connector, as
// word_char_at judges them.
constexpr std::string_view kNonWordClass = "[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}]";

}  // namespace

// A null pattern gives false, so an absent exclusion excludes nothing; the same false cannot tell
// an absent include pattern from a name that fails it.
bool search_name_matches(const RE2* pattern, std::string_view name) {
    return pattern && RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *pattern);
}

std::optional<ContentSpan> ContentMatcher::find(std::string_view buffer, std::size_t from, std::size_t to) const {
    to = std::min(to, buffer.size());
    if (from > to) return std::nullopt;
    std::optional<ContentSpan> found;
    // A non-empty literal replaces the UTF-8 pattern altogether; `text` is compiled in that case
    // too but not run here.
    if (!literal.empty()) {
        found = find_literal(buffer, from, to);
    } else if (text) {
        found = whole_words ? find_whole_word(buffer, from, to) : leftmost(*text, buffer, from, to);
    }
    if (bytes) {
        auto m = leftmost(*bytes, buffer, from, to);
        // Strictly less, so on equal starts the match already found stays.
        if (m && (!found || m->begin < found->begin)) found = m;
    }
    return found;
}

std::optional<ContentSpan> ContentMatcher::find_literal(std::string_view buffer, std::size_t from,
                                                        std::size_t to) const {
    for (std::size_t pos = from; pos + literal.size() <= to;) {
        const void* at = ::memmem(buffer.data() + pos, to - pos, literal.data(), literal.size());
        if (at == nullptr) return std::nullopt;
        const auto s = static_cast<std::size_t>(static_cast<const char*>(at) - buffer.data());
        const std::size_t e = s + literal.size();
        // The neighbours are read from the whole buffer, so a character just outside [from, to)
        // can still rule a match out.
        if (!whole_words || (!word_char_before(buffer, s) && !word_char_at(buffer, e))) return ContentSpan{s, e};
        // Resumes one character after the rejected start, not after its end, so overlapping
        // occurrences are seen. For "aa" in "aaa aa." the hits at 0 and 1 touch another "a", and
        // the one at 4 gives {4, 6}.
        pos = next_char_start(buffer, s);
    }
    return std::nullopt;
}

std::optional<ContentSpan> ContentMatcher::find_whole_word(std::string_view buffer, std::size_t from,
                                                           std::size_t to) const {
    // `pos` may equal `to`, because a user's regex can match the empty text there.
    for (std::size_t pos = from; pos <= to;) {
        const auto m = leftmost(*text, buffer, pos, to);
        if (!m) return std::nullopt;
        const std::size_t s = m->begin;
        if (!word_char_before(buffer, s)) {
            if (!word_char_at(buffer, m->end)) return m;
            // Another alternative at this start may end where a word does.
            if (auto w = leftmost(*text_then_non_word, buffer, s, buffer.size(), RE2::ANCHOR_START)) {
                const std::size_t end = last_char_start(buffer, *w);
                if (end <= to) return ContentSpan{s, end};
            }
            if (auto l = leftmost(*text_longest, buffer, s, to, RE2::ANCHOR_START);
                l && !word_char_at(buffer, l->end)) {
                return l;
            }
        }
        // No acceptable end was found at s, or a word character stands before it, so the search
        // goes on from the next character.
        pos = next_char_start(buffer, s);
    }
    return std::nullopt;
}

std::vector<std::string> search_parse_mask_list(std::string_view text) {
    // Quotes only switch the separators off and are not copied; an unclosed one lasts to the end
    // of the text. `*.txt;"my file"` gives "*.txt" and "my file". Empty items are dropped, so
    // callers may read back() of each mask.
    std::vector<std::string> out;
    std::string current;
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == ' ' || c == '\t' || c == ',' || c == ';')) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has no specified content, so it is cleared before reuse.
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string search_mask_to_regex(std::string_view mask) {
    // "*.*" is taken as "*", so it also matches names without a dot.
    std::string m = mask == "*.*" ? std::string("*") : std::string(mask);
    // A mask without wildcards matches anywhere in the name: "read" becomes "^.*read.*$", while
    // "a?.c" stays anchored as "^a.\.c$".
    if (m.find_first_of("*?") == std::string::npos) m = "*" + m + "*";
    std::string out = "^";
    for (char c : m) {
        if (c == '*') {
            out += ".*";
        } else if (c == '?') {
            out += '.';
        } else {
            append_escaped(out, std::string_view(&c, 1));
        }
    }
    out += '$';
    return out;
}

std::variant<std::shared_ptr<const RE2>, Message> search_build_pattern(const std::vector<std::string>& masks,
                                                                       bool name_case) {
    // An empty list is no error: the result is a null pattern.
    if (masks.empty()) return std::shared_ptr<const RE2>();
    std::string joined;
    for (const auto& m : masks) {
        // Each mask brings its own "^" and "$", so the alternatives need no groups around them.
        if (!joined.empty()) joined += '|';
        joined += search_mask_to_regex(m);
    }
    auto options = search_options(RE2::Options::EncodingUTF8, name_case, kMaskSizeLimit);
    // A name may hold a line feed; "*" and "?" stand for it too.
    options.set_dot_nl(true);
    auto re = std::make_shared<const RE2>(joined, options);
    if (!re->ok()) {
        return msg("Invalid mask: {}", Message::outside(re->error()));
    }
    return std::shared_ptr<const RE2>(std::move(re));
}

// The character itself comes first and the list is never empty, so each group built from it has at
// least one alternative.
std::vector<char32_t> search_case_variants(char32_t c, bool case_sensitive) {
    std::vector<char32_t> out{c};
    if (case_sensitive) return out;
    append_mapping(out, c, u_strToLower);
    append_mapping(out, c, u_strToUpper);
    return out;
}

std::vector<std::string> search_utf16le_escapes(const std::vector<char32_t>& chars) {
    std::vector<std::string> out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        std::vector<std::uint16_t> units;
        if (c <= 0xFFFF) {
            units.push_back(static_cast<std::uint16_t>(c));
        } else {
            // Above U+FFFF the value is split into a surrogate pair: U+1F600 gives v = 0xF600,
            // units 0xD83D and 0xDE00, and the text "\x3D\xD8\x00\xDE".
            const char32_t v = c - 0x10000;
            units.push_back(static_cast<std::uint16_t>(0xD800 + (v >> 10)));
            units.push_back(static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
        }
        std::string text;
        // Low byte first, as little-endian order requires.
        for (auto u : units) text += byte_escape(u & 0xFF) + byte_escape(u >> 8);
        out.push_back(std::move(text));
    }
    return out;
}

std::optional<std::vector<std::string>> search_cp1251_escapes(const std::vector<char32_t>& chars) {
    std::vector<std::string> out;
    out.reserve(chars.size());
    for (char32_t c : chars) {
        auto b = cp1251_byte(c);
        if (!b) return std::nullopt;
        out.push_back(byte_escape(*b));
    }
    return out;
}

Message search_pattern_error(PatternSubject subject, const RE2& failed) {
    // The size budget is reported without RE2's detail or the subject, as the pattern's syntax is
    // not at fault.
    if (failed.error_code() == RE2::ErrorPatternTooLarge) {
        return msg("Regular expression is too complex");
    }
    Message what = subject == PatternSubject::Name ? msg("name") : msg("text");
    const std::string_view detail = trim_unicode_space(failed.error());
    if (detail.empty()) {
        return msg("Error in regular expression for {}", std::move(what));
    }
    return msg("Error in regular expression for {}: {}", std::move(what), Message::outside(std::string(detail)));
}

std::variant<MaskSet, Message> search_compile_names(const SearchRequest& request) {
    const std::string_view trimmed = trim_unicode_space(request.mask);
    MaskSet set;
    if (request.name_regex) {
        // A blank pattern sets no filter, so all three members stay null.
        if (trimmed.empty()) return set;
        auto re = std::make_shared<const RE2>(
            unicode_shorthands(trimmed),
            search_options(RE2::Options::EncodingUTF8, request.name_case, kNameRegexSizeLimit));
        if (!re->ok()) return search_pattern_error(PatternSubject::Name, *re);
        set.include = std::move(re);
        return set;
    }
    const std::size_t bar = trimmed.find('|');
    // Without a bar, `bar` is npos and substr takes the whole text. With "*.c|old.c tmp/" the
    // include list gets "*.c", the files "old.c" and the folders "tmp".
    std::vector<std::string> include = search_parse_mask_list(trimmed.substr(0, bar));
    std::erase_if(include, [](const std::string& m) { return m == "*" || m == "*.*"; });
    std::vector<std::string> files;
    std::vector<std::string> folders;
    if (bar != std::string_view::npos) {
        for (auto& m : search_parse_mask_list(trimmed.substr(bar + 1))) {
            if (m.back() == '/' || m.back() == '\\') {
                m.pop_back();
                // A lone slash leaves an empty mask, which would become "^.*.*$" and exclude every
                // folder, so it is dropped.
                if (!m.empty()) folders.push_back(std::move(m));
            } else {
                files.push_back(std::move(m));
            }
        }
    }
    // The two arrays run in parallel: their order must stay the same, or a list would be compiled
    // into the wrong member.
    std::shared_ptr<const RE2>* slots[] = {&set.include, &set.exclude_files, &set.exclude_folders};
    const std::vector<std::string>* lists[] = {&include, &files, &folders};
    for (int i = 0; i < 3; ++i) {
        auto built = search_build_pattern(*lists[i], request.name_case);
        if (auto* error = std::get_if<Message>(&built)) return std::move(*error);
        *slots[i] = std::get<std::shared_ptr<const RE2>>(std::move(built));
    }
    return set;
}

std::variant<std::optional<ContentMatcher>, Message> search_compile_contents(const SearchRequest& request) {
    if (!request.text) return std::optional<ContentMatcher>();
    const std::string& text = *request.text;
    if (text.empty()) return msg("Enter text to search for");

    // The group keeps a "|" in the user's regex from splitting off what is appended later, and
    // (?m) makes "^" and "$" work at line ends.
    std::string main = "(?m)(?:";
    if (request.text_regex) {
        // Checked alone first, so that an error quotes the user's own text.
        const std::string own = unicode_shorthands(text);
        const RE2 alone(own, search_options(RE2::Options::EncodingUTF8, request.text_case, kContentsSizeLimit));
        // This also stops a pattern with unbalanced parentheses, such as "a)|(?:b", which would
        // compile only by closing the group around it.
        if (!alone.ok()) return search_pattern_error(PatternSubject::Text, alone);
        main += own;
    } else {
        append_escaped(main, text);
    }
    main += ')';
    ContentMatcher matcher;
    matcher.whole_words = request.whole_words;
    if (!request.text_regex) {
        const std::vector<char32_t> chars = code_points(text);
        // With match case off, the direct search is allowed only if no character has another case
        // form: "2024" qualifies, "abc" does not.
        const bool as_itself = request.text_case || std::all_of(chars.begin(), chars.end(), [](char32_t c) {
                                   return search_case_variants(c, false).size() == 1;
                               });
        if (as_itself && is_valid_utf8(text)) matcher.literal = text;
    }
    // Only carried along: find reports matches the same way whether it is set or not.
    matcher.not_contain = request.not_contain;
    const auto options = search_options(RE2::Options::EncodingUTF8, request.text_case, kContentsSizeLimit);
    auto re = std::make_shared<const RE2>(main, options);
    if (!re->ok()) return search_pattern_error(PatternSubject::Text, *re);
    matcher.text = std::move(re);
    if (request.whole_words) {
        // `main` ends with its group closed, so the extra class applies after every alternative.
        // find_whole_word dereferences both extra patterns, so they must be built whenever
        // whole_words is set.
        auto then_non_word = std::make_shared<const RE2>(main + std::string(kNonWordClass), options);
        if (!then_non_word->ok()) return search_pattern_error(PatternSubject::Text, *then_non_word);
        auto longest_options = options;
        longest_options.set_longest_match(true);
        auto longest = std::make_shared<const RE2>(main, longest_options);
        if (!longest->ok()) return search_pattern_error(PatternSubject::Text, *longest);
        matcher.text_then_non_word = std::move(then_non_word);
        matcher.text_longest = std::move(longest);
    }

    // A regex is left out because the byte forms are built character by character from literal
    // text.
    if (request.other_encodings && !request.text_regex) {
        std::vector<std::vector<std::string>> utf16;
        std::vector<std::vector<std::string>> cp1251;
        bool cp1251_ok = false;
        for (char32_t c : code_points(text)) {
            const auto variants = search_case_variants(c, request.text_case);
            utf16.push_back(search_utf16le_escapes(variants));
            // Pure ASCII has the same bytes in Windows-1251 as in UTF-8, so the second form is
            // worth building only from the first character above 0x7F on.
            if (c > 0x7F) cp1251_ok = true;
        }
        if (cp1251_ok) {
            for (char32_t c : code_points(text)) {
                auto escapes = search_cp1251_escapes(search_case_variants(c, request.text_case));
                if (!escapes) {
                    // One character or case form without a byte drops the whole Windows-1251
                    // alternative; the UTF-16 one remains.
                    cp1251_ok = false;
                    break;
                }
                cp1251.push_back(std::move(*escapes));
            }
        }
        // For "Ж" without match case this gives "(?:\x16\x04|\x36\x04)", and the Windows-1251 part
        // adds "|(?:\xC6|\xE6)".
        std::string alternatives = byte_alternative(utf16);
        if (cp1251_ok) alternatives += "|" + byte_alternative(cp1251);
        // The case forms are spelled out, so the byte pattern itself matches exactly.
        auto byte_re = std::make_shared<const RE2>(
            alternatives, search_options(RE2::Options::EncodingLatin1, true, kContentsSizeLimit));
        if (!byte_re->ok()) return search_pattern_error(PatternSubject::Text, *byte_re);
        matcher.bytes = std::move(byte_re);
    }
    return std::optional<ContentMatcher>(std::move(matcher));
}

}  // namespace varnwick
