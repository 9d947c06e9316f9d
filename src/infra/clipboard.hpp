#pragma once
// File lists and pictures on the desktop clipboard, shared with other
// programs: a file list is offered as "text/uri-list" and as
// "x-special/gnome-copied-files" (which carries copy or cut), a picture as
// "image/png". Text goes through the window toolkit, not through here.
// Every call runs on the interface thread; failures are texts in the
// interface language.
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"
#include "platform/x11_clipboard.hpp"

namespace varnwick {

struct ClipboardFileList {
    std::vector<std::string> paths;  // raw local paths, clipboard order
    bool cut = false;
};

inline constexpr std::string_view kUriListTarget = "text/uri-list";
inline constexpr std::string_view kGnomeFilesTarget = "x-special/gnome-copied-files";
inline constexpr std::string_view kPngTarget = "image/png";

// "file://" URI of a local path: every byte outside the unreserved set and "/"
// is written as %XX, so raw non-UTF-8 names survive.
std::string file_uri_of(std::string_view path);
// The local path of a "file:" URI ("file:///p", "file://localhost/p" or this
// host's name); nothing for other schemes and hosts or a broken escape.
std::optional<std::string> path_of_file_uri(std::string_view uri);

// text/uri-list: one URI per line, CRLF-ended.
std::string encode_uri_list(const std::vector<std::string>& paths);
// Lines that are comments, empty or not local files are left out.
std::vector<std::string> decode_uri_list(std::string_view bytes);
// "copy" or "cut", then one URI per line.
std::string encode_gnome_copied_files(const ClipboardFileList& list);
// Nothing when the first line is neither "copy" nor "cut".
std::optional<ClipboardFileList> decode_gnome_copied_files(std::string_view bytes);

// Puts the paths on the clipboard, copy or cut.
Status clipboard_put_files(platform::X11Clipboard& clipboard, const std::vector<std::string>& paths, bool cut);
// The files on the clipboard: the cut flag comes from the GNOME list; a plain
// URI list is a copy. "There are no files on the clipboard" when neither
// offers a local path.
Result<ClipboardFileList> clipboard_get_files(platform::X11Clipboard& clipboard);
// Puts a PNG picture on the clipboard.
Status clipboard_put_image(platform::X11Clipboard& clipboard, std::string png);

}  // namespace varnwick
