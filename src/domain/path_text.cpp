/*
 * Splits path texts into prefix, root and components, and answers questions about them without
 * touching the file system. parse_path does the reading: a leading "/" selects the POSIX branch,
 * anything else goes through parse_prefix first. Parent, file name, comparison, joining and the
 * absolute test each parse their text afresh and work on the result. Parsed pieces are views into
 * the caller's text, so that text must outlive them.
 */
#include "domain/path_text.hpp"

#include <cstdlib>

namespace varnwick {
namespace {

bool is_win_sep(char c) { return c == '\\' || c == '/'; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Position of the next separator at or after `from`, or the text's end.
std::size_t next_sep(std::string_view s, std::size_t from, bool verbatim) {
    for (std::size_t i = from; i < s.size(); ++i) {
        if (s[i] == '\\' || (!verbatim && s[i] == '/')) return i;
    }
    return s.size();
}

// The server and share of a UNC prefix whose server begins at `from`; the
// prefix text runs to the end of the share (or the server when there is none).
void parse_server_share(std::string_view s, std::size_t from, bool verbatim, ParsedPath& p) {
    // For "\\srv\pub\a" with `from` 2, the server ends at 5 and the share at 9, so the prefix text
    // is "\\srv\pub".
    const std::size_t server_end = next_sep(s, from, verbatim);
    p.server = s.substr(from, server_end - from);
    std::size_t end = server_end;
    if (server_end < s.size()) {
        const std::size_t share_end = next_sep(s, server_end + 1, verbatim);
        p.share = s.substr(server_end + 1, share_end - server_end - 1);
        end = share_end;
    }
    p.prefix_text = s.substr(0, end);
}

// The more specific forms are tested first, because "\\?\" and "\\.\" also look like the start of
// a plain UNC path. Text that fits no form leaves the kind at None and the prefix empty.
void parse_prefix(std::string_view s, ParsedPath& p) {
    if (s.size() >= 2 && s[0] == '\\' && is_win_sep(s[1])) {
        // The verbatim form needs backslashes throughout: "\\?/C:" fails here and is read as a UNC
        // path with server "?".
        if (s.size() >= 4 && s[1] == '\\' && s[2] == '?' && s[3] == '\\') {
            const std::string_view rest = s.substr(4);
            if (rest.size() >= 4 && rest.substr(0, 4) == "UNC\\") {
                p.prefix = PathPrefixKind::VerbatimUnc;
                // The server begins at 8, after the four characters of "\\?\" and the four of
                // "UNC\".
                parse_server_share(s, 8, true, p);
            } else if (rest.size() >= 2 && is_ascii_letter(rest[0]) && rest[1] == ':' &&
                       (rest.size() == 2 || rest[2] == '\\')) {
                p.prefix = PathPrefixKind::VerbatimDisk;
                p.prefix_text = s.substr(0, 6);
            } else {
                // "\\?\C:x" ends up here too, since a verbatim drive must be followed by a
                // backslash or the end of the text.
                p.prefix = PathPrefixKind::Verbatim;
                p.prefix_text = s.substr(0, next_sep(s, 4, true));
            }
            return;
        }
        if (s.size() >= 4 && s[2] == '.' && is_win_sep(s[3])) {
            p.prefix = PathPrefixKind::DeviceNs;
            p.prefix_text = s.substr(0, next_sep(s, 4, false));
            return;
        }
        p.prefix = PathPrefixKind::Unc;
        parse_server_share(s, 2, false, p);
        return;
    }
    if (s.size() >= 2 && is_ascii_letter(s[0]) && s[1] == ':') {
        p.prefix = PathPrefixKind::Disk;
        p.prefix_text = s.substr(0, 2);
    }
}

bool is_verbatim(PathPrefixKind k) {
    return k == PathPrefixKind::VerbatimDisk || k == PathPrefixKind::VerbatimUnc || k == PathPrefixKind::Verbatim;
}

bool same_prefix(const ParsedPath& a, const ParsedPath& b) {
    if (a.posix != b.posix || a.prefix != b.prefix) return false;
    if (a.prefix_text.size() != b.prefix_text.size()) return false;
    for (std::size_t i = 0; i < a.prefix_text.size(); ++i) {
        // Both separators count as the same character, so "\\srv/pub" and "\\srv\pub" name one
        // share. Letter case still matters, even in a drive letter.
        const char x = a.prefix_text[i] == '/' ? '\\' : a.prefix_text[i];
        const char y = b.prefix_text[i] == '/' ? '\\' : b.prefix_text[i];
        if (x != y) return false;
    }
    // A share always has a root of its own; elsewhere "C:x" and "C:\x" differ.
    const bool implicit = a.prefix != PathPrefixKind::None && a.prefix != PathPrefixKind::Disk;
    return implicit || a.has_root == b.has_root;
}

}  // namespace

// "C:\a\.\b\" gives the prefix "C:", root_end 3 and the components "a" ending at 4 and "b" ending
// at 8.
ParsedPath parse_path(std::string_view s) {
    ParsedPath p;
    std::size_t pos = 0;
    bool verbatim = false;
    if (!s.empty() && s[0] == '/') {
        p.posix = true;
        p.has_root = true;
        while (pos < s.size() && s[pos] == '/') ++pos;
        // However many slashes lead the text, the root is one byte, so the parent of "///a" is
        // "/".
        p.root_end = 1;
    } else {
        parse_prefix(s, p);
        verbatim = is_verbatim(p.prefix);
        pos = p.prefix_text.size();
        // Only one separator is taken as the root. Further ones produce empty parts, which the
        // loop below drops.
        if (pos < s.size() && (s[pos] == '\\' || (!verbatim && s[pos] == '/'))) {
            p.has_root = true;
            ++pos;
        }
        p.root_end = pos;
    }
    const auto is_sep = [&](char c) {
        if (p.posix) return c == '/';
        return verbatim ? c == '\\' : is_win_sep(c);
    };
    while (pos < s.size()) {
        std::size_t end = pos;
        while (end < s.size() && !is_sep(s[end])) ++end;
        const std::string_view part = s.substr(pos, end - pos);
        if (!part.empty() && part != ".") p.components.push_back({part, end});
        pos = end + 1;
    }
    return p;
}

std::optional<std::string_view> path_parent(std::string_view path) {
    const ParsedPath p = parse_path(path);
    const auto n = p.components.size();
    if (n == 0) return std::nullopt;
    // The root stays with the parent: "C:\a" gives "C:\", while "C:a" gives "C:".
    if (n == 1) return path.substr(0, p.root_end);
    // Cutting at the end of the component before the last also drops the separators and "." parts
    // between them, so "a/./b" gives "a".
    return path.substr(0, p.components[n - 2].end);
}

std::optional<std::string_view> path_file_name(std::string_view path) {
    const ParsedPath p = parse_path(path);
    if (p.components.empty() || p.components.back().text == "..") return std::nullopt;
    return p.components.back().text;
}

bool path_starts_with(std::string_view path, std::string_view base) {
    const ParsedPath a = parse_path(path);
    const ParsedPath b = parse_path(base);
    // The size test keeps the loop below inside a's components. Whole components are compared, so
    // "/home/ab" does not lie below "/home/a".
    if (!same_prefix(a, b) || a.components.size() < b.components.size()) return false;
    for (std::size_t i = 0; i < b.components.size(); ++i) {
        if (a.components[i].text != b.components[i].text) return false;
    }
    return true;
}

bool paths_equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    return path_starts_with(a, b) && parse_path(a).components.size() == parse_path(b).components.size();
}

std::string path_join(std::string_view base, std::string_view name) {
    std::string out(base);
    if (base.empty()) {
        out.append(name);
        return out;
    }
    const ParsedPath p = parse_path(base);
    const char last = base.back();
    // In a POSIX path a final backslash belongs to the name, so a separator is still added after
    // it.
    const bool ends_with_sep = p.posix ? last == '/' : is_win_sep(last);
    // "C:" joined with "x" stays "C:x", relative to the drive's current folder; a backslash would
    // turn it into a path from the drive's root.
    const bool bare_drive = p.prefix == PathPrefixKind::Disk && base.size() == 2;
    if (!ends_with_sep && !bare_drive) out += p.posix ? '/' : '\\';
    out.append(name);
    return out;
}

bool path_is_absolute(std::string_view path) {
    const ParsedPath p = parse_path(path);
    if (p.posix) return true;
    switch (p.prefix) {
        // "\x" has a root but no drive, so it still depends on the current one.
        case PathPrefixKind::None:
            return false;
        case PathPrefixKind::Disk:
            // "C:x" depends on the current folder of drive C, whereas "C:\x" does not.
            return p.has_root;
        default:
            return true;
    }
}

std::optional<std::string> folder_from_env_value(const char* value) {
    // The null test must come first, because the later tests read through the pointer.
    if (value == nullptr || *value == '\0' || !path_is_absolute(value)) return std::nullopt;
    // The result is a copy, as the storage behind getenv may change with later changes to the
    // environment.
    return std::string(value);
}

std::optional<std::string> env_folder(const char* name) { return folder_from_env_value(std::getenv(name)); }

bool location_has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

Message nul_location_text() { return msg("A location cannot contain the NUL character"); }

}  // namespace varnwick
