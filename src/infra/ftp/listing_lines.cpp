/*
 * Turns the text of a folder listing, fetched with MLSD or LIST, into remote entries.
 * ftp_parse_listing cuts the text into lines and hands each to parse_fact_line or, for LIST, to
 * parse_list_line, which tries the Unix, the DOS and then the fact form. The ListedLine that comes
 * back goes through entry_of, which makes the entry that is kept. An empty result from a parser is
 * not yet an error: claims_an_entry then decides whether the line is passed over or fails the
 * whole listing. Nothing is kept between calls; the current time comes in as an argument, since
 * some Unix lines leave out the year.
 */
#include "infra/ftp/listing_lines.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

constexpr std::int64_t kDay = 86'400;
// How far ahead of now a date without a year may lie before parse_unix_line takes it for last
// year's.
constexpr std::int64_t kFutureSlack = 15'552'000;  // 180 days

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads a run of digits as a number; nothing for an empty run, anything
// else in it, or overflow.
std::optional<std::uint64_t> number(std::string_view digits) {
    // from_chars stops at the first character that is no digit, so "12a" reads 12 but leaves stop
    // short of the end and is refused. For an unsigned value it takes no sign either, so "-5"
    // fails.
    std::uint64_t v = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, v);
    if (digits.empty() || error != std::errc{} || stop != end) return std::nullopt;
    return v;
}

// The month must be 1 to 12, as it indexes the table; unix_time tests it before calling.
unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// Seconds since 1970 with the fields taken as UTC, or nothing when a field is out of range. The
// month test must stay ahead of the days_in_month call, which would otherwise read outside its
// table. Second 60 is let through for leap seconds: 23:59:60 gives the same value as 00:00:00 of
// the next day.
std::optional<std::int64_t> unix_time(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                                      unsigned second) {
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 ||
        second > 60) {
        return std::nullopt;
    }
    return days_from_civil(year, month, day) * kDay + hour * 3600 + minute * 60 + second;
}

// A cursor over one line, field by field.
struct Fields {
    std::string_view rest;

    // Tells whether there was a blank to skip, which lets the parsers insist on a separator
    // between two fields.
    bool skip_blanks() {
        const std::size_t before = rest.size();
        while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
        return rest.size() < before;
    }
    // Takes the text up to the next blank. It skips no blanks itself, so at a blank or at the end
    // of the line it gives an empty word; callers alternate it with skip_blanks.
    std::string_view word() {
        std::size_t n = 0;
        while (n < rest.size() && !is_blank(rest[n])) ++n;
        const std::string_view w = rest.substr(0, n);
        rest.remove_prefix(n);
        return w;
    }
};

std::optional<unsigned> month_of(std::string_view abbreviation) {
    static constexpr std::array<std::string_view, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
    for (unsigned i = 0; i < names.size(); ++i) {
        if (ascii_equal_ignore_case(abbreviation, names[i])) return i + 1;
    }
    return std::nullopt;
}

// The inverse of days_from_civil, reduced to the year. The subtraction of kDay - 1 rounds times
// before 1970 down to their own day instead of towards zero. For 0 the steps give z = 719468, era
// 4, yoe 369, doy 306 and month 1, hence 369 + 1600 + 1 = 1970.
std::int64_t year_of(std::int64_t unix_seconds) {
    // Civil year from days, after Howard Hinnant's algorithm.
    std::int64_t z = (unix_seconds >= 0 ? unix_seconds : unix_seconds - (kDay - 1)) / kDay + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // The inner year starts in March, so January and February belong to the next civil year.
    return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// "12:07" or "1:5": hours and minutes of one or two digits each.
bool clock_time(std::string_view text, unsigned& hour, unsigned& minute) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() - colon - 1 < 1 ||
        text.size() - colon - 1 > 2) {
        return false;
    }
    // The colon's position already limits both parts to one or two characters, so the casts below
    // lose nothing.
    auto h = number(text.substr(0, colon));
    auto m = number(text.substr(colon + 1));
    if (!h || !m) return false;
    hour = static_cast<unsigned>(*h);
    minute = static_cast<unsigned>(*m);
    return true;
}

// Uses up the line, whose name may be moved out. Only the part after the last slash is kept:
// "/pub/a.txt" becomes "a.txt", and "pub/" becomes an empty name, which ftp_parse_listing passes
// over.
RemoteEntry entry_of(ListedLine&& line) {
    RemoteEntry e;
    const auto slash = line.name.rfind('/');
    e.name = slash == std::string::npos ? std::move(line.name) : line.name.substr(slash + 1);
    e.info.size = line.size;
    // A time at or before the start of 1970 is left out, like one that could not be read.
    if (line.modified && *line.modified > 0) e.info.modified = file_time_from_unix(*line.modified);
    e.info.is_dir = line.kind == ListedKind::Folder;
    e.info.is_link = line.kind == ListedKind::Link;
    return e;
}

// The letters s, S, t and T stand where the setuid, setgid and sticky bits replace an x or a dash.
bool permission_char(char c) {
    return c == '-' || c == 'r' || c == 'w' || c == 'x' || c == 's' || c == 'S' || c == 't' || c == 'T';
}

// "-rw-r--r--", "drwx------", "lrwxrwxrwx": the mode of a file, folder or link.
bool unix_entry_mode(std::string_view line) {
    const std::string_view mode = line.substr(0, line.find_first_of(" \t"));
    if (mode.size() != 10 || (mode[0] != '-' && mode[0] != 'd' && mode[0] != 'l')) return false;
    for (std::size_t i = 1; i < 10; ++i) {
        if (!permission_char(mode[i])) return false;
    }
    return true;
}

// "03-04-24": the date a DOS line begins with.
bool dos_date(std::string_view line) {
    return line.size() >= 8 && is_ascii_digit(line[0]) && is_ascii_digit(line[1]) && line[2] == '-' &&
           is_ascii_digit(line[3]) && is_ascii_digit(line[4]) && line[5] == '-' && is_ascii_digit(line[6]) &&
           is_ascii_digit(line[7]);
}

// A fact "type=" naming a file, folder or link among the facts before the
// first blank.
bool typed_as_entry(std::string_view line) {
    std::string_view facts = line.substr(0, line.find(' '));
    while (!facts.empty()) {
        const auto semi = facts.find(';');
        const std::string_view fact = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        const auto eq = fact.find('=');
        if (eq == std::string_view::npos || !ascii_equal_ignore_case(fact.substr(0, eq), "type")) continue;
        const std::string type = ascii_lower(fact.substr(eq + 1));
        // The first type fact settles the answer. Keep these types in step with those
        // parse_fact_line accepts; a type in neither, such as a device's, makes its line be
        // skipped.
        return type == "file" || type == "dir" || type == "cdir" || type == "pdir" || type == "link" ||
               type.starts_with("os.unix=slink") || type.starts_with("os.unix=symlink");
    }
    return false;
}

Error unreadable_line(std::string_view line) {
    return Error(ErrorKind::InvalidData,
                 msg("Unreadable line in the server's folder listing: {}", escaped_unprintable(line)));
}

}  // namespace

// Days from 1970-01-01 to the given date, negative before it. Years are counted from March, which
// puts the leap day last, and grouped in eras of 400 years or 146097 days. For 1970-01-01 the year
// becomes 1969, era 4, yoe 369, mp 10, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 = 0.
// Month and day are not checked here.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t mp = month > 2 ? month - 3 : month + 9;
    // The days before month mp, counted from March: 0 for March, 31 for April, 61 for May.
    const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<ListedLine> parse_fact_line(std::string_view line) {
    const auto blank = line.find(' ');
    // A blank in front means there are no facts, so callers must strip a leading one first.
    if (blank == std::string_view::npos || blank == 0) return std::nullopt;
    std::string_view facts = line.substr(0, blank);
    ListedLine out;
    // Only the first blank separates; further blanks belong to the name.
    out.name = std::string(line.substr(blank + 1));
    bool typed = false;
    while (!facts.empty()) {
        const auto semi = facts.find(';');
        const std::string_view fact = facts.substr(0, semi);
        facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
        // Left by a leading or doubled semicolon.
        if (fact.empty()) continue;
        // The first equals sign splits the fact, so "type=OS.unix=slink:x" keeps "OS.unix=slink:x"
        // whole as its value.
        const auto eq = fact.find('=');
        if (eq == std::string_view::npos || eq == 0) return std::nullopt;
        const std::string key = ascii_lower(fact.substr(0, eq));
        const std::string_view value = fact.substr(eq + 1);
        if (key == "type") {
            const std::string type = ascii_lower(value);
            if (type == "dir") {
                out.kind = ListedKind::Folder;
            } else if (type == "cdir" || type == "pdir") {
                out.kind = ListedKind::Folder;
                out.is_self_or_parent = true;
            } else if (type == "file") {
                out.kind = ListedKind::File;
            } else if (type == "link" || type.starts_with("os.unix=slink") || type.starts_with("os.unix=symlink")) {
                // Servers name a symbolic link "OS.unix=slink:target" (RFC 3659's OS-specific form).
                out.kind = ListedKind::Link;
            } else {
                return std::nullopt;
            }
            typed = true;
        } else if (key == "size") {
            auto size = number(value);
            // Unlike a bad time, a bad size refuses the line: a wrong size would pass for a real
            // one.
            if (!size) return std::nullopt;
            out.size = *size;
        } else if (key == "modify") {
            // YYYYMMDDHHMMSS with an optional fraction; a time that cannot be
            // read leaves the entry without a time rather than dropping it.
            const std::string_view digits = value.substr(0, value.find('.'));
            if (digits.size() != 14) continue;
            auto y = number(digits.substr(0, 4)), mo = number(digits.substr(4, 2)), d = number(digits.substr(6, 2));
            auto h = number(digits.substr(8, 2)), mi = number(digits.substr(10, 2)), s = number(digits.substr(12, 2));
            if (!y || !mo || !d || !h || !mi || !s) continue;
            // An impossible date such as month 13 gives nothing here, and the entry stays without
            // a time.
            out.modified =
                unix_time(static_cast<std::int64_t>(*y), static_cast<unsigned>(*mo), static_cast<unsigned>(*d),
                          static_cast<unsigned>(*h), static_cast<unsigned>(*mi), static_cast<unsigned>(*s));
        }
    }
    // Without a type nothing tells a file from a folder.
    if (!typed) return std::nullopt;
    return out;
}

// Reads mode, link count, owner, group, size, month, day and time or year, then the name. A
// misshapen field refuses the line, while a well-formed but impossible date, such as Feb 31, only
// leaves the entry without a time.
std::optional<ListedLine> parse_unix_line(std::string_view line, std::int64_t now) {
    Fields f{line};
    const std::string_view mode = f.word();
    if (mode.size() != 10) return std::nullopt;
    ListedLine out;
    switch (mode[0]) {
        case '-':
            out.kind = ListedKind::File;
            break;
        case 'd':
            out.kind = ListedKind::Folder;
            break;
        case 'l':
            out.kind = ListedKind::Link;
            break;
        default:
            return std::nullopt;
    }
    for (std::size_t i = 1; i < 10; ++i) {
        if (!permission_char(mode[i])) return std::nullopt;
    }
    // The order within these tests matters: skip_blanks must move the cursor to the field before
    // word reads it.
    if (!f.skip_blanks() || !number(f.word())) return std::nullopt;  // link count
    if (!f.skip_blanks() || f.word().empty()) return std::nullopt;   // owner
    if (!f.skip_blanks() || f.word().empty()) return std::nullopt;   // group
    if (!f.skip_blanks()) return std::nullopt;
    auto size = number(f.word());
    if (!size) return std::nullopt;
    out.size = *size;
    if (!f.skip_blanks()) return std::nullopt;
    auto month = month_of(f.word());
    if (!month) return std::nullopt;
    if (!f.skip_blanks()) return std::nullopt;
    const std::string_view day_text = f.word();
    auto day = number(day_text);
    if (!day || day_text.size() > 2) return std::nullopt;
    if (!f.skip_blanks()) return std::nullopt;
    const std::string_view when = f.word();
    // One blank ends the date; whatever follows is the name, blanks and all.
    if (f.rest.size() < 2 || !is_blank(f.rest.front())) return std::nullopt;
    // Drops just the one separating blank, so a name that begins with blanks keeps them.
    f.rest.remove_prefix(1);
    unsigned hour = 0, minute = 0;
    // The length alone does not tell a year from a time: "1:05" has four characters too, but
    // number refuses its colon and it goes on to clock_time.
    if (when.size() == 4 && number(when)) {
        out.modified =
            unix_time(static_cast<std::int64_t>(*number(when)), *month, static_cast<unsigned>(*day), 0, 0, 0);
    } else if (clock_time(when, hour, minute)) {
        const std::int64_t year = year_of(now);
        auto t = unix_time(year, *month, static_cast<unsigned>(*day), hour, minute, 0);
        // With now on 10 January 2024, "Dec 31 23:50" first becomes December 2024, almost a year
        // ahead, and so is put in 2023. "Mar 1 08:00" lies within the 180 days and stays in 2024.
        if (t && *t > now + kFutureSlack) t = unix_time(year - 1, *month, static_cast<unsigned>(*day), hour, minute, 0);
        out.modified = t;
    } else {
        return std::nullopt;
    }
    std::string_view name = f.rest;
    if (out.kind == ListedKind::Link) {
        // "a -> b" names the link a with the target b. A plain file keeps such an arrow in its
        // name.
        if (const auto arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    out.name = std::string(name);
    return out;
}

// Reads lines such as "03-04-24  01:05PM  <DIR>  docs", month first: 4 March 2024, 13:05. Here an
// impossible date refuses the line, unlike in parse_unix_line.
std::optional<ListedLine> parse_dos_line(std::string_view line) {
    Fields f{line};
    const std::string_view date = f.word();
    if (date.size() != 8 || date[2] != '-' || date[5] != '-') return std::nullopt;
    auto month = number(date.substr(0, 2)), day = number(date.substr(3, 2)), yy = number(date.substr(6, 2));
    if (!month || !day || !yy) return std::nullopt;
    if (!f.skip_blanks()) return std::nullopt;
    // "01:05PM" or "01:05 PM"
    std::string_view clock = f.rest.substr(0, 5);
    if (clock.size() != 5 || !is_ascii_digit(clock[0]) || !is_ascii_digit(clock[1]) || clock[2] != ':' ||
        !is_ascii_digit(clock[3]) || !is_ascii_digit(clock[4])) {
        return std::nullopt;
    }
    f.rest.remove_prefix(5);
    // The result is ignored because the blank before AM or PM is optional.
    f.skip_blanks();
    const std::string_view half = f.rest.substr(0, 2);
    const bool pm = ascii_equal_ignore_case(half, "PM");
    if (!pm && !ascii_equal_ignore_case(half, "AM")) return std::nullopt;
    f.rest.remove_prefix(2);
    if (!f.skip_blanks()) return std::nullopt;
    unsigned hour = static_cast<unsigned>((clock[0] - '0') * 10 + (clock[1] - '0'));
    const unsigned minute = static_cast<unsigned>((clock[3] - '0') * 10 + (clock[4] - '0'));
    if (hour > 12) return std::nullopt;
    // The remainder turns 12 into 0 before the afternoon's 12 hours are added: 12:30AM is 0:30,
    // 12:30PM is 12:30 and 01:05PM is 13:05.
    hour = hour % 12 + (pm ? 12 : 0);
    // Two-digit years: 70–99 are the 1900s, 00–69 the 2000s.
    const std::int64_t year = static_cast<std::int64_t>(*yy) + (*yy >= 70 ? 1900 : 2000);

    ListedLine out;
    out.modified = unix_time(year, static_cast<unsigned>(*month), static_cast<unsigned>(*day), hour, minute, 0);
    if (!out.modified) return std::nullopt;
    // Looks at the next word on a copy, so f still stands before it if it is neither <DIR> nor a
    // size. The name then starts with that word.
    Fields probe = f;
    const std::string_view kind = probe.word();
    if (kind == "<DIR>") {
        out.kind = ListedKind::Folder;
        f = probe;
        if (!f.skip_blanks()) return std::nullopt;
    } else if (!kind.empty() && kind.find_first_not_of("0123456789,") == std::string_view::npos &&
               kind.find_first_of("0123456789") != std::string_view::npos) {
        // Thousands separators go: "1,234,567" is read as 1234567.
        std::string digits;
        for (const char c : kind) {
            if (c != ',') digits += c;
        }
        auto size = number(digits);
        // With digits alone left, this can fail only by overflow.
        if (!size) return std::nullopt;
        out.size = *size;
        f = probe;
        if (!f.skip_blanks()) return std::nullopt;
    }
    if (f.rest.empty()) return std::nullopt;
    out.name = std::string(f.rest);
    return out;
}

// The order of the first two does not matter, as a first word of ten characters and one of eight
// exclude each other. Facts come last, with one leading blank allowed, as in the lines of an MLST
// reply.
std::optional<ListedLine> parse_list_line(std::string_view line, std::int64_t now) {
    if (auto unix_form = parse_unix_line(line, now)) return unix_form;
    if (auto dos_form = parse_dos_line(line)) return dos_form;
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return parse_fact_line(line);
}

// Asked after parsing failed: true means the line looks like an entry and must not vanish
// unnoticed; false lets lines such as "total 12" be skipped. It has to strip the same leading
// blank as parse_list_line, or it would miss the fact lines read there.
bool claims_an_entry(std::string_view line, bool mlsd) {
    if (mlsd) return typed_as_entry(line);
    if (unix_entry_mode(line) || dos_date(line)) return true;
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    return typed_as_entry(line);
}

namespace {

// Where the line from `pos` ends: its line feed, or with `crlf` the carriage
// return of the first line feed that follows one (a lone line feed is part
// of a name then).
std::size_t line_end_from(std::string_view text, std::size_t pos, bool crlf) {
    for (std::size_t from = pos;;) {
        const std::size_t feed = text.find('\n', from);
        if (feed == std::string_view::npos || !crlf) return feed;
        // In "a\nb\r\nc" the feed at 1 follows no carriage return, so the search goes on to the
        // one at 4 and returns 3, leaving "a\nb" as one line. Testing feed > pos keeps the look
        // back inside the current line.
        if (feed > pos && text[feed - 1] == '\r') return feed - 1;
        from = feed + 1;
    }
}

}  // namespace

Result<std::vector<RemoteEntry>> ftp_parse_listing(std::string_view text, bool mlsd, std::int64_t now) {
    std::vector<RemoteEntry> out;
    // Servers that end lines with CRLF send a name's own line feed as it is:
    // then only CRLF ends a line, and such a name stays whole (and is refused
    // as a name) instead of turning into two made-up entries.
    const std::string_view line_end = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // An upper bound: there are at most as many lines as line feeds, plus the last one, whose
    // ending was trimmed above.
    out.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = line_end_from(text, pos, line_end.size() == 2);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // After the last line this lands beyond the text, which ends the loop.
        pos = end + line_end.size();
        // Matters for a line ended by "\r\r\n", where one carriage return is still left.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto parsed = mlsd ? parse_fact_line(line) : parse_list_line(line, now);
        // One unreadable entry fails the whole listing, so a caller does not take an incomplete
        // folder for a complete one. This must come before the skip below.
        if (!parsed && claims_an_entry(line, mlsd)) return unreadable_line(line);
        if (!parsed || parsed->is_self_or_parent) continue;
        RemoteEntry e = entry_of(std::move(*parsed));
        // LIST output may name the folder itself and its parent, which carry no is_self_or_parent
        // mark in the Unix and DOS forms.
        if (e.name.empty() || e.name == "." || e.name == "..") continue;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace varnwick
