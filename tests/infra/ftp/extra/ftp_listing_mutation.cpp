// Feeds seeded random damage of real listings and replies to the parsers.
// The sanitizers catch any read out of bounds or undefined arithmetic; the
// checks below catch answers that cannot be right for any input.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "infra/ftp/ftp_reply.hpp"
#include "infra/ftp/listing_lines.hpp"
#include "infra/text_mutation.hpp"
#include "support/message_words.hpp"

using namespace varnwick;

namespace {

// Each seed goes through both the listing checks and the reply checks, so the parsers also meet
// text of the wrong kind. The fourth seed has fact lines with a leading blank, the last two
// multi-line replies.
const char* const kSeeds[] = {
    "type=cdir;modify=20240102030405;unix.mode=0755; /pub\r\n"
    "type=pdir;modify=20240102030405; ..\r\n"
    "type=file;size=42;modify=20240102030405.123;UNIX.uid=0;unix.gid=0; x.d64\r\n"
    "type=dir;modify=19991231235959; sub dir\r\n"
    "type=link;size=7; cur\r\n",
    "total 12\r\n"
    "drwxr-xr-x    2 0        0            4096 Mar 03 12:07 docs\r\n"
    "-rw-r--r--    1 ftp      ftp      12345678 Jan 05  1999 old file.txt\r\n"
    "lrwxrwxrwx    1 0        0               7 Dec 25 23:59 cur -> release\r\n"
    "-rwsr-S--T    1 u        g               1 feb 29  2024 Привет 🎉\r\n",
    "03-04-24  01:05PM       <DIR>          Games\r\n"
    "03-04-24  12:30AM               12,345 a.prg\r\n"
    "12-31-99  11:59 PM                    7 party.txt\r\n",
    " type=file;size=1; listed the other way\r\n",
    "220-Welcome\r\n220-to the\r\n220 server\r\n331 Password\r\n",
    "211-Features:\r\n MLST type*;size*;modify*;\r\n EPSV\r\n211 End\r\n",
};

std::string mutate(std::string text, std::mt19937& random) {
    // Bytes that separate or end fields in the seeds, plus two that break UTF-8: 0xff occurs in no
    // valid text, and 0xc3 needs a continuation byte after it.
    static constexpr char interesting[] = {'\0', '\r', '\n', ' ', '\t',   ';',    '=', '/',
                                           ':',  '-',  '0',  '9', '\xff', '\xc3', ','};
    // The length is passed because the first byte is NUL: a view built from the bare pointer would
    // be empty.
    return varnwick::testing::mutate_text(std::move(text), random, std::string_view(interesting, sizeof interesting));
}

[[noreturn]] void fail(const char* what, const std::string& input) {
    // Damaged input may contain NUL, where %s stops printing; the byte count shows the full size
    // even then.
    std::fprintf(stderr, "ftp_listing_mutation: %s for input of %zu bytes:\n%s\n", what, input.size(), input.c_str());
    std::exit(1);
}

void check_lines(const std::string& text) {
    // Times at, just below and far above zero, to strain the date arithmetic of lines that carry
    // no year.
    const std::int64_t nows[] = {0, 1'718'452'800, -1, INT64_MAX / 4};
    for (const bool mlsd : {true, false}) {
        for (const std::int64_t now : nows) {
            const auto listed = ftp_parse_listing(text, mlsd, now);
            // Refusing damaged text is a valid answer, as long as the error has words to show.
            if (!listed) {
                if (test::english(listed.error()).empty()) fail("a failed listing that names nothing", text);
                continue;
            }
            for (const RemoteEntry& e : *listed) {
                if (e.name.empty() || e.name == "." || e.name == "..") fail("a name that must be left out", text);
                if (e.name.find('/') != std::string::npos) fail("a name with a slash", text);
                if (e.name.size() > text.size()) fail("a name longer than the listing", text);
                if (e.info.is_dir && e.info.is_link) fail("a folder and a link at once", text);
            }
        }
    }
    std::size_t pos = 0;
    // The <= also tries the empty rest after a final newline: "a\n" gives "a" at 0, then "" at 2,
    // and pos 3 ends the loop. Text without a newline is one line, since min turns npos into the
    // size.
    while (pos <= text.size()) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::string_view line(text.data() + pos, end - pos);
        // All four parsers get the line whatever its format, so each must cope with lines meant
        // for another.
        for (auto parsed : {parse_fact_line(line), parse_unix_line(line, 1'718'452'800), parse_dos_line(line),
                            parse_list_line(line, 0)}) {
            if (parsed && parsed->name.size() > line.size()) fail("a name longer than its line", text);
        }
        pos = end + 1;
    }
}

void check_reply(const std::string& text) {
    std::string_view rest(text);
    for (;;) {
        FtpReply reply;
        std::size_t consumed = 0;
        if (scan_reply(rest, reply, consumed) != ReplyScan::Complete) return;
        // Checked before the prefix is removed: zero would loop for ever, and more than the rest
        // would make remove_prefix undefined.
        if (consumed == 0 || consumed > rest.size()) fail("a reply that consumed nothing or too much", text);
        if (reply.code < 100 || reply.code > 599) fail("a reply code out of range", text);
        rest.remove_prefix(consumed);
    }
}

}  // namespace

int main() {
    // A fixed seed makes the generator yield the same numbers in each run, so a failure can be
    // repeated.
    std::mt19937 random(20240615);
    const auto started = std::chrono::steady_clock::now();
    constexpr int kPerSeed = 4000;
    for (const char* seed : kSeeds) {
        // The undamaged seed goes first, so a failure there is not blamed on the damage.
        check_lines(seed);
        check_reply(seed);
        for (int i = 0; i < kPerSeed; ++i) {
            // Damage starts afresh from the seed each time and does not pile up.
            const std::string damaged = mutate(seed, random);
            check_lines(damaged);
            check_reply(damaged);
        }
    }
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("ftp_listing_mutation: %d damaged inputs, %.1f s\n", kPerSeed * static_cast<int>(std::size(kSeeds)),
                seconds);
    return 0;
}
