/*
 * Decides from the command id and the folder facts alone whether a command may run in a folder.
 * folder_refusal() tests its rules from top to bottom and the first match gives the text, which
 * execute_command() shows before it stops; nullopt lets the command go on. The order is thus part
 * of the rules.
 */
#include "app/commands/command_rules.hpp"

#include <algorithm>
#include <initializer_list>

#include "app/language.hpp"

namespace varnwick {
namespace {

bool one_of(CommandId id, std::initializer_list<CommandId> ids) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

using C = CommandId;

}  // namespace

bool command_unavailable_on_server(CommandId id) {
    return one_of(
        id, {C::Edit, C::CopyToClipboard, C::Cut, C::Paste, C::Zip, C::Unzip, C::WindowsNewMenu, C::Explorer,
             C::Properties, C::FolderProperties, C::WindowsMenu, C::FolderWindowsMenu, C::MultiRename, C::Convert});
}

bool command_takes_archive_target(CommandId id) {
    return one_of(
        id, {C::Rename, C::Edit, C::EditBuiltin, C::Move, C::NewFolder, C::Delete, C::DeletePermanently, C::NewFile});
}

std::optional<std::string> folder_refusal(CommandId id, const FolderFacts& f) {
    // Checked first, so Zip in a share list asks for a folder rather than naming the server.
    if ((f.this_pc || f.smb_share_list) && one_of(id, {C::Convert, C::Zip}))
        return std::string(tr("Open a folder first"));

    if (f.smb_share_list && one_of(id, {C::Paste, C::NewFolder, C::NewFile, C::WindowsNewMenu, C::Terminal,
                                        C::FolderProperties, C::WindowsMenu, C::FolderWindowsMenu, C::FindFiles,
                                        C::CalculateFolderSizes, C::CalculateAllFolderSizes}))
        return std::string(tr("Open a shared folder first"));

    const std::string not_on_server(tr("This action is not available on a server"));
    if ((f.server || f.ftp_disk_image) && command_unavailable_on_server(id)) return not_on_server;
    if (f.ftp_disk_image && one_of(id, {C::Terminal, C::FindFiles})) return not_on_server;
    if (f.mtp && id == C::FindFiles) return not_on_server;

    // Has to stand between the server rules and the container rules. Delete in an editable archive
    // passes here, while Paste is not in that set and goes on to the container check. Edit with
    // `server` set was already refused above.
    if (f.editable_archive && command_takes_archive_target(id)) return std::nullopt;
    if (f.inside_container &&
        one_of(id, {C::Rename, C::Edit, C::EditBuiltin, C::Move, C::CopyToClipboard, C::Cut, C::Paste, C::NewFolder,
                    C::Delete, C::DeletePermanently, C::Zip, C::Unzip, C::NewFile, C::WindowsNewMenu, C::WindowsMenu,
                    C::FolderWindowsMenu, C::FindFiles, C::MultiRename, C::Convert})) {
        // Only the wording differs; the command is refused either way.
        if (f.c64_image)
            return std::string(
                tr("Use F5 to copy PRG and SEQ files into this disk image or to extract files from it."));
        return std::string(tr("This folder is read-only. Press F5 to extract the selected files."));
    }
    return std::nullopt;
}

std::string nothing_selected_text() { return std::string(tr("Nothing selected")); }

}  // namespace varnwick
