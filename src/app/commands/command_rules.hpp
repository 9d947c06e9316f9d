#pragma once
// The checks every command passes before it reaches its handler. They depend
// only on where the current tab is; a refused command shows one error
// notification and does nothing else.
#include <optional>
#include <string>

#include "domain/command.hpp"

namespace varnwick {

// What the checks need to know about the current folder.
struct FolderFacts {
    bool this_pc = false;
    bool smb_share_list = false;  // \\server without a share
    bool server = false;          // sftp, ftp, ftps or mtp URL
    bool ftp_disk_image = false;  // "d64+" before an FTP or FTPS URL
    bool mtp = false;
    bool editable_archive = false;  // inside a ZIP, 7z or tar.gz whose folder exists
    bool inside_container = false;  // inside any archive or disk image
    // The container is a disk image on a C64 Ultimate or a local D64 file.
    bool c64_image = false;
};

// True for the commands a server folder cannot do.
bool command_unavailable_on_server(CommandId id);

// The commands that reach their handler with the editable-archive target.
bool command_takes_archive_target(CommandId id);

// The refusal text of the checks that depend on the current folder alone
// (everything but the target of Navigate), in their order; nothing when the
// command may go on.
std::optional<std::string> folder_refusal(CommandId id, const FolderFacts& folder);

// "Nothing selected", shown by handlers whose targets are empty.
std::string nothing_selected_text();

}  // namespace varnwick
