/*
 * Decides which paths and names the duplicate finder accepts. A path is first judged by its text
 * alone: absolute, an accepted kind of root, no device names. Only then does the caller's probe
 * read the file system, one ancestor at a time. The name helpers compare without locale, most of
 * them ignoring ASCII case alone, while names_equal_ignore_case goes through UTF-16 to cover other
 * letters too.
 */
#include "domain/media_path.hpp"

#include <unicode/uchar.h>

#include <fmt/format.h>

#include <vector>

#include "domain/file_name_check.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

Error invalid(Message text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

bool is_ascii(std::string_view s) {
    for (const char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

// The kernel's own trees are this host's device namespace: no media there.
bool in_kernel_tree(const ParsedPath& p) {
    // Resolves ".." by text before looking at the first name, so "/home/../proc/x" counts as under
    // proc; a ".." at the root has nothing to remove and is ignored. The comparison is
    // case-sensitive.
    std::vector<std::string_view> names;
    for (const auto& c : p.components) {
        if (c.text == "..") {
            if (!names.empty()) names.pop_back();
        } else {
            names.push_back(c.text);
        }
    }
    return !names.empty() && (names.front() == "proc" || names.front() == "sys" || names.front() == "dev");
}

bool accepted_prefix(const ParsedPath& p) {
    if (p.posix) return !in_kernel_tree(p);
    switch (p.prefix) {
        case PathPrefixKind::Disk:
        case PathPrefixKind::VerbatimDisk:
            return true;
        case PathPrefixKind::Unc:
        case PathPrefixKind::VerbatimUnc:
            // The server names "." and "?" denote device namespaces, and the three share names are
            // for interprocess communication, not disk folders.
            return !p.server.empty() && p.server != "." && p.server != "?" && !p.share.empty() &&
                   !ascii_equal_ignore_case(p.share, "IPC$") && !ascii_equal_ignore_case(p.share, "pipe") &&
                   !ascii_equal_ignore_case(p.share, "mailslot");
        // Any other prefix kind is refused, so a newly added kind stays excluded until it is
        // listed here.
        default:
            return false;
    }
}

}  // namespace

Status check_media_path(std::string_view path, const PathStateProbe& probe) {
    if (!path_is_absolute(path)) return invalid(msg("Expected an absolute path"));
    const ParsedPath p = parse_path(path);
    if (!accepted_prefix(p)) return invalid(msg("Expected a drive or an SMB disk share"));
    // Device names are a Windows namespace; on this host "aux" or "con" is
    // an ordinary name and the media under it are scanned like any other.
    if (!p.posix) {
        for (const auto& c : p.components) {
            if (c.text != ".." && is_windows_device_name(c.text))
                return invalid(msg("Windows device names are excluded"));
        }
    }
    // From the root down, so the outermost link is the one reported.
    const auto visit = [&](std::string_view ancestor) -> Status {
        // The probe takes a std::string, so the view into the path is copied first. Missing passes
        // just like Plain: the path need not exist yet. A probe error ends the check and is handed
        // on unchanged.
        const std::string text(ancestor);
        auto state = probe(text);
        if (!state) return std::move(state).take_error();
        if (*state == PathEntryState::Link) return invalid(msg("Linked paths are skipped: {}", to_valid_utf8(text)));
        return {};
    };
    // The root has no entry among the components, so it is probed separately and first.
    if (p.root_end > 0) {
        if (auto s = visit(path.substr(0, p.root_end)); !s) return s;
    }
    for (const auto& c : p.components) {
        // Each prefix runs from the start of the path to the end of one component: for "/a/b" that
        // means "/a", then "/a/b".
        if (auto s = visit(path.substr(0, c.end)); !s) return s;
    }
    return {};
}

bool is_windows_device_name(std::string_view name_in) {
    const std::string name = to_valid_utf8(name_in);
    std::string_view stem = name;
    // Windows ignores what follows the first dot or colon and the blanks before it, so "con .txt"
    // is judged as "con".
    stem = stem.substr(0, stem.find_first_of(":."));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    // Seven bytes is the longest name that can match, "CONOUT$".
    if (stem.empty() || stem.size() > 7) return false;
    const std::string up = ascii_upper(stem);
    for (const std::string_view fixed : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"}) {
        if (up == fixed) return true;
    }
    const std::string_view u = up;
    if (u.size() < 4 || (u.substr(0, 3) != "COM" && u.substr(0, 3) != "LPT")) return false;
    const std::string_view tail = u.substr(3);
    if (tail.size() == 1) return tail[0] >= '1' && tail[0] <= '9';
    // The superscript digits ¹, ² and ³ count as port numbers too; each is two bytes in UTF-8, so
    // they miss the one-byte case above.
    return tail == "\xC2\xB9" || tail == "\xC2\xB2" || tail == "\xC2\xB3";
}

bool is_duplicates_reserved_name(std::string_view name) {
    return ascii_equal_ignore_case(name, kJournalFolderName) ||
           ascii_equal_ignore_case(name, kBuiltInArchiveFolderName);
}

bool has_extension_in(std::string_view path, const std::string_view* table, std::size_t count) {
    const ParsedPath p = parse_path(path);
    if (p.components.empty()) return false;
    const std::string_view name = p.components.back().text;
    const auto dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension: ".jpg" has none, while "a.b.jpg" has
    // "jpg".
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view ext = name.substr(dot + 1);
    if (ext.empty() || !is_valid_utf8(ext)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (ascii_equal_ignore_case(ext, table[i])) return true;
    }
    return false;
}

std::optional<Message> check_new_item_name(std::string_view name) {
    if (const auto problem = check_file_name(name)) return msg_of(name_problem_text(*problem));
    // The built-in archive folder name is deliberately allowed here, unlike in
    // is_duplicates_reserved_name, because this name is meant for an archive folder.
    if (ascii_equal_ignore_case(name, kJournalFolderName) || is_windows_device_name(name)) {
        return msg("This name is reserved");
    }
    return std::nullopt;
}

std::u16string utf16_collect(std::string_view text) {
    std::u16string out;
    // UTF-8 never needs fewer bytes than UTF-16 needs units, so the byte count is enough room.
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t cp = next_code_point(text, pos).value_or(0xFFFD);
        if (cp > 0xFFFF) {
            // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper
            // bits give 0xD83D and lower ten bits 0xDE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

bool names_equal_ignore_case(std::string_view a, std::string_view b) {
    if (a.size() == b.size() && ascii_equal_ignore_case(a, b)) return true;
    // For two ASCII names the test above was already final; the rest is for names with other
    // letters.
    if (is_ascii(a) && is_ascii(b)) return false;
    const std::u16string x = utf16_collect(a);
    const std::u16string y = utf16_collect(b);
    // Lengths are compared in UTF-16 units, not bytes: "ı" takes two bytes and "i" one, yet both
    // are one unit with upper case "I" and so equal. "ß" and "ss" differ in length and never
    // match.
    if (x.size() != y.size()) return false;
    const auto upper = [](char16_t u) {
        // Surrogate halves have no case of their own; each unit maps alone.
        if (u >= 0xD800 && u <= 0xDFFF) return u;
        return static_cast<char16_t>(u_toupper(u));
    };
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (upper(x[i]) != upper(y[i])) return false;
    }
    return true;
}

}  // namespace varnwick
