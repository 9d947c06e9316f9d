#pragma once
// The lines of FTP folder listings: MLSD fact lines, Unix "ls -l" lines and
// DOS/IIS lines. Pure functions on untrusted text: every field is checked.
// A line that fits no form and does not look like an entry (a "total 12"
// summary, a device) is not one; a line that looks like an entry but cannot
// be read fails the listing, so that no entry is lost without a word.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "infra/remote/remote_entry.hpp"

namespace varnwick {

enum class ListedKind : unsigned char { File, Folder, Link };

struct ListedLine {
    std::string name;  // as listed; may still hold "/" (servers that list paths)
    ListedKind kind = ListedKind::File;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // Unix seconds, UTC
    // MLSD only: "cdir" or "pdir" lines describe the folder itself and its parent.
    bool is_self_or_parent = false;
};

// "type=file;size=42;modify=20240102030405; x.d64"
std::optional<ListedLine> parse_fact_line(std::string_view line);
// "drwxr-xr-x 2 user group 4096 Mar 3 12:07 docs"; a date without a year is
// placed in the year that keeps it at most 180 days after `now` (Unix seconds).
// The name begins after the one blank that follows the time or year, where
// `ls -l` puts it: its own leading blanks are part of it.
std::optional<ListedLine> parse_unix_line(std::string_view line, std::int64_t now);
// "03-04-24  01:05PM  <DIR>  Games"
std::optional<ListedLine> parse_dos_line(std::string_view line);
// A LIST line: Unix form, else DOS form, else a fact line (one leading blank dropped).
std::optional<ListedLine> parse_list_line(std::string_view line, std::int64_t now);

// Whether a line that none of the forms read still claims to describe a
// file, folder or link: the mode of one in Unix form, a DOS date, or a type
// fact of one.
bool claims_an_entry(std::string_view line, bool mlsd);

// The entries of a listing, in the order of its lines; lines that are no
// entry (MLSD: only fact lines are), the folder itself, its parent, ".",
// ".." and empty names are left out. A name is what follows the last "/".
// A line that claims an entry but cannot be read fails the whole listing
// (InvalidData, naming the line).
Result<std::vector<RemoteEntry>> ftp_parse_listing(std::string_view text, bool mlsd, std::int64_t now);

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);

}  // namespace varnwick
