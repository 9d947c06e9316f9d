#pragma once
// Local copies of server, device and archive files made only to open them:
// each lives alone in a new private folder "varnwick-open-XXXXXX" (mode 0700)
// under the cache folder, where user extended attributes (the zone mark) work.
// A copy opens only when it is a regular file and, unless it comes from a
// portable device, carries the zone mark. Programs, scripts and desktop
// entries are never run from such a copy: they lose their execute bits and
// open as text.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

// $XDG_CACHE_HOME/varnwick, else ~/.cache/varnwick.
std::string download_base_folder();

// How long a download folder stays after it last changed.
inline constexpr std::chrono::hours kDownloadKeepTime{24};

// Checks the file name, removes download folders older than
// kDownloadKeepTime, creates the base folder when missing, then a new
// download folder inside it; returns the path of the (not yet created) file
// in that folder. Never reuses a folder.
Result<std::string> xfer_download_temp_dir(const std::string& base, std::string_view file_name);

// Opens the copy with the program command when given (editor rules), else
// with its default application (text files' application for programs and
// scripts).
Status open_downloaded_copy(std::string_view origin, const std::string& copy,
                            const std::optional<std::string>& program);

// Removes the copy (when present) and then its download folder; used after a
// failed copy-for-open. Refuses paths that are not inside a download folder.
Status remove_download_copy(const std::string& copy);

// Removes the download folders under `base` not changed for `max_age`
// (start-up clean-up of copies no longer needed).
void sweep_download_folders(const std::string& base, std::chrono::seconds max_age);

// Whether opening the file could run it: execute bits, a "#!" or executable
// header, or the extension of a script, program or desktop entry.
bool download_would_run(const std::string& path);

}  // namespace varnwick
