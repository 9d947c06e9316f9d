/*
 * Parses rename masks into tokens and expands the tokens into text for one item. rename_parse_mask
 * splits a mask into literals and bracketed elements, and parse_element turns each element into a
 * token or a message. rename_expand then visits the tokens in order and sends each piece of text
 * through rename_push_cased into one RenameCasedText, whose mode and word flag carry over from
 * token to token. Positions in ranges count characters as rename_char_length cuts them, not bytes.
 */
#include "domain/rename_mask.hpp"

#include <ctime>

#include <fmt/format.h>

#include "domain/overloaded.hpp"
#include "domain/path_text.hpp"
#include "domain/rename_case.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// An optional "+" and digits, the whole text.
std::optional<std::uint64_t> parse_plus_unsigned(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return parse_ascii_digits(text);
}

Message unknown_element(std::string_view element) { return msg("Unknown mask element “[{}]”", element); }

Message numbered_from_one(std::string_view element) { return msg("“[{}]”: characters are numbered from 1", element); }

Message unclear_counter(std::string_view element) {
    return msg("Unclear counter “[{}]” — example: [C10+5:3]", element);
}

// Bounds only the zero padding, not the number itself: a counter value with more digits is still
// written in full.
constexpr std::uint64_t kMaxCounterDigits = 12;

// Expects an element that starts with C. The parts are optional but their order is fixed:
// "C10+5:3" gives start 10, step 5 and 3 digits, and "C:3" sets the digits alone. Parts left out
// stay empty, and counter_text fills them from the settings.
std::variant<MaskToken, Message> parse_counter(std::string_view element) {
    std::string_view rest = element.substr(1);
    mask_token::Counter counter;
    // No number here is not an error yet, since the start may be left out. Text that cannot be
    // read, as in "Cx", stays in `rest` and is refused by the last check.
    if (auto start = rename_parse_int(rest)) {
        counter.start = start->first;
        rest = start->second;
    }
    if (!rest.empty() && rest.front() == '+') {
        auto step = rename_parse_int(rest.substr(1));
        // Once the "+" is written a number must follow. It may be negative: "C10+-2" counts down
        // by 2.
        if (!step) return unclear_counter(element);
        counter.step = step->first;
        rest = step->second;
    }
    if (!rest.empty() && rest.front() == ':') {
        auto digits = parse_plus_unsigned(rest.substr(1));
        if (!digits) return unclear_counter(element);
        counter.digits = std::min(*digits, kMaxCounterDigits);
        // The digits part takes everything after the colon, so nothing is left over for the final
        // check.
        rest = {};
    }
    if (!rest.empty()) return unclear_counter(element);
    return MaskToken{counter};
}

// Accepts the field letters and four separators in any mix, but asks for at least one letter, so
// "[-]" is not taken for a date. Case matters: M is the month and m the minute.
bool is_date_time_element(std::string_view element) {
    bool has_letter = false;
    for (const char c : element) {
        switch (c) {
            case 'Y':
            case 'M':
            case 'D':
            case 'h':
            case 'm':
            case 's':
                has_letter = true;
                break;
            case '-':
            case '_':
            case '.':
            case ' ':
                break;
            default:
                return false;
        }
    }
    return has_letter;
}

// The first letter settles counters, names and extensions, because those carry parameters. The
// other elements are exactly one letter long, and what remains is tried as a date pattern. Letters
// are case-sensitive: "N" is the name while "n" switches the case mode back to NoChange.
std::variant<MaskToken, Message> parse_element(std::string_view element) {
    if (element.empty()) return unknown_element(element);
    const char first = element.front();
    if (first == 'C') return parse_counter(element);
    if (first == 'N' || first == 'E') {
        auto range = rename_parse_range(element.substr(1), element);
        if (auto* error = std::get_if<Message>(&range)) return std::move(*error);
        const CharRange r = std::get<CharRange>(range);
        if (first == 'N') return MaskToken{mask_token::Name{r}};
        return MaskToken{mask_token::Extension{r}};
    }
    if (element.size() == 1) {
        switch (first) {
            case 'F':
                return MaskToken{mask_token::Case{CaseMode::EveryWord}};
            case 'G':
                return MaskToken{mask_token::ParentFolder{}};
            case 'L':
                return MaskToken{mask_token::Case{CaseMode::Lower}};
            case 'P':
                return MaskToken{mask_token::Folder{}};
            case 'S':
                return MaskToken{mask_token::Size{}};
            case 'U':
                return MaskToken{mask_token::Case{CaseMode::Upper}};
            case 'n':
                return MaskToken{mask_token::Case{CaseMode::NoChange}};
            default:
                break;
        }
    }
    if (is_date_time_element(element)) return MaskToken{mask_token::DateTime{std::string(element)}};
    return unknown_element(element);
}

// Byte offsets of the characters of `text` (one past the last at the end).
std::vector<std::size_t> char_offsets(std::string_view text) {
    std::vector<std::size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (std::size_t pos = 0; pos < text.size(); pos += rename_char_length(text, pos)) offsets.push_back(pos);
    // The closing entry lets the end of character i be read as offsets[i + 1], even for the last
    // one. "aéb" gives 0, 1, 3, 4, so the character count is the size minus one.
    offsets.push_back(text.size());
    return offsets;
}

// Turns a mask position into a zero-based index among n characters. With n = 5, position 1 gives 0
// and -1 gives 4. Positions outside the text give an index outside it, such as -2 for -7, which
// rename_take_range clamps. Zero is refused by the parser beforehand.
std::int64_t position_index(std::int64_t p, std::int64_t n) { return p >= 1 ? p - 1 : n + p; }

// Values written in the element win over the settings. With start 10, step 5 and 3 digits, index 4
// gives 10 + 4 * 5 = 30, written "030".
std::string counter_text(const mask_token::Counter& c, std::int64_t index, const RenameSettings& settings) {
    const std::int64_t start = c.start.value_or(settings.counter_start);
    const std::int64_t step = c.step.value_or(settings.counter_step);
    const std::uint64_t digits = c.digits.value_or(settings.counter_digits);
    // Wrapping arithmetic, done unsigned where overflow is defined.
    const auto value = static_cast<std::int64_t>(static_cast<std::uint64_t>(start) +
                                                 static_cast<std::uint64_t>(index) * static_cast<std::uint64_t>(step));
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, whose magnitude
    // does not fit the signed type.
    const std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
    std::string text = fmt::format("{}", magnitude);
    // Clamped again because a width that comes from the settings has not passed through
    // parse_counter.
    const auto width = static_cast<std::size_t>(std::min(digits, kMaxCounterDigits));
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    // The sign is added after the padding and does not count towards the width: -5 with 3 digits
    // becomes "-005".
    if (value < 0) text.insert(0, 1, '-');
    return text;
}

}  // namespace

TextKey case_mode_label(CaseMode mode) {
    switch (mode) {
        case CaseMode::NoChange:
            return text_key("No change");
        case CaseMode::Lower:
            return text_key("all lowercase");
        case CaseMode::Upper:
            return text_key("ALL UPPERCASE");
        case CaseMode::FirstLetter:
            return text_key("First letter uppercase");
        case CaseMode::EveryWord:
            return text_key("Every Word Capitalized");
    }
    return {};
}

// The returned view points into `text`, so the caller must keep those characters alive. Parsing
// stops at the first character that is not a digit, which lets callers read "2-5" as 2 followed by
// "-5".
std::optional<std::pair<std::int64_t, std::string_view>> rename_parse_int(std::string_view text) {
    bool negative = false;
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '-') {
        negative = true;
        rest.remove_prefix(1);
    }
    std::size_t n = 0;
    while (n < rest.size() && is_ascii_digit(rest[n])) ++n;
    // A lone "-" has no digits and is refused as well.
    if (n == 0) return std::nullopt;
    std::int64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto d = static_cast<std::int64_t>(rest[i] - '0');
        // Tests whether v * 10 + d would pass INT64_MAX before computing it. With v at
        // 922337203685477580 a 7 still fits and an 8 does not. The magnitude therefore stays in
        // range, and negating it below cannot overflow.
        if (v > (INT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return std::pair{negative ? -v : v, rest.substr(n)};
}

Message rename_range_error(std::string_view element) { return msg("Unclear range “[{}]”", element); }

// Reads "" as the whole text, "3" as one character, "2,4" as four characters from the second, "2-"
// as from the second on and "2-5" as both ends included. A leading minus belongs to the number, so
// "-3-" means the last three characters and "2--1" runs from the second to the last.
std::variant<CharRange, Message> rename_parse_range(std::string_view rest, std::string_view element) {
    if (rest.empty()) return CharRange{char_range::Whole{}};
    const auto first = rename_parse_int(rest);
    if (!first) return rename_range_error(element);
    const auto [p, after] = *first;
    // Positions start at 1 and negative ones at -1, so 0 names no character. It gets a message of
    // its own instead of the general range error.
    if (p == 0) return numbered_from_one(element);
    if (after.empty()) return CharRange{char_range::One{p}};
    if (after.front() == ',') {
        const auto k = parse_plus_unsigned(after.substr(1));
        if (!k) return rename_range_error(element);
        return CharRange{char_range::FromLength{p, *k}};
    }
    if (after.front() == '-') {
        const std::string_view tail = after.substr(1);
        if (tail.empty()) return CharRange{char_range::From{p}};
        const auto second = rename_parse_int(tail);
        if (!second) return rename_range_error(element);
        if (second->first == 0) return numbered_from_one(element);
        // Text left after the second number, as in "2-5x", makes the whole range an error.
        if (!second->second.empty()) return rename_range_error(element);
        return CharRange{char_range::FromTo{p, second->first}};
    }
    return rename_range_error(element);
}

// Scans from bracket to bracket. Plain text and escaped brackets gather in `pending`, so "a[[]b"
// becomes one literal "a[b" instead of three. The first error found ends the parse, and the tokens
// collected so far are dropped.
std::variant<std::vector<MaskToken>, Message> rename_parse_mask(std::string_view mask) {
    std::vector<MaskToken> tokens;
    std::string pending;
    auto flush = [&] {
        // The exchange leaves `pending` empty and ready for the next literal. Empty literals are
        // not stored.
        if (!pending.empty()) tokens.emplace_back(mask_token::Literal{std::exchange(pending, {})});
    };
    std::size_t pos = 0;
    while (true) {
        const std::size_t at = mask.find_first_of("[]", pos);
        if (at == std::string_view::npos) {
            pending.append(mask.substr(pos));
            flush();
            return tokens;
        }
        pending.append(mask.substr(pos, at - pos));
        if (mask[at] == ']') return msg("Extra “]” — for the bracket itself use [[] and []]");
        const std::string_view from = mask.substr(at);
        // The escapes must be tested before looking for an element: read as an element, "[[]"
        // would have no proper close and "[]]" would be an empty element. In both forms the
        // character at index 1 is the bracket meant.
        if (from.starts_with("[[]") || from.starts_with("[]]")) {
            pending += from[1];
            pos = at + 3;
            continue;
        }
        const std::size_t close = mask.find(']', at + 1);
        const std::string_view element =
            close == std::string_view::npos ? std::string_view{} : mask.substr(at + 1, close - at - 1);
        // A second "[" before the "]" means the first was never closed: "[N[E]" yields the element
        // "N[E" and is refused.
        if (close == std::string_view::npos || element.find('[') != std::string_view::npos)
            return msg("Unclosed bracket “[”");
        auto token = parse_element(element);
        if (auto* error = std::get_if<Message>(&token)) return std::move(*error);
        // The literal collected before this element has to be stored first, or the two would
        // change places in the expanded name.
        flush();
        tokens.push_back(std::move(std::get<MaskToken>(token)));
        pos = close + 1;
    }
}

std::pair<std::string, std::string> rename_split_name(std::string_view name, bool is_folder) {
    // Folders have no extension, so a folder "v1.2" keeps its whole name in the name part.
    if (is_folder) return {std::string(name), {}};
    const std::size_t dot = name.rfind('.');
    // A dot in first place starts a hidden name, not an extension: ".profile" stays whole. The
    // last dot decides otherwise, so "archive.tar.gz" splits into "archive.tar" and "gz".
    if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

// Turns the range into a first and last character index, both included, clamps them to the text
// and cuts at the matching byte offsets. For "holiday", positions 2 to -2 give indexes 1 to 5,
// "olida". Nothing in range gives an empty string, not an error.
std::string rename_take_range(const CharRange& range, std::string_view text) {
    if (std::holds_alternative<char_range::Whole>(range)) return std::string(text);
    const std::vector<std::size_t> offsets = char_offsets(text);
    const auto n = static_cast<std::int64_t>(offsets.size() - 1);
    std::int64_t s = 0;
    std::int64_t e = 0;
    std::visit(Overloaded{
                   [&](const char_range::Whole&) {},
                   [&](const char_range::One& r) { s = e = position_index(r.p, n); },
                   [&](const char_range::From& r) {
                       s = position_index(r.p, n);
                       e = n - 1;
                   },
                   [&](const char_range::FromTo& r) {
                       s = position_index(r.p, n);
                       e = position_index(r.q, n);
                   },
                   [&](const char_range::FromLength& r) {
                       s = position_index(r.p, n);
                       // A length beyond any text only reaches the end.
                       const auto k = static_cast<std::int64_t>(std::min<std::uint64_t>(r.k, INT64_MAX / 2));
                       // The length counts from the unclamped start, so characters before the text
                       // use it up: on 7 characters, position -10 with length 5 gives -3 to 1 and
                       // selects only the first two.
                       e = s + k - 1;
                   },
               },
               range);
    // Only the inner side of each end is clamped, so a position beyond the text leaves e below s:
    // position 9 of 5 characters gives s = 8 and e = 4, an empty result. Empty text gives e = -1
    // at most.
    s = std::max<std::int64_t>(s, 0);
    e = std::min<std::int64_t>(e, n - 1);
    if (e < s) return {};
    const auto from = offsets[static_cast<std::size_t>(s)];
    const auto to = offsets[static_cast<std::size_t>(e) + 1];
    return std::string(text.substr(from, to - from));
}

// Climbs `level` steps from the item and takes the last component reached. Running out of parents,
// or reaching a folder without a name, gives an empty string, so the element adds nothing to the
// new name.
std::string rename_folder_name(std::string_view path, int level) {
    std::optional<std::string_view> folder = path;
    for (int i = 0; i < level && folder; ++i) folder = path_parent(*folder);
    if (!folder || folder->empty()) return {};
    const auto name = path_file_name(*folder);
    if (!name) return {};
    return std::string(*name);
}

void rename_push_cased(RenameCasedText& out, std::string_view piece) {
    for (std::size_t pos = 0; pos < piece.size();) {
        const std::size_t len = rename_char_length(piece, pos);
        const std::string_view ch = piece.substr(pos, len);
        switch (out.mode) {
            case CaseMode::Lower:
                append_char_lower(out.text, ch);
                break;
            case CaseMode::Upper:
                append_char_upper(out.text, ch);
                break;
            case CaseMode::EveryWord:
                // Only the first character of a word is raised and the rest are lowered, so "my
                // TRIP" becomes "My Trip".
                if (out.in_word)
                    append_char_lower(out.text, ch);
                else
                    append_char_upper(out.text, ch);
                break;
            case CaseMode::NoChange:
            // parse_element produces no token with FirstLetter. That mode is applied to a finished
            // name by rename_apply_case, and here the text is copied as it is.
            case CaseMode::FirstLetter:
                out.text.append(ch);
                break;
        }
        // Updated in every mode, so a switch to EveryWord in the middle of a word knows where it
        // stands: in "ab[F]cd" the "c" continues the word and stays small.
        out.in_word = rename_is_word_char(ch);
        pos += len;
    }
}

// Each letter writes its whole field and other characters are copied, so "Y-M-D" gives a form like
// 2024-03-05 and "YY" writes the year twice.
std::string rename_date_time(std::string_view element, std::uint64_t file_time) {
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11'644'473'600;
    // The division drops fractions of a second. The cast to signed comes before the subtraction so
    // that times before 1970 turn negative instead of wrapping: a file time of 116444736000000000
    // gives 0, the start of 1970.
    const auto seconds = static_cast<std::int64_t>(file_time / kTicksPerSecond) - kSecondsFrom1601To1970;
    const auto t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // A time that the C library cannot convert yields empty text.
    if (::localtime_r(&t, &local) == nullptr) return {};
    std::string out;
    for (const char c : element) {
        switch (c) {
            case 'Y':
                // tm_year counts from 1900 and tm_mon from 0, hence the corrections here and in
                // the month.
                out += fmt::format("{:04}", local.tm_year + 1900);
                break;
            case 'M':
                out += fmt::format("{:02}", local.tm_mon + 1);
                break;
            case 'D':
                out += fmt::format("{:02}", local.tm_mday);
                break;
            case 'h':
                out += fmt::format("{:02}", local.tm_hour);
                break;
            case 'm':
                out += fmt::format("{:02}", local.tm_min);
                break;
            case 's':
                out += fmt::format("{:02}", local.tm_sec);
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Called once for the name mask and once for the extension mask, each time starting with NoChange
// and outside a word. Both calls receive both parts, so either mask may use [N] and [E]. Case
// elements write nothing and only change the mode for the tokens after them: "[U]x[n]y" gives
// "Xy".
std::string rename_expand(const std::vector<MaskToken>& tokens, const RenameItem& item, std::string_view name_part,
                          std::string_view extension, std::int64_t index, const RenameSettings& settings) {
    RenameCasedText out;
    for (const MaskToken& token : tokens) {
        std::visit(
            Overloaded{
                [&](const mask_token::Literal& t) { rename_push_cased(out, t.text); },
                [&](const mask_token::Name& t) { rename_push_cased(out, rename_take_range(t.range, name_part)); },
                [&](const mask_token::Extension& t) { rename_push_cased(out, rename_take_range(t.range, extension)); },
                [&](const mask_token::Folder&) { rename_push_cased(out, rename_folder_name(item.path, 1)); },
                [&](const mask_token::ParentFolder&) { rename_push_cased(out, rename_folder_name(item.path, 2)); },
                [&](const mask_token::Counter& t) { rename_push_cased(out, counter_text(t, index, settings)); },
                [&](const mask_token::DateTime& t) {
                    // An item without a known time contributes nothing for this element, while the
                    // text around it stays.
                    if (item.modified) rename_push_cased(out, rename_date_time(t.text, *item.modified));
                },
                [&](const mask_token::Size&) { rename_push_cased(out, fmt::format("{}", item.size)); },
                [&](const mask_token::Case& t) { out.mode = t.mode; },
            },
            token);
    }
    return std::move(out.text);
}

}  // namespace varnwick
