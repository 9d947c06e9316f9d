#include "app/commands/command_executor.hpp"

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/commands/command_rules.hpp"
#include "app/commands/file_commands.hpp"
#include "app/commands/nav_commands.hpp"
#include "app/commands/transfer_commands.hpp"
#include "app/connect/server_book.hpp"
#include "app/language.hpp"
#include "app/shell/shell_commands.hpp"
#include "app/sidebar/drive_eject.hpp"
#include "app/ultimate/ultimate_devices.hpp"
#include "domain/path_text.hpp"
#include "domain/percent_encoding.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/smb/smb_fs.hpp"

namespace varnwick {
namespace {

// Navigate to a server that has no open connection opens the connect dialog
// instead; an MTP device that is not there is refused, and so are a text with
// a NUL byte (typed or pasted into the path field) and a share address that
// names nothing a share can hold.
bool navigate_refused(App& app, const std::string& target) {
    if (location_has_nul(target)) {
        show_toast(app.toast, word(nul_location_text()), true);
        return true;
    }
    // A disk image on a server needs the server (or device) that holds it.
    const auto image = parse_ftp_disk_image_location(target);
    if (auto server = remote_server_from_url(image ? image->image_url : target)) {
        if (app.server_connected && app.server_connected(*server)) return false;
        if (server->protocol == RemoteProtocol::Mtp) {
            show_toast(app.toast, std::string(tr("Device “")) + server->host + std::string(tr("” is not connected")),
                       true);
            return true;
        }
        open_connect_dialog(app, target);
        return true;
    }
    // A share's address names no local path, even when it names nothing a
    // share can hold: say why instead of looking for a local folder so named.
    if (const auto sep = target.find("://");
        sep != std::string::npos && remote_protocol_of_scheme(target.substr(0, sep)) == RemoteProtocol::Smb) {
        if (!is_valid_utf8(percent_decode(target))) {
            show_toast(app.toast, word(smb_name_not_text_error().message), true);
            return true;
        }
        if (auto refused = smb_server_from_input(target, ""); !refused) {
            show_toast(app.toast, word(refused.error().message), true);
            return true;
        }
    }
    return false;
}

}  // namespace

FolderFacts folder_facts_of(const App& app, const std::string& location) {
    const ClassifiedPlace place = app.place_of ? app.place_of(location) : classify_place(location);
    FolderFacts f;
    f.this_pc = place.where == PlaceClass::ThisPc;
    f.smb_share_list = place.where == PlaceClass::SmbServer;
    f.server = place.kind == LocationKind::Remote;
    f.ftp_disk_image = place.kind == LocationKind::FtpDiskImage;
    f.mtp = place.where == PlaceClass::MtpDevice;
    if (app.container_of) {
        if (auto c = app.container_of(location)) {
            f.inside_container = true;
            f.editable_archive = c->editable;
            f.c64_image = c->c64_image;
        }
    }
    return f;
}

void execute_command(App& app, Command command, WindowControl& window) {
    if (command.is_none()) return;
    const FolderFacts facts = folder_facts_of(app, active_folder(app));
    if (auto refusal = folder_refusal(command.id(), facts)) {
        show_toast(app.toast, *refusal, true);
        return;
    }
    if (command.id() == CommandId::Navigate && command.path() && navigate_refused(app, *command.path())) return;

    if (run_navigation_command(app, command, window)) return;
    const CommandScope scope = command_scope(app);
    if (run_file_command(app, scope, command, window) || run_transfer_command(app, scope, command, window)) return;
    if (run_server_command(app, command) || run_shell_command(app, command)) return;
    if (run_ultimate_command(app, command, window)) return;
    if (command.id() == CommandId::Eject && command.path()) {
        eject_drive_command(app, *command.path());
        return;
    }
    // The C64 commands come with their own handlers; until then they say so.
    show_toast(app.toast, not_available_yet_text(), true);
}

bool run_pending_commands(App& app, WindowControl& window) {
    std::vector<Command> commands = std::exchange(app.pending_commands, {});
    for (auto& c : commands) execute_command(app, std::move(c), window);
    return !commands.empty();
}

}  // namespace varnwick
