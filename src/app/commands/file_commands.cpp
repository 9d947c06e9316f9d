/*
 * Runs the commands that act on the cursor row, the marked rows or the current folder.
 * command_scope gathers the active tab, both folders and the editable archive, if there is one;
 * run_file_command then picks a helper by command id, and the helper works from that scope.
 * Renaming one entry, creating and deleting change nothing on disk here: they fill app.dialog with
 * a purpose or a target list that says what the answer will apply to. A filled editable_archive
 * turns the same commands towards the archive.
 */
#include "app/commands/file_commands.hpp"
#include "app/dialogs/create_blank_d64_dialog.hpp"

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/commands/command_rules.hpp"
#include "app/commands/open_commands.hpp"
#include "app/dialogs/checksum_dialog.hpp"
#include "app/dialogs/convert_dialog.hpp"
#include "app/dialogs/delete_confirm_dialog.hpp"
#include "app/dialogs/multi_rename_dialog.hpp"
#include "app/dialogs/name_input_dialog.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/main_window.hpp"
#include "core/panel.hpp"
#include "domain/path_text.hpp"
#include "domain/place_capabilities.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/open_items.hpp"

namespace varnwick {
namespace {

// The built-in editor reads the file at once and becomes the dialog, while an outside program gets
// either the real path or a temporary copy. Without a cursor row nothing happens.
void edit_entry(App& app, const CommandScope& scope, bool builtin) {
    const FileEntry* entry = scope.tab ? scope.tab->cursor_entry() : nullptr;
    if (!entry) return;
    if (entry->is_dir || entry->is_parent || entry->not_selectable) {
        show_toast(app.toast, std::string(tr("A folder cannot be edited")), true);
        return;
    }
    if (builtin) {
        auto opened = editor_open_file(entry->os_name);
        if (auto* refusal = std::get_if<EditorRefusal>(&opened))
            app.dialog = MessageDialog{std::move(refusal->title), std::move(refusal->text)};
        else {
            auto& editor = std::get<EditorDialog>(opened);
            editor.in_archive = scope.editable_archive.has_value();
            app.dialog = std::move(editor);
        }
        return;
    }
    // For an archive member or a file on a share, open_after_copy queues the copy and remembers
    // the editor command, so the program starts only when the copy job has finished.
    if (scope.editable_archive || classify_place(entry->os_name).where == PlaceClass::SmbShare) {
        open_after_copy(app, entry->os_name, entry->name, app.settings.editor);
        return;
    }
    if (Status started = fsops_open_with_editor(app.settings.editor, entry->os_name); !started.ok()) {
        show_toast(app.toast, trf("Failed to start the editor: {}. Built-in one — Shift+F4", word(started.error().message)),
                   true);
    }
}

void view_entry(App& app, const CommandScope& scope, double now) {
    const FileEntry* entry = scope.tab ? scope.tab->cursor_entry() : nullptr;
    if (!entry) return;
    // Rows that are not plain files go the way of Open, so View on a folder enters it. The tab
    // exists here, because entry came from it.
    if (entry->is_dir || entry->is_parent || entry->not_selectable) {
        activate_cursor_entry(app, *scope.tab, now);
        return;
    }
    view_file(app, entry->os_name, now);
}

// The name as the file system keeps it, for editing: the shown name has its
// stray bytes replaced, and a rename from it would change them.
std::string editable_name(const FileEntry& entry) {
    const auto raw = path_file_name(entry.os_name);
    // The raw name is offered only when cleaning it gives exactly the shown name. An entry shown
    // under some other name is edited by the shown one.
    if (raw && to_valid_utf8(*raw) == entry.name) return std::string(*raw);
    return entry.name;
}

void rename_entry(App& app, const CommandScope& scope) {
    if (!scope.tab) return;
    // Inside an archive the marks are ignored and the cursor's entry is renamed. Outside, the
    // batch window needs two marks; with one, the cursor's entry is still the one renamed, even if
    // the mark is on another row.
    if (!scope.editable_archive && scope.tab->selection.size() >= 2) {
        // Several marked items go to the batch rename window.
        open_multi_rename(app, scope);
        return;
    }
    const FileEntry* entry = scope.tab->cursor_entry();
    if (!entry || entry->is_parent || entry->not_selectable) return;
    InputPurpose purpose = RenamePurpose{entry->os_name};
    if (scope.editable_archive) purpose = RenameInArchivePurpose{*scope.editable_archive, entry->os_name};
    app.dialog = input_dialog_open(std::string(trc("file_commands", "Rename")), trf("New name for “{}”", entry->name),
                                   editable_name(*entry), std::move(purpose));
}

void new_item(App& app, const CommandScope& scope, bool folder) {
    if (scope.folder.empty()) {
        show_toast(app.toast, std::string(tr("Open a folder first")), true);
        return;
    }
    InputPurpose purpose = folder ? InputPurpose{NewFolderPurpose{}} : InputPurpose{NewFilePurpose{}};
    // The plain purposes carry no path, while the archive ones take along the folder inside the
    // archive where the item will be made.
    if (scope.editable_archive) {
        purpose = folder ? InputPurpose{NewArchiveFolderPurpose{scope.folder}}
                         : InputPurpose{NewArchiveFilePurpose{scope.folder}};
    }
    std::string title(folder ? tr("New folder") : tr("New file"));
    std::string initial(folder ? tr("New folder") : tr("New file.txt"));
    app.dialog = input_dialog_open(std::move(title), trf("Create in {}", shown_location_text(scope.folder)),
                                   std::move(initial), std::move(purpose));
}

void delete_targets(App& app, const CommandScope& scope, bool permanently) {
    std::vector<std::string> targets = scope.tab ? panel_targets(*scope.tab) : std::vector<std::string>{};
    if (targets.empty()) {
        show_toast(app.toast, nothing_selected_text(), true);
        return;
    }
    DeleteDialog dialog;
    dialog.archive = scope.editable_archive;
    // Where nothing goes to the Trash, Delete deletes for good.
    bool on_server = false;
    for (const auto& t : targets)
        on_server = on_server || place_can(classify_place(t), Capability::Trash).refusal == Refusal::NoTrashOnServer;
    // One target without a Trash makes the whole dialog permanent: with three targets and one on
    // such a server, all three are offered for permanent deletion.
    dialog.permanent = scope.editable_archive.has_value() || permanently || on_server;
    dialog.targets = std::move(targets);
    app.dialog = std::move(dialog);
}

}  // namespace

// The scope keeps a bare pointer to the tab but its own copies of the folder texts, so it must be
// used before tabs are added or closed.
CommandScope command_scope(App& app) {
    CommandScope scope;
    Panel& tab = active_tab_mut(app);
    scope.tab = &tab;
    scope.folder = tab.location;
    scope.other_folder = other_pane_path(app);
    // editable_archive stays empty when container_of is not set, the container cannot be changed
    // or the location does not split; the handlers then treat the folder as an ordinary one.
    if (app.container_of) {
        if (auto facts = app.container_of(scope.folder); facts && facts->editable) {
            if (auto split = container_split(app, scope.folder)) scope.editable_archive = split->container;
        }
    }
    return scope;
}

std::string shown_location_text(const std::string& location) {
    if (const LocationKind kind = classify_place(location).kind;
        kind == LocationKind::Remote || kind == LocationKind::FtpDiskImage) {
        // A server location that has no display form is shown as it is stored.
        if (auto shown = remote_display_url(location)) return *shown;
    }
    return location;
}

std::string not_available_yet_text() { return std::string(tr("This action is not available yet")); }

// True means the command belongs here, even when there was nothing to act on.
bool run_file_command(App& app, const CommandScope& scope, const Command& command, WindowControl& window) {
    switch (command.id()) {
        case CommandId::Open:
            if (scope.tab) activate_cursor_entry(app, *scope.tab, window.now());
            return true;
        case CommandId::View:
            view_entry(app, scope, window.now());
            return true;
        case CommandId::Edit:
            edit_entry(app, scope, false);
            return true;
        case CommandId::EditBuiltin:
            edit_entry(app, scope, true);
            return true;
        case CommandId::Rename:
            rename_entry(app, scope);
            return true;
        case CommandId::MultiRename:
            open_multi_rename(app, scope);
            return true;
        case CommandId::Convert:
            convert_dialog_open(app);
            return true;
        case CommandId::NewFolder:
            new_item(app, scope, true);
            return true;
        case CommandId::NewFile:
            new_item(app, scope, false);
            return true;
        case CommandId::Delete:
            delete_targets(app, scope, false);
            return true;
        case CommandId::DeletePermanently:
            delete_targets(app, scope, true);
            return true;
        case CommandId::CreateBlankD64:
            app.dialog = blank_d64_dialog_new(active_folder(app), app.active_side, app.panes[app.active_side].current);
            return true;
        // The file comes from the command, not from the cursor; without a path, or with an empty
        // one, no dialog opens.
        case CommandId::Checksum:
            if (const Location* path = command.path(); path && !path->empty())
                app.dialog = checksum_start(*path, app.repaint);
            return true;
        default:
            return false;
    }
}

}  // namespace varnwick
