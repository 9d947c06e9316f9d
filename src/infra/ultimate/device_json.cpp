/*
 * Parses a JSON reply in one forward pass by recursive descent. read_device_reply() runs
 * envelope(), which picks out the "errors" list and gives the other members to value(), which
 * recurses through array() and object(). A step that fails returns a Failure, and the first one
 * travels straight up to error(), which adds line and column from the positions that peek() and
 * next() recorded. Nothing is rewound after a failure, so a parser serves one body only.
 * device_json_unexpected() words a value for the type failures.
 */
#include "infra/ultimate/device_json.hpp"

#include <cmath>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

namespace varnwick {
namespace {

// Arrays and objects nested this deep are refused: a hostile body must not
// exhaust the stack.
constexpr int kDepthLimit = 128;

// Syntax failures point at the last byte looked at; type failures at the
// last byte taken, as the value before them ended there.
struct Failure {
    // The wording matters beyond display: error() recognises a body that ended too soon by the
    // prefix "EOF while parsing".
    std::string reason;
    bool at_last_taken = false;
};

// Parsing methods return nothing on success and a Failure otherwise. On success they leave pos_
// just behind what they read; on failure the output argument may be half filled and must be
// dropped, as read_device_reply() does.
class DeviceJsonParser {
public:
    explicit DeviceJsonParser(std::string_view text) : text_(text) {}

    DeviceJsonError error(const Failure& failure) const {
        const std::string& reason = failure.reason;
        std::size_t upto = failure.at_last_taken ? pos_ : seen_;
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < upto; ++i) {
            if (text_[i] == '\n') {
                ++line;
                // Columns count bytes from here. If the newline is itself the last byte counted,
                // the result is column 0 of the next line.
                line_start = i + 1;
            }
        }
        bool early = reason.rfind("EOF while parsing", 0) == 0;
        return {fmt::format("{} at line {} column {}", reason, line, upto - line_start), early};
    }

    // Looks at the next byte without taking it, and records in seen_ that it was looked at. The
    // cast keeps bytes from 0x80 up positive, so none of them can be mistaken for -1, the end of
    // the text.
    int peek() {
        if (pos_ >= text_.size()) return -1;
        if (seen_ < pos_ + 1) seen_ = pos_ + 1;
        return static_cast<unsigned char>(text_[pos_]);
    }
    int next() {
        int c = peek();
        // At the end pos_ stays put, so further calls keep returning -1 and pos_ never passes the
        // size of the text.
        if (c >= 0) ++pos_;
        return c;
    }
    void skip_space() {
        for (;;) {
            int c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
                ++pos_;
            else
                return;
        }
    }
    bool at_end() {
        skip_space();
        return peek() < 0;
    }

    // The value that starts at the next byte (after white space).
    std::optional<Failure> value(nlohmann::json& out) {
        skip_space();
        int c = peek();
        switch (c) {
            case -1:
                return Failure{"EOF while parsing a value"};
            case 'n':
                // The value is set before the word is checked. If ident() fails, the caller
                // returns the failure and this value goes unused.
                out = nullptr;
                return ident("null");
            case 't':
                out = true;
                return ident("true");
            case 'f':
                out = false;
                return ident("false");
            case '"': {
                std::string s;
                if (auto f = string(s)) return f;
                out = std::move(s);
                return std::nullopt;
            }
            case '[':
                return array(out);
            case '{':
                return object(out);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return number(out);
                return Failure{"expected value"};
        }
    }

    // The caller has already recognised the first letter, so it is taken unchecked and the
    // comparison starts at the second. What follows the word is left to the caller: in `[nullx]`
    // the word passes and array() then refuses the `x`.
    std::optional<Failure> ident(std::string_view word) {
        next();
        for (char expected : word.substr(1)) {
            int c = next();
            if (c < 0) return Failure{"EOF while parsing a value"};
            if (c != expected) return Failure{"expected ident"};
        }
        return std::nullopt;
    }

    static bool is_digit(int c) { return c >= '0' && c <= '9'; }

    // Checks the grammar byte by byte first, because from_chars and strtod accept a different set
    // of texts than JSON does, and then converts the whole slice. The byte after the number is
    // only peeked at, so it stays for the caller, yet seen_ already includes it.
    std::optional<Failure> number(nlohmann::json& out) {
        std::size_t start = pos_;
        bool negative = peek() == '-';
        if (negative) next();
        int c = next();
        if (c < 0) return Failure{"EOF while parsing a value"};
        if (!is_digit(c)) return Failure{"invalid number"};
        // A leading zero must stand alone: `0` and `0.5` pass, `01` is refused.
        if (c == '0' && is_digit(peek())) return Failure{"invalid number"};
        while (is_digit(peek())) next();
        bool is_float = false;
        if (peek() == '.') {
            is_float = true;
            next();
            // At least one digit must follow the point, so this one is taken and tested before the
            // loop takes the rest; `1.` at the end of the text counts as ended early.
            int d = next();
            if (d < 0) return Failure{"EOF while parsing a value"};
            if (!is_digit(d)) return Failure{"invalid number"};
            while (is_digit(peek())) next();
        }
        if (peek() == 'e' || peek() == 'E') {
            is_float = true;
            next();
            if (peek() == '+' || peek() == '-') next();
            int d = next();
            if (d < 0) return Failure{"EOF while parsing a value"};
            if (!is_digit(d)) return Failure{"invalid number"};
            while (is_digit(peek())) next();
        }
        std::string_view digits = text_.substr(start, pos_ - start);
        if (!is_float) {
            // The sign decides the stored type: integers without a minus become unsigned, negative
            // ones signed. read_u8() in device_records.cpp tells the two apart. For example,
            // 18446744073709551615 still fits here, while one more fails the conversion and falls
            // through to floating point.
            if (!negative) {
                std::uint64_t u = 0;
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u);
                if (ec == std::errc() && p == digits.data() + digits.size()) {
                    out = u;
                    return std::nullopt;
                }
            } else if (digits != "-0") {
                std::int64_t i = 0;
                auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), i);
                if (ec == std::errc() && p == digits.data() + digits.size()) {
                    out = i;
                    return std::nullopt;
                }
            }
        }
        // Integers beyond 64 bits are kept as floating point, as are "-0"
        // and every number with a fraction or an exponent.
        std::string copy(digits);
        // strtod needs a terminated string, which a slice of the body is not, hence the copy. A
        // number too large, such as `1e400`, comes back infinite and is refused below; one too
        // small to represent is accepted as strtod rounds it.
        double d = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(d)) return Failure{"number out of range"};
        out = d;
        return std::nullopt;
    }

    static int hex_value(int c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits in either case, so the result is at most 0xFFFF. For `00e9` it
    // yields 0xE9.
    std::optional<Failure> hex4(unsigned& out) {
        out = 0;
        for (int i = 0; i < 4; ++i) {
            int c = next();
            if (c < 0) return Failure{"EOF while parsing a string"};
            int v = hex_value(c);
            if (v < 0) return Failure{"invalid escape"};
            out = out * 16 + static_cast<unsigned>(v);
        }
        return std::nullopt;
    }

    // Encodes one code point in one to four bytes. Example: 0xE9 takes the second branch, giving
    // 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9. Surrogates are not checked for here; string()
    // combines or refuses them beforehand.
    static void append_utf8(std::string& s, unsigned cp) {
        if (cp < 0x80) {
            s += static_cast<char>(cp);
        } else if (cp < 0x800) {
            s += static_cast<char>(0xC0 | (cp >> 6));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += static_cast<char>(0xE0 | (cp >> 12));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (cp >> 18));
            s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Decodes each sequence to check it, as the lead byte's pattern alone does not prove it valid.
    // `n` is the number of continuation bytes that must follow.
    static bool valid_utf8(std::string_view s) {
        std::size_t i = 0;
        while (i < s.size()) {
            auto b = static_cast<unsigned char>(s[i]);
            std::size_t n = 0;
            unsigned cp = 0;
            if (b < 0x80) {
                ++i;
                continue;
            } else if ((b & 0xE0) == 0xC0) {
                n = 1;
                cp = b & 0x1F;
            } else if ((b & 0xF0) == 0xE0) {
                n = 2;
                cp = b & 0x0F;
            } else if ((b & 0xF8) == 0xF0) {
                n = 3;
                cp = b & 0x07;
            } else {
                return false;
            }
            // The index i + n is that of the sequence's last byte, so a sequence cut off by the
            // end of the text is refused before anything beyond it is read.
            if (i + n >= s.size()) return false;
            for (std::size_t k = 1; k <= n; ++k) {
                auto c = static_cast<unsigned char>(s[i + k]);
                if ((c & 0xC0) != 0x80) return false;
                cp = (cp << 6) | (c & 0x3F);
            }
            // Refuses code points written with more bytes than they need (C0 80 decodes to 0,
            // below 0x80), those above 0x10FFFF, and surrogates such as ED A0 80, which decodes to
            // 0xD800.
            if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
                (cp >= 0xD800 && cp <= 0xDFFF))
                return false;
            i += n + 1;
        }
        return true;
    }

    // Appends the decoded text to `out`; the next byte must be the opening quote. Raw bytes are
    // copied as they come and checked as UTF-8 once the closing quote is reached, so a bad byte is
    // reported at that quote and not where it stands.
    std::optional<Failure> string(std::string& out) {
        next();  // the opening quote
        std::size_t raw_start = out.size();
        for (;;) {
            int c = next();
            if (c < 0) return Failure{"EOF while parsing a string"};
            if (c == '"') break;
            // Control characters must be escaped in JSON, so a raw line break inside a text ends
            // up here.
            if (c < 0x20) return Failure{"control character (\\u0000-\\u001F) found while parsing a string"};
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            int e = next();
            switch (e) {
                case -1:
                    return Failure{"EOF while parsing a string"};
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    unsigned cp = 0;
                    if (auto f = hex4(cp)) return f;
                    // A low surrogate means something only after a high one, and that case takes
                    // its low half below. One met first is therefore refused.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return Failure{"lone leading surrogate in hex escape"};
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        int b1 = next();
                        if (b1 < 0) return Failure{"EOF while parsing a string"};
                        int b2 = next();
                        if (b2 < 0) return Failure{"EOF while parsing a string"};
                        if (b1 != '\\' || b2 != 'u') return Failure{"unexpected end of hex escape"};
                        unsigned low = 0;
                        if (auto f = hex4(low)) return f;
                        if (low < 0xDC00 || low > 0xDFFF) return Failure{"lone leading surrogate in hex escape"};
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default:
                    return Failure{"invalid escape"};
            }
        }
        if (!valid_utf8(std::string_view(out).substr(raw_start))) return Failure{"invalid unicode code point"};
        return std::nullopt;
    }

    // Counts one more open array or object; 127 may be open at once and the 128th is refused. The
    // envelope and its "errors" list count too. Each successful way out of a container must lower
    // depth_ again, or siblings would add up as if they were nested.
    std::optional<Failure> enter() {
        if (++depth_ >= kDepthLimit) return Failure{"recursion limit exceeded"};
        return std::nullopt;
    }

    std::optional<Failure> array(nlohmann::json& out) {
        if (auto f = enter()) return f;
        next();
        out = nlohmann::json::array();
        skip_space();
        if (peek() < 0) return Failure{"EOF while parsing a list"};
        if (peek() == ']') {
            next();
            --depth_;
            return std::nullopt;
        }
        for (;;) {
            nlohmann::json element;
            if (auto f = value(element)) return f;
            out.push_back(std::move(element));
            skip_space();
            int c = peek();
            if (c < 0) return Failure{"EOF while parsing a list"};
            if (c == ']') {
                next();
                --depth_;
                return std::nullopt;
            }
            if (c != ',') return Failure{"expected `,` or `]`"};
            next();
            // The end and a `]` after the comma are tested here, before value() sees them. It
            // would call them "EOF while parsing a value" and "expected value" instead of naming
            // the list or the trailing comma.
            skip_space();
            if (peek() < 0) return Failure{"EOF while parsing a list"};
            if (peek() == ']') return Failure{"trailing comma"};
        }
    }

    // Reads `"name" :` of the next member; the caller has seen a quote.
    std::optional<Failure> member_name(std::string& name) {
        if (auto f = string(name)) return f;
        skip_space();
        int c = peek();
        if (c < 0) return Failure{"EOF while parsing an object"};
        if (c != ':') return Failure{"expected `:`"};
        next();
        return std::nullopt;
    }

    // After `{` or a `,`: true when another member follows, false at `}`.
    std::optional<Failure> more_members(bool first, bool& more) {
        skip_space();
        int c = peek();
        if (c < 0) return Failure{"EOF while parsing an object"};
        if (c == '}') {
            // `first` separates `{}`, which is fine, from `{"a":1,}`, where the brace follows a
            // comma.
            if (!first) return Failure{"trailing comma"};
            next();
            more = false;
            return std::nullopt;
        }
        if (c != '"') return Failure{"key must be a string"};
        // The quote was only peeked at; string() takes it.
        more = true;
        return std::nullopt;
    }

    // After a member's value: true when a `,` follows, false after `}`.
    std::optional<Failure> member_separator(bool& more) {
        skip_space();
        int c = peek();
        if (c < 0) return Failure{"EOF while parsing an object"};
        next();
        if (c == '}') {
            more = false;
            return std::nullopt;
        }
        if (c != ',') return Failure{"expected `,` or `}`"};
        more = true;
        return std::nullopt;
    }

    std::optional<Failure> object(nlohmann::json& out) {
        if (auto f = enter()) return f;
        next();
        out = nlohmann::json::object();
        bool more = false;
        if (auto f = more_members(true, more)) return f;
        while (more) {
            std::string name;
            if (auto f = member_name(name)) return f;
            nlohmann::json v;
            if (auto f = value(v)) return f;
            // Assigning through the name replaces an earlier value, which is how the last of
            // repeated names wins.
            out[name] = std::move(v);
            if (auto f = member_separator(more)) return f;
            if (more) {
                // With `first` false this either confirms another member or fails, so the loop
                // ends only when member_separator() has taken the `}`.
                if (auto f = more_members(false, more)) return f;
            }
        }
        --depth_;
        return std::nullopt;
    }

    // The "errors" member's value: a list of texts.
    std::optional<Failure> error_list(std::vector<std::string>& out) {
        skip_space();
        int c = peek();
        // A wrong container is refused at its bracket without reading its content. As the bracket
        // is not yet taken, the position reported is that of the byte before it.
        if (c == '{') return Failure{"invalid type: map, expected a sequence", true};
        if (c != '[') {
            nlohmann::json v;
            // A wrong scalar is read in full first: the reason can then quote it, and a syntax
            // error inside it takes precedence over the type failure.
            if (auto f = value(v)) return f;
            return Failure{fmt::format("invalid type: {}, expected a sequence", device_json_unexpected(v)), true};
        }
        if (auto f = enter()) return f;
        next();
        skip_space();
        if (peek() < 0) return Failure{"EOF while parsing a list"};
        if (peek() == ']') {
            next();
            --depth_;
            return std::nullopt;
        }
        for (;;) {
            skip_space();
            int e = peek();
            if (e == '[') return Failure{"invalid type: sequence, expected a string", true};
            if (e == '{') return Failure{"invalid type: map, expected a string", true};
            nlohmann::json v;
            if (auto f = value(v)) return f;
            if (!v.is_string())
                return Failure{fmt::format("invalid type: {}, expected a string", device_json_unexpected(v)), true};
            out.push_back(v.get<std::string>());
            skip_space();
            int s = peek();
            if (s < 0) return Failure{"EOF while parsing a list"};
            if (s == ']') {
                next();
                --depth_;
                return std::nullopt;
            }
            if (s != ',') return Failure{"expected `,` or `]`"};
            next();
            skip_space();
            if (peek() < 0) return Failure{"EOF while parsing a list"};
            if (peek() == ']') return Failure{"trailing comma"};
        }
    }

    // Like object(), except that "errors" goes to error_list() and the rest to `out.data`.
    // Anything but an object is a type failure, worded as in error_list().
    std::optional<Failure> envelope(DeviceReply& out) {
        skip_space();
        int c = peek();
        if (c < 0) return Failure{"EOF while parsing a value"};
        if (c == '[') return Failure{"invalid type: sequence, expected struct Reply", true};
        if (c != '{') {
            nlohmann::json v;
            if (auto f = value(v)) return f;
            return Failure{fmt::format("invalid type: {}, expected struct Reply", device_json_unexpected(v)), true};
        }
        if (auto f = enter()) return f;
        next();
        bool have_errors = false;
        bool more = false;
        if (auto f = more_members(true, more)) return f;
        while (more) {
            std::string name;
            if (auto f = string(name)) return f;
            // Tested between the name and its colon, so the position is the closing quote of the
            // second "errors". That is why the name and colon are read here and not through
            // member_name(). Other names may repeat.
            if (name == "errors" && have_errors) return Failure{"duplicate field `errors`", true};
            skip_space();
            int colon = peek();
            if (colon < 0) return Failure{"EOF while parsing an object"};
            if (colon != ':') return Failure{"expected `:`"};
            next();
            if (name == "errors") {
                have_errors = true;
                if (auto f = error_list(out.errors)) return f;
            } else {
                nlohmann::json v;
                if (auto f = value(v)) return f;
                out.data[name] = std::move(v);
            }
            if (auto f = member_separator(more)) return f;
            if (more) {
                if (auto f = more_members(false, more)) return f;
            }
        }
        --depth_;
        if (!have_errors) return Failure{"missing field `errors`", true};
        return std::nullopt;
    }

private:
    // A view, not a copy: the body must outlive the parser.
    std::string_view text_;
    // Bytes taken so far, which is also the index of the next byte.
    std::size_t pos_ = 0;
    // One past the furthest byte looked at. It runs ahead of pos_ after a peek and never goes
    // back.
    std::size_t seen_ = 0;
    int depth_ = 0;
};

std::string debug_quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F)
                    out += fmt::format("\\u{{{:x}}}", c);
                else
                    out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// The shortest digits that read back as the same number. A whole number gets ".0" so it cannot be
// taken for an integer: 8 gives "8.0", while "1e+20" already has its exponent. The `n` in the set
// keeps "inf" and "nan" as they are.
std::string float_text(double d) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, ec == std::errc() ? p : buf);
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::string device_json_unexpected(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        // Unsigned and signed integers are fetched by their own types, as values above the signed
        // range would not survive the other.
        case nlohmann::json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case nlohmann::json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case nlohmann::json::value_t::number_float: return fmt::format("floating point `{}`", float_text(value.get<double>()));
        case nlohmann::json::value_t::string: return "string " + debug_quoted(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array: return "sequence";
        default: return "map";
    }
}

Result<DeviceReply, DeviceJsonError> read_device_reply(std::string_view body) {
    DeviceJsonParser p(body);
    DeviceReply reply;
    if (auto f = p.envelope(reply)) return p.error(*f);
    // Only white space may follow the envelope. at_end() has just peeked at the first stray byte,
    // so the position is that byte: for `{"errors":[]} x` it is column 15.
    if (!p.at_end()) return p.error(Failure{"trailing characters"});
    return reply;
}

}  // namespace varnwick
