/*
 * Checks, table by table, how FTP server text is read: single listing lines, whole folder listings
 * and control replies. A line table runs through parse_list_line or parse_fact_line and is
 * compared by expect_line, while the listing tests feed whole texts to ftp_parse_listing, whose
 * flag says whether the text is in fact form or LIST form. The fixed kNow goes wherever LIST lines
 * may leave out the year, so the results do not depend on the day of the run. The reply test
 * stands apart and checks what scan_reply reports for complete, cut-off and malformed bytes.
 */
#include <gtest/gtest.h>

#include "domain/language.hpp"
#include "infra/ftp/ftp_listing.hpp"
#include "infra/ftp/ftp_reply.hpp"
#include "infra/ftp/listing_lines.hpp"
#include "support/message_words.hpp"

namespace varnwick {
namespace {

// Seconds since the Unix epoch for a UTC date and time: whole days times 86400 plus the time of
// day, so 01:05 adds 3900. Nothing is range-checked, so callers must pass a real date.
std::int64_t utc(std::int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0) {
    return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// 2024-06-15 12:00 UTC: "Mar 3" lies in the past of this year, "Dec 25" more
// than 180 days ahead and so in the year before.
const std::int64_t kNow = utc(2024, 6, 15, 12);

// The defaults let a refused line be written as just the line and false. They are also
// expectations: a parsed line that leaves out the time must come back with none.
struct LineCase {
    const char* line;
    bool parses;
    const char* name = "";
    ListedKind kind = ListedKind::File;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified = std::nullopt;
};

// The ASSERT leaves only this helper, so the caller's loop goes on to the next case, and the trace
// names the line that failed. Past it, an empty result can only be an expected refusal, which has
// no fields to compare.
void expect_line(const LineCase& c, const std::optional<ListedLine>& got) {
    SCOPED_TRACE(c.line);
    ASSERT_EQ(got.has_value(), c.parses);
    if (!got) return;
    EXPECT_EQ(got->name, c.name);
    EXPECT_EQ(got->kind, c.kind);
    EXPECT_EQ(got->size, c.size);
    EXPECT_EQ(got->modified, c.modified);
}

TEST(FtpListingLines, ListLinesInUnixDosAndFactForm) {
    // Traced from kNow, Dec 25 would be 193 days ahead in 2024, over the 180-day limit, so it
    // becomes 2023. DOS years 24 and 99 give 2024 and 1999, 12:30AM is 00:30, and the comma in
    // 12,345 is dropped. Feb 30 costs the entry only its time, whereas an unknown month name
    // refuses the whole line.
    const LineCase cases[] = {
        {"drwxr-xr-x 2 user group 4096 Mar 3 12:07 docs", true, "docs", ListedKind::Folder, 4096,
         utc(2024, 3, 3, 12, 7)},
        {"-rw-r--r--    1 0        0              10 Dec 25 23:59 xmas.txt", true, "xmas.txt", ListedKind::File, 10,
         utc(2023, 12, 25, 23, 59)},
        {"-rw-r--r-- 1 u g 10 Jan 5 1999 old.txt", true, "old.txt", ListedKind::File, 10, utc(1999, 1, 5)},
        {"lrwxrwxrwx 1 u g 7 Mar 3 12:07 cur -> release", true, "cur", ListedKind::Link, 7, utc(2024, 3, 3, 12, 7)},
        // One blank ends the date: the name keeps its own leading blanks.
        {"-rwsr-S--T 1 u g 1 mar 3 1:5   name with  spaces ", true, "  name with  spaces ", ListedKind::File, 1,
         utc(2024, 3, 3, 1, 5)},
        {"-rw-r--r--    1 0        0               3 Jan 01  2020  a.txt", true, " a.txt", ListedKind::File, 3,
         utc(2020, 1, 1)},
        {"lrwxrwxrwx 1 u g 7 Mar 3 12:07  lead -> release", true, " lead", ListedKind::Link, 7,
         utc(2024, 3, 3, 12, 7)},
        {"-rw-r--r-- 1 u g 3 Jan 1 2020  ", true, " ", ListedKind::File, 3, utc(2020, 1, 1)},
        {"-rw-r--r-- 1 u g 3 Jan 1 2020 Привет 🎉.prg", true, "Привет 🎉.prg", ListedKind::File, 3, utc(2020, 1, 1)},
        {"03-04-24  01:05PM       <DIR>          Games", true, "Games", ListedKind::Folder, 0, utc(2024, 3, 4, 13, 5)},
        {"03-04-24 12:30AM 12,345 a.prg", true, "a.prg", ListedKind::File, 12345, utc(2024, 3, 4, 0, 30)},
        {"12-31-99  11:59 PM  7 party.txt", true, "party.txt", ListedKind::File, 7, utc(1999, 12, 31, 23, 59)},
        {" type=file;size=42; listed.d64", true, "listed.d64", ListedKind::File, 42, std::nullopt},
        {"type=file;size=42; no-leading-blank.d64", true, "no-leading-blank.d64", ListedKind::File, 42, std::nullopt},
        {"type=dir; folder", true, "folder", ListedKind::Folder, 0, std::nullopt},
        {"total 12", false},
        {"", false},
        {"-rw-r--r-- 1 u g 10 Foo 5 1999 bad-month", false},
        {"-rw-r--r-- 1 u g 10 Feb 30 1999 no-such-day", true, "no-such-day", ListedKind::File, 10, std::nullopt},
        {"-rw-r--r-- 1 u g 1O Jan 5 1999 letter-in-size", false},
        {"-rw-r--r-- 1 u g 10 Jan 5 1999", false},
        {"prw-r--r-- 1 u g 0 Jan 5 1999 fifo", false},
        {"-rwxrwxrwxq 1 u g 0 Jan 5 1999 long-mode", false},
        {"13-04-24 01:05PM 1 bad-month.txt", false},
        {"03-04-24 13:05PM 1 bad-hour.txt", false},
        {"-rw-r--r-- 1 u g 99999999999999999999999 Jan 5 1999 huge", false},
    };
    for (const LineCase& c : cases) expect_line(c, parse_list_line(c.line, kNow));
}

TEST(FtpListingLines, FactLines) {
    // Fact names match in either case, and a fraction of a second is dropped. The first blank ends
    // the facts, so a file may itself be called type=cdir.txt. A modify value with too few digits
    // leaves the entry without a time, but a bad size or a fact without an equals sign refuses the
    // line.
    const LineCase cases[] = {
        {"type=file;size=42;modify=20240102030405; x.d64", true, "x.d64", ListedKind::File, 42,
         utc(2024, 1, 2, 3, 4, 5)},
        {"Type=DIR;Modify=20240102030405.123;UNIX.mode=0755; sub dir", true, "sub dir", ListedKind::Folder, 0,
         utc(2024, 1, 2, 3, 4, 5)},
        {"type=link;size=7; cur", true, "cur", ListedKind::Link, 7},
        {"type=file;modify=2024010203; short-time", true, "short-time", ListedKind::File, 0},
        {"type=file; type=cdir.txt", true, "type=cdir.txt", ListedKind::File, 0},
        {"type=OS.unix=slink:/x;size=9; odd", true, "odd", ListedKind::Link, 9},
        {"type=OS.unix=symlink; other", true, "other", ListedKind::Link, 0},
        {"type=OS.unix=chr-1/3; device", false},
        {"size=1; no-type", false},
        {"type=file;size=x; bad-size", false},
        {"type=file;size=1;", false},
        {"type=file;novalue; name", false},
    };
    // No kNow here: a modify fact carries its full year, so nothing has to be inferred from the
    // current date.
    for (const LineCase& c : cases) expect_line(c, parse_fact_line(c.line));
}

TEST(FtpListingLines, ListingDropsSelfParentAndEmptyNamesAndKeepsOrder) {
    // Eight lines leave three entries. The cdir and pdir lines go by type and the lone dot by
    // name, even though it claims to be a file. Only the part after the last slash is kept:
    // /pub/deep becomes deep, while /pub/nested/ has nothing left and is dropped. The garbage line
    // has no type and is passed over, and the last line shows that a bare LF can end a text of
    // CRLF lines.
    const std::string mlsd =
        "type=cdir;modify=20240102030405; /pub\r\n"
        "type=pdir; ..\r\n"
        "type=file;size=1;modify=19700101000000; epoch.txt\r\n"
        "type=dir; /pub/nested/\r\n"
        "type=dir; /pub/deep\r\n"
        "type=file;size=2; .\r\n"
        "garbage\r\n"
        "type=file;size=3; last\n";
    const auto parsed = ftp_parse_listing(mlsd, true, kNow);
    ASSERT_TRUE(parsed.ok()) << test::english(parsed.error());
    const auto& entries = *parsed;
    // Must be an ASSERT: the checks below index the entries and would read past the end of a
    // shorter list.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "epoch.txt");
    EXPECT_FALSE(entries[0].info.modified.has_value()) << "a time at the epoch counts as none";
    EXPECT_EQ(entries[1].name, "deep");
    EXPECT_TRUE(entries[1].info.is_dir);
    EXPECT_EQ(entries[2].name, "last");
    EXPECT_EQ(entries[2].info.size, 3u);

    // The same rules in LIST form: the summary and the FIFO are skipped without failing the
    // listing, and the two dot folders go by their exact names. A leading dot alone drops nothing,
    // so .profile stays.
    const auto parsed_list = ftp_parse_listing(
        "total 3\r\ndrwxr-xr-x 2 u g 4096 Jan 1 2020 .\r\n"
        "drwxr-xr-x 2 u g 4096 Jan 1 2020 ..\r\n"
        "prw-r--r-- 1 u g 0 Jan 1 2020 fifo\r\n"
        "-rw-r--r-- 1 u g 5 Jan 1 2020 .profile\r\n",
        false, kNow);
    ASSERT_TRUE(parsed_list.ok()) << test::english(parsed_list.error());
    const auto& listed = *parsed_list;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, ".profile");
    // Entries hold a file time rather than Unix seconds, so the expected value is converted before
    // comparing.
    EXPECT_EQ(*listed[0].info.modified, file_time_from_unix(utc(2020, 1, 1)));
}

// A server that ends its lines with CRLF sends a line feed in a name as it
// is: the name stays whole (a copy then refuses it by name) rather than
// turning into made-up entries. One that ends them with LF alone is split
// on every LF.
TEST(FtpListingLines, LinesEndAsTheServerEndsThem) {
    // A carriage return without a line feed after it belongs to the name, blank lines are skipped,
    // and a last line without an ending is still read.
    const struct {
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"-rw-r--r-- 1 u g 1 Jan 5 1999 one\r\n-rw-r--r-- 1 u g 2 Jan 5 1999 a\nb\r\n-rw-r--r-- 1 u g 3 Jan 5 1999 c\r\n",
         {"one", "a\nb", "c"}},
        {"-rw-r--r-- 1 u g 1 Jan 5 1999 a\nb\r\n", {"a\nb"}},
        {"-rw-r--r-- 1 u g 1 Jan 5 1999 one\n-rw-r--r-- 1 u g 2 Jan 5 1999 two\n", {"one", "two"}},
        {"-rw-r--r-- 1 u g 1 Jan 5 1999 carriage\rreturn\r\n-rw-r--r-- 1 u g 2 Jan 5 1999 two", {"carriage\rreturn", "two"}},
        {"-rw-r--r-- 1 u g 1 Jan 5 1999 one\r\n\r\n-rw-r--r-- 1 u g 2 Jan 5 1999 two\r\n\r\n", {"one", "two"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = ftp_parse_listing(c.text, false, kNow);
        ASSERT_TRUE(parsed.ok()) << test::english(parsed.error());
        std::vector<std::string> names;
        // Comparing names in order exposes a wrong split. Cut at its LF, the second line of the
        // first case would give the name a, and the leftover b, having no type, would vanish
        // without an error.
        for (const RemoteEntry& e : *parsed) names.push_back(e.name);
        EXPECT_EQ(names, c.names);
    }
}

// A line that claims a file, folder or link but cannot be read fails the
// listing naming it: dropping it would let a folder copy report success
// without the file. Summaries, devices and untyped lines are no entries.
TEST(FtpListingLines, UnreadableEntryLinesFailTheListing) {
    // The mlsd flag picks both the form the listing is parsed in and the good line put before the
    // one under test.
    struct Case {
        const char* line;
        bool mlsd;
        bool fails;
    };
    // The link line stops after its date, so it has no name and fails. Fact lines can turn up in
    // LIST form too, there with a leading blank, and fail by the same rule. An unreadable modify
    // value is no failure, since the entry is still known without its time.
    const Case cases[] = {
        {"-rw-r--r-- 1 u g 1O Jan 5 1999 letter-in-size", false, true},
        {"-rw-r--r-- 1 u g 99999999999999999999999 Jan 5 1999 huge", false, true},
        {"drwxr-xr-x 2 u g 4096 Foo 5 1999 bad-month", false, true},
        {"lrwxrwxrwx 1 u g 7 Mar 3 12:07", false, true},
        {"-rw-r--r-- 1 u g 10 Jan 5 1999 tab\x01", false, false},  // read; the name check refuses it later
        {"13-04-24 01:05PM 1 bad-month.txt", false, true},
        {" type=file;size=x; bad-size", false, true},
        {"type=file;size=x; bad-size", true, true},
        {"type=dir;modify=1; fine-without-time", true, false},
        {"type=file;size=1;", true, true},
        {"total 12", false, false},
        {"prw-r--r-- 1 u g 0 Jan 5 1999 fifo", false, false},
        {"type=OS.unix=chr-1/3; device", true, false},
        {"garbage", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A readable entry comes first, so a failing case proves that one bad line fails the whole
        // listing, even after an entry was read.
        const std::string text = std::string("-rw-r--r-- 1 u g 5 Jan 1 2020 ok\r\n") + c.line + "\r\n";
        const std::string mlsd_text = std::string("type=file;size=5; ok\r\n") + c.line + "\r\n";
        const auto listed = ftp_parse_listing(c.mlsd ? mlsd_text : text, c.mlsd, kNow);
        ASSERT_EQ(listed.ok(), !c.fails);
        if (c.fails) {
            EXPECT_EQ(listed.error().kind, ErrorKind::InvalidData);
            // The message must quote the line exactly as sent, including the leading blank of the
            // LIST case with facts.
            EXPECT_EQ(test::english(listed.error()), std::string("Unreadable line in the server's folder listing: ") + c.line);
        }
    }
}

TEST(FtpReplies, WholeRepliesOnly) {
    struct Case {
        std::string bytes;
        ReplyScan scan;
        int code = 0;
        std::string text = "";
        std::size_t consumed = 0;
    };
    // A reply opened by 211- ends only at a line with the same code and a blank, so a further 211-
    // line continues it. Consumed counts the raw line endings, 15 + 14 + 17 + 9 = 55, while the
    // text joins its lines with a bare LF and drops the last ending. Bytes after a complete reply
    // are left for the next scan: 11 are taken from the second case.
    const Case cases[] = {
        {"220 ready\r\n", ReplyScan::Complete, 220, "220 ready", 11},
        {"220 ready\r\n331 more", ReplyScan::Complete, 220, "220 ready", 11},
        {"220 rea", ReplyScan::Incomplete},
        {"211-Features:\r\n MLST type*;\r\n211-not the end\r\n211 End\r\n", ReplyScan::Complete, 211,
         "211-Features:\n MLST type*;\n211-not the end\n211 End", 55},
        {"211-Features:\r\n MLST\r\n", ReplyScan::Incomplete},
        {"230\n", ReplyScan::Complete, 230, "230", 4},
        {"2300 odd\r\n", ReplyScan::Malformed},
        {"hello\r\n", ReplyScan::Malformed},
        {"099 low\r\n", ReplyScan::Malformed},
        {std::string(kMaxReplyBytes + 1, 'x'), ReplyScan::Malformed},
    };
    for (const Case& c : cases) {
        // Cut to 40 bytes because one case is longer than kMaxReplyBytes and would flood the
        // trace.
        SCOPED_TRACE(c.bytes.substr(0, 40));
        FtpReply reply;
        std::size_t consumed = 0;
        ASSERT_EQ(scan_reply(c.bytes, reply, consumed), c.scan);
        // Code, text and count are compared for complete replies only; the zeros of the other rows
        // are fillers, not expectations.
        if (c.scan != ReplyScan::Complete) continue;
        EXPECT_EQ(reply.code, c.code);
        EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(consumed, c.consumed);
    }
}

}  // namespace
}  // namespace varnwick
