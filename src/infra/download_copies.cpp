/*
 * Manages the short life of a file copied to this machine only to be opened.
 * xfer_download_temp_dir makes a folder and returns the path the caller then fills;
 * open_downloaded_copy checks the copy, marks it where its origin gives no mark, takes away what
 * would make it run and opens it. remove_download_copy undoes a single copy, while the sweep at
 * the start of each new download clears old folders. The folder name's prefix is the only record
 * that ties these steps together.
 */
#include "infra/download_copies.hpp"

#include <array>
#include <chrono>

#include <fmt/format.h>

#include "domain/file_name_check.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/container_split.hpp"
#include "infra/open_items.hpp"
#include "infra/place_write_check.hpp"
#include "infra/zone_mark.hpp"
#include "platform/app_dirs.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/safe_replace.hpp"

namespace varnwick {
namespace {

// Both removal paths recognise download folders by this prefix, so after a change to it, folders
// made under the old one would no longer be cleaned up.
constexpr std::string_view kFolderPrefix = "varnwick-open-";

Error not_regular_error() {
    return Error(ErrorKind::InvalidInput, msg("Downloaded item is not a regular file"));
}

Error zone_error() {
    return Error(ErrorKind::PermissionDenied,
                 msg("Cannot open a download without its Internet security zone"));
}

// The name a server or archive gave: one plain name that a local file may take.
Status check_download_name(std::string_view name) {
    bool control = false;
    // The bytes are taken as unsigned so that those of non-ASCII UTF-8 characters, 0x80 and up, do
    // not turn negative and pass for control characters.
    for (unsigned char c : name) control = control || c < 0x20 || c == 0x7f;
    // The name is later joined to the new folder's path, where a separator or ".." would lead out
    // of that folder.
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos || control) {
        return Error(ErrorKind::InvalidData, msg("Invalid filename in remote directory"));
    }
    if (auto problem = check_file_name(name)) {
        return Error(ErrorKind::InvalidData,
                     msg("{}: {}", Message::outside(std::string(name)), msg_of(name_problem_text(*problem))));
    }
    return {};
}

bool in_download_folder(const std::string& copy) {
    std::string folder = platform::parent_of(copy);
    return !folder.empty() && platform::last_component(folder).starts_with(kFolderPrefix);
}

// Extensions of files that the desktop's default application would run
// rather than show: scripts, programs of this and other systems (through
// an emulator or runtime) and desktop entries.
bool runnable_extension(std::string_view name) {
    static constexpr std::array<std::string_view, 30> kRunnable = {
        "desktop", "sh",  "bash", "zsh", "ksh", "csh",      "fish", "py",  "pyw", "pl",
        "rb",      "lua", "tcl",  "exe", "com", "bat",      "cmd",  "msi", "ps1", "vbs",
        "vbe",     "wsf", "js",   "jse", "jar", "appimage", "run",  "bin", "scr", "pif"};
    auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".bash" has none, while
    // "setup.tar.EXE" gives "exe" below.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext = ascii_lower(name.substr(dot + 1));
    for (auto e : kRunnable) {
        if (ext == e) return true;
    }
    return false;
}

// Takes the execute bits away and gives the copy a name that opens as text.
Result<std::string> defuse(const std::string& copy) {
    auto meta = platform::stat_path(copy);
    if (!meta) return std::move(meta).take_error();
    // Masking with 0666 clears the execute, set-id and sticky bits and keeps read and write: 0755
    // becomes 0644.
    if (auto s = platform::set_path_mode(copy, meta->mode & 0666); !s) return std::move(s).take_error();
    std::string as_text = copy + ".txt";
    // "run.sh" becomes "run.sh.txt". A file already under that name is not replaced; the error
    // goes back and nothing is opened.
    if (auto s = platform::rename_noreplace(copy, as_text); !s) return std::move(s).take_error();
    return as_text;
}

Status open_checked(std::string_view origin, const std::string& copy, const std::optional<std::string>& program) {
    if (auto s = place_write_check(copy); !s) return s;
    auto meta = platform::stat_path(copy, platform::Follow::No);
    if (!meta) return std::move(meta).take_error();
    if (!meta->is_regular()) return not_regular_error();

    // Members of local containers and files of network shares come without
    // a mark of their own; they get one before they open.
    const ClassifiedPlace place = place_on_disk(origin);
    if ((place.inside_container() && place.is_member()) || place.where == PlaceClass::SmbShare) {
        // The mark is set through a descriptor, opened with the identity of the file just
        // examined, rather than by path.
        auto fd = platform::open_regular_for_read(copy, platform::identity_of(*meta));
        if (!fd) return std::move(fd).take_error();
        if (auto s = platform::set_xattr(fd->get(), std::string(kZoneMarkAttribute), kZoneMarkContent); !s) return s;
    }
    const bool from_device = place.where == PlaceClass::MtpDevice;
    // Also covers the origins not marked above: without a mark from the download itself, their
    // copy is not opened.
    if (!from_device && !zone_mark_present(copy)) return zone_error();

    std::string target = copy;
    // A chosen program gets the copy under its own name, so only the mode changes; the default
    // application is picked by file type, hence the new name in the other branch.
    if (download_would_run(copy)) {
        if (program) {
            // The chosen program edits the file where it lies; it only must
            // not be runnable.
            if (auto s = platform::set_path_mode(copy, meta->mode & 0666); !s) return s;
        } else {
            auto text = defuse(copy);
            if (!text) return std::move(text).take_error();
            target = std::move(*text);
        }
    }
    if (program) return fsops_open_with_editor(*program, target);
    return fsops_open_in_explorer(target);
}

}  // namespace

std::string download_base_folder() {
    if (auto cache = env_folder("XDG_CACHE_HOME")) return platform::join_path(*cache, "varnwick");
    return platform::join_path(platform::join_path(platform::home_folder(), ".cache"), "varnwick");
}

// The name is checked before anything is created, so a refused name leaves no empty folder. On the
// first download the base does not exist yet; the sweep then finds nothing to list and returns.
Result<std::string> xfer_download_temp_dir(const std::string& base, std::string_view file_name) {
    if (auto s = check_download_name(file_name); !s) return std::move(s).take_error();
    auto absolute = platform::absolute_path(base);
    if (!absolute) return std::move(absolute).take_error();
    if (auto s = place_write_check(*absolute); !s) return std::move(s).take_error();
    // Copies a day old are no longer needed by whatever opened them.
    sweep_download_folders(*absolute, kDownloadKeepTime);
    if (auto s = platform::make_dirs(*absolute, 0700); !s) return std::move(s).take_error();
    auto folder = platform::make_temp_dir(platform::join_path(*absolute, kFolderPrefix));
    if (!folder) return std::move(folder).take_error();
    return platform::join_path(*folder, file_name);
}

Status open_downloaded_copy(std::string_view origin, const std::string& copy,
                            const std::optional<std::string>& program) {
    return open_checked(origin, copy, program);
}

Status remove_download_copy(const std::string& copy) {
    if (!in_download_folder(copy)) {
        return Error(ErrorKind::InvalidInput, msg("{}: {}", copy, msg("not a downloaded copy")));
    }
    if (platform::name_exists(copy)) {
        if (auto s = platform::remove_file(copy); !s) return s;
    }
    std::string folder = platform::parent_of(copy);
    // A folder that is already gone counts as removed, so calling this twice for the same copy
    // succeeds.
    if (auto s = platform::remove_dir(folder); !s && s.error().kind != ErrorKind::NotFound) return s;
    return {};
}

void sweep_download_folders(const std::string& base, std::chrono::seconds max_age) {
    auto entries = platform::list_dir(base);
    if (!entries) return;
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto now_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    for (const auto& e : *entries) {
        if (!e.meta || !e.meta->is_dir() || !std::string_view(e.name).starts_with(kFolderPrefix)) continue;
        // The folder's own modification time counts, which changes when an entry is added, removed
        // or renamed, not when the copy is edited in place. With 24 hours, a folder 86,399 seconds
        // old stays and one of 86,400 goes; a time in the future gives a negative age and stays.
        if (now_sec - e.meta->modified.sec < max_age.count()) continue;
        std::string folder = platform::join_path(base, e.name);
        // Each folder holds the one copy (and its text-named twin); nothing
        // deeper is ever made there, so nothing deeper is removed.
        auto files = platform::list_dir(folder);
        if (!files) continue;
        for (const auto& f : *files) {
            // Failures are ignored here: what cannot be removed now is tried again by a later
            // sweep.
            if (f.meta && !f.meta->is_dir()) (void)platform::remove_file(platform::join_path(folder, f.name));
        }
        (void)platform::remove_dir(folder);
    }
}

bool download_would_run(const std::string& path) {
    auto meta = platform::stat_path(path);
    if (!meta) return false;
    // One execute bit is enough, whether for owner, group or others; the file is read only when
    // neither mode nor extension has decided.
    if (meta->mode & 0111) return true;
    if (runnable_extension(platform::last_component(path))) return true;
    auto head = platform::read_file_head(path, 4);
    if (!head) return false;
    const std::string_view h = *head;
    // Four bytes cover the longest of these headers. The ELF one is written as two literals
    // because "\x7fE" in one piece would read the E as another hex digit.
    return h.starts_with("#!") ||
           h.starts_with(
               "\x7f"
               "ELF") ||
           h.starts_with("MZ");
}

}  // namespace varnwick
