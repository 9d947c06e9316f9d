#pragma once
// Writing a file without ever opening the target for writing: the content goes
// into a temporary file beside the target, which then takes the target's name
// in one rename. A failed, cancelled or killed write leaves the old file as it
// was; a replaced file keeps its mode and owner.
#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick::platform {

struct SafeWriteOptions {
    // Whether an existing target may be replaced. When false the target is
    // never looked at and the final rename fails if the name is taken.
    bool replace_allowed = true;
    // Create the target's folder and its missing parents first.
    bool create_folder = true;
    // fsync the content before the rename.
    bool flush = false;
    // Mode of a new target (the umask applies); a replaced target keeps its own.
    mode_t new_file_mode = 0666;
    // A new target is written as a file without a name, named once whole,
    // where the file system can: a folder of many small files is searched
    // and changed once per file instead of three times. Nothing is left of
    // a writer killed midway, and no sweeper meets its file.
    bool unnamed_while_written = false;

    // The presets of the writers that use this routine.
    static SafeWriteOptions transfer(bool overwrite) { return {overwrite, true, false, 0666, true}; }
    static SafeWriteOptions freeze_crt() { return {true, true, false, 0666}; }
    static SafeWriteOptions d64_member(bool overwrite) { return {overwrite, true, false, 0666}; }
    static SafeWriteOptions blank_d64() { return {false, false, true, 0666}; }
    static SafeWriteOptions capture() { return {false, false, false, 0666}; }
    static SafeWriteOptions archive_folders() { return {true, true, true, 0600}; }
    static SafeWriteOptions settings() { return {true, true, true, 0600}; }
    static SafeWriteOptions move_journal(bool overwrite) { return {overwrite, true, true, 0600}; }
    static SafeWriteOptions archive_member(bool overwrite) { return {overwrite, true, false, 0666}; }
    static SafeWriteOptions d64_import() { return {true, true, true, 0666}; }
};

// Writes the content into the open temporary file. Whatever it returns other
// than success ends the write and removes the temporary file; cancel checks,
// marks and times that belong to the content go here too.
using ContentWriter = std::function<Status(int fd)>;

// "Cannot write through a link or junction": a link met on the way to a target.
Error write_through_link_error();

// Refuses a target that is a symbolic link and a link in place of a missing
// folder on the way to it. The target is a path on this machine: whether a
// location text may be written at all is the caller's question (servers,
// archives and disk images are places this layer knows nothing of). Links above the
// deepest existing folder (a linked home, ~/.config from a dotfiles folder)
// belong to the user's layout and are followed.
Status safe_write_check_target(std::string_view target);

// The whole routine: check, temporary file, content, flush, check again, commit.
Status safe_write(std::string_view target, const SafeWriteOptions& options, const ContentWriter& write_content);

// For content held in memory.
Status safe_write_bytes(std::string_view target, const SafeWriteOptions& options, std::string_view bytes);

// The settings file, its backup and exported copies: replaced, folder created,
// flushed, new files 0600.
Status safe_write_settings(std::string_view target, std::string_view text);

// Writes every byte, retrying interrupted and partial writes; a write that
// accepts nothing fails.
Status write_all(int fd, std::string_view bytes);

}  // namespace varnwick::platform
