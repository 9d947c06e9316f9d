/*
 * Translates between lists of raw local paths and the text formats in which file managers exchange
 * them, and passes the results to or from the X11 clipboard. Outgoing paths become file URIs and
 * are offered in more than one format at once. Incoming bytes are cut into lines, and the URI
 * parser then drops each line that names no local file. Reading tries the GNOME format first,
 * because it carries the cut flag itself, and falls back to the plain URI list.
 */
#include "infra/clipboard.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>

#include "domain/message.hpp"
#include "domain/percent_encoding.hpp"
#include "domain/unicode_text.hpp"
#include "platform/trash.hpp"

namespace varnwick {
namespace {

constexpr std::string_view kKdeCutTarget = "application/x-kde-cutselection";

// Unlike the general decoding, a broken escape rejects the whole text: a
// file URI with one names no file.
std::optional<std::string> strict_percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must be there: in "%4" the index i + 2 equals the size of 2, so the text is
        // rejected before the reads below run past its end.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_digit_value(text[i + 1]);
        int lo = hex_digit_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // "%C3" gives 12 * 16 + 3 = 195, one raw byte. The result is not checked as UTF-8, so
        // names in other encodings come through.
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Empty on failure. The caller compares it only with a non-empty host, so a failed lookup matches
// nothing.
std::string this_host_name() {
    // Zeroed and one byte longer than the size passed on, so a cut-off name still ends in NUL.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return {};
    return buf;
}

// Lines of a clipboard text: LF or CRLF ends a line; trailing NULs that some
// programs add are dropped.
std::vector<std::string_view> text_lines(std::string_view bytes) {
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    std::vector<std::string_view> lines;
    // A final newline leaves nothing to loop over, so "a\r\n" gives one line and no empty second
    // one.
    while (!bytes.empty()) {
        auto nl = bytes.find('\n');
        std::string_view line = bytes.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        bytes.remove_prefix(nl + 1);
    }
    return lines;
}

// `first` skips leading lines that are not URIs, such as the "copy" or "cut" line.
std::vector<std::string> paths_of_lines(const std::vector<std::string_view>& lines, std::size_t first) {
    std::vector<std::string> paths;
    for (std::size_t i = first; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.empty() || line.front() == '#') continue;
        if (auto p = path_of_file_uri(line)) paths.push_back(std::move(*p));
    }
    return paths;
}

Error no_files_error() { return Error(ErrorKind::NotFound, msg("There are no files on the clipboard")); }

Error put_error(const Error& cause, std::string_view target) {
    return Error(cause.kind, msg("Failed to put files on the clipboard: {} (format {})", cause.message, target));
}

}  // namespace

// The trash's "Path" escaping is the URI path escaping: every byte outside the
// unreserved set and "/" as %XX.
std::string file_uri_of(std::string_view path) { return "file://" + platform::trash_encode_path(path); }

std::optional<std::string> path_of_file_uri(std::string_view uri) {
    std::string_view trimmed = trim_unicode_space(uri);
    if (trimmed.size() < 5 || !ascii_equal_ignore_case(trimmed.substr(0, 5), "file:")) return std::nullopt;
    std::string_view rest = trimmed.substr(5);
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        auto slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !ascii_equal_ignore_case(host, "localhost") && host != this_host_name()) {
            return std::nullopt;
        }
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    auto path = strict_percent_decode(rest);
    // A decoded "%00" would end the path early in system calls that take C strings, so such a URI
    // is refused.
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::string encode_uri_list(const std::vector<std::string>& paths) {
    std::string out;
    for (const auto& p : paths) {
        out += file_uri_of(p);
        out += "\r\n";
    }
    return out;
}

std::vector<std::string> decode_uri_list(std::string_view bytes) { return paths_of_lines(text_lines(bytes), 0); }

std::string encode_gnome_copied_files(const ClipboardFileList& list) {
    std::string out = list.cut ? "cut" : "copy";
    for (const auto& p : list.paths) {
        // The newline goes before each URI, so the text has none at its end.
        out += '\n';
        out += file_uri_of(p);
    }
    return out;
}

std::optional<ClipboardFileList> decode_gnome_copied_files(std::string_view bytes) {
    auto lines = text_lines(bytes);
    if (lines.empty()) return std::nullopt;
    ClipboardFileList list;
    if (lines.front() == "cut") {
        list.cut = true;
    } else if (lines.front() != "copy") {
        return std::nullopt;
    }
    // The list may come out empty when no line names a local file; the caller must check for that.
    list.paths = paths_of_lines(lines, 1);
    return list;
}

Status clipboard_put_files(platform::X11Clipboard& clipboard, const std::vector<std::string>& paths, bool cut) {
    platform::SelectionData data;
    data.emplace_back(std::string(kGnomeFilesTarget), encode_gnome_copied_files({paths, cut}));
    data.emplace_back(std::string(kUriListTarget), encode_uri_list(paths));
    // KDE file managers read the cut flag from here.
    if (cut) data.emplace_back(std::string(kKdeCutTarget), "1");
    if (auto s = clipboard.own(std::move(data)); !s) return put_error(s.error(), kGnomeFilesTarget);
    return {};
}

Result<ClipboardFileList> clipboard_get_files(platform::X11Clipboard& clipboard) {
    auto offered = clipboard.targets();
    if (!offered) return std::move(offered).take_error();
    auto has = [&](std::string_view t) { return std::find(offered->begin(), offered->end(), t) != offered->end(); };
    if (has(kGnomeFilesTarget)) {
        auto bytes = clipboard.read(std::string(kGnomeFilesTarget));
        if (!bytes) return std::move(bytes).take_error();
        // No data, an unknown first line or an empty list falls through to the URI list; only a
        // failed read ends the call.
        if (*bytes) {
            if (auto list = decode_gnome_copied_files(**bytes); list && !list->paths.empty()) return std::move(*list);
        }
    }
    if (has(kUriListTarget)) {
        auto bytes = clipboard.read(std::string(kUriListTarget));
        if (!bytes) return std::move(bytes).take_error();
        if (*bytes) {
            ClipboardFileList list;
            list.paths = decode_uri_list(**bytes);
            if (!list.paths.empty()) {
                if (has(kKdeCutTarget)) {
                    auto cut = clipboard.read(std::string(kKdeCutTarget));
                    // A failed or empty read here leaves the list a copy, since the paths
                    // themselves are already known.
                    list.cut = cut && *cut && (*cut)->starts_with('1');
                }
                return list;
            }
        }
    }
    return no_files_error();
}

// The bytes are moved into the offer as they come, so the caller must pass finished PNG data.
Status clipboard_put_image(platform::X11Clipboard& clipboard, std::string png) {
    platform::SelectionData data;
    data.emplace_back(std::string(kPngTarget), std::move(png));
    if (auto s = clipboard.own(std::move(data)); !s) return put_error(s.error(), kPngTarget);
    return {};
}

}  // namespace varnwick
