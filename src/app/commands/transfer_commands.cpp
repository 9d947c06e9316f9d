/*
 * Handlers behind the copy, move, clipboard, archive and undo commands. run_transfer_command picks
 * one by command id, and each works on the scope's targets, ending in a dialog placed in
 * app.dialog, a queued job or a notification in app.toast. Pasting reads the shared desktop
 * clipboard and passes the list through paste_job, and a name clash decides whether the user is
 * asked first. Undo takes its work from app.undo, which holds one action at a time.
 */
#include "app/commands/transfer_commands.hpp"
#include "app/toolkit_display.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/commands/command_rules.hpp"
#include "app/commands/file_commands.hpp"
#include "app/commands/paste_commands.hpp"
#include "app/dialogs/name_input_dialog.hpp"
#include "app/dialogs/pack_dialog.hpp"
#include "app/dialogs/transfer_dialog.hpp"
#include "app/dialogs/unzip_dialog.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "app/size_texts.hpp"
#include "core/job.hpp"
#include "core/panel.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/clipboard.hpp"
#include "infra/fsops/local_fs_provider.hpp"
#include "infra/fsops/rename_batch.hpp"

namespace varnwick {
namespace {

// A scope without a tab gives an empty list, so callers handle "no tab" and "nothing selected"
// with the same emptiness test.
std::vector<std::string> targets_of(const CommandScope& scope) {
    return scope.tab ? panel_targets(*scope.tab) : std::vector<std::string>{};
}

// Needs scope.editable_archive to be set, since it is dereferenced at once. Nothing moves here:
// the archive path and the targets travel in MoveInArchivePurpose until the name dialog is
// answered.
void move_within_archive(App& app, const CommandScope& scope, std::vector<std::string> targets) {
    const std::string& archive = *scope.editable_archive;
    std::string initial;
    // The destination is prefilled only when the other pane shows a different folder of this same
    // archive; otherwise the field starts empty.
    if (!scope.other_folder.empty() && !paths_equal(scope.other_folder, scope.folder)) {
        auto split = container_split(app, scope.other_folder);
        if (split && paths_equal(split->container, archive)) initial = archive_root_form(split->member);
    }
    auto name = path_file_name(archive);
    app.dialog =
        input_dialog_open(trf("Move within “{}”", name ? to_valid_utf8(*name) : std::string()),
                          std::string(tr("Destination from archive root (for example /Docs or / for the root)")),
                          std::move(initial), MoveInArchivePurpose{archive, std::move(targets)});
}

void copy_or_move(App& app, const CommandScope& scope, bool move) {
    std::vector<std::string> targets = targets_of(scope);
    if (targets.empty()) {
        show_toast(app.toast, nothing_selected_text(), true);
        return;
    }
    // A move that starts in an editable archive asks for a path inside that archive, so the other
    // pane's folder never becomes the destination directly.
    if (move && scope.editable_archive) {
        move_within_archive(app, scope, std::move(targets));
        return;
    }
    TransferDialog dialog;
    std::string destination = scope.other_folder;
    const TransferPlaces places = transfer_places_of(app);
    // The two branches that keep the destination must come before the one that clears it. Both
    // require a copy, so a move whose other folder lies inside a container opens with an empty
    // destination for the user to fill in.
    if (!move && !destination.empty() && places.is_disk_image_path(destination, true)) {
        dialog.disk_image_target = destination;
    } else if (!move && !destination.empty() && places.editable_archive_folder(destination)) {
        // A folder of an editable archive takes the copy as it is.
    } else if (!destination.empty() && places.member_of_container(destination)) {
        destination.clear();
    }
    dialog.sources = std::move(targets);
    dialog.destination = shown_location_text(destination);
    dialog.is_move = move;
    app.dialog = std::move(dialog);
}

void open_unzip_dialog(App& app, const CommandScope& scope) {
    // The message appears only when archive_targets leaves nothing of the selection; otherwise the
    // dialog opens with what it kept.
    std::vector<std::string> archives = archive_targets(targets_of(scope));
    if (archives.empty()) {
        show_toast(app.toast, std::string(tr("Select a ZIP, 7z, RAR, or tar.gz archive")), true);
        return;
    }
    UnzipDialog dialog;
    dialog.sources = std::move(archives);
    dialog.destination = shown_location_text(default_destination(app));
    app.dialog = std::move(dialog);
}

void put_on_clipboard(App& app, const CommandScope& scope, bool cut) {
    const std::vector<std::string> targets = targets_of(scope);
    if (targets.empty()) {
        show_toast(app.toast, nothing_selected_text(), true);
        return;
    }
    auto clipboard = desktop_clipboard();
    // Failure to open the clipboard and failure to write to it are folded into one Status, so both
    // reach the user through the same notification.
    Status put = clipboard.ok() ? clipboard_put_files(**clipboard, targets, cut) : Status(clipboard.error());
    if (!put.ok()) {
        show_toast(app.toast, word(put.error().message), true);
        return;
    }
    show_toast(
        app.toast,
        trf("{}: {}. Go to a folder and press Ctrl+V",
            cut ? trc("transfer_commands", "Cut") : tr("Copied to clipboard"), format_item_count(targets.size())),
        false);
}

void paste_from_clipboard(App& app, const CommandScope& scope) {
    auto clipboard = desktop_clipboard();
    if (!clipboard.ok()) {
        show_toast(app.toast, word(clipboard.error().message), true);
        return;
    }
    auto files = clipboard_get_files(**clipboard);
    if (!files.ok()) {
        show_toast(app.toast, word(files.error().message), true);
        return;
    }
    paste_files(app, scope, *files);
}

}  // namespace

// The desktop clipboard for file lists, opened on first use and kept for the
// rest of the run (it answers other programs while it owns the clipboard).
// Opened with the window's own X connection so that text our window holds on
// the clipboard is recognised at once instead of waiting for an answer.
Result<platform::X11Clipboard*> desktop_clipboard() {
    static std::unique_ptr<platform::X11Clipboard> clipboard;
    // A failed open leaves the pointer null, so the next call tries again. Callers get a plain
    // pointer that the static keeps owning; they must not delete it.
    if (!clipboard) {
        auto opened = platform::X11Clipboard::open("", toolkit_x11_display());
        if (!opened.ok()) return opened.error();
        clipboard = std::move(*opened);
    }
    return clipboard.get();
}


void paste_files(App& app, const CommandScope& scope, const ClipboardFileList& files) {
    PasteResult result = paste_job(scope.folder, files);
    if (auto* error = std::get_if<std::string>(&result)) {
        show_toast(app.toast, std::move(*error), true);
        return;
    }
    JobKind job = std::move(std::get<JobKind>(result));
    // paste_job yields a copy or a move, so when `copy` is null `move` is taken to be set. The
    // references below point into `job`, which therefore must not be moved from before the clash
    // test is done.
    const auto* copy = std::get_if<CopyJob>(&job);
    const auto* move = std::get_if<MoveJob>(&job);
    const auto& sources = copy ? copy->sources : move->sources;
    const auto& destination = copy ? copy->destination : move->destination;
    // On a clash the prepared job is dropped and its sources and destination are copied into the
    // dialog, which then lets the user decide.
    if (any_name_exists_in(sources, destination)) {
        TransferDialog dialog;
        dialog.sources = sources;
        dialog.destination = destination;
        dialog.is_move = move != nullptr;
        app.dialog = std::move(dialog);
        return;
    }
    enqueue_job(app, std::move(job));
}

void undo_last_action(App& app) {
    // The slot is emptied before anything runs, so each action is undone at most once: if the undo
    // fails, pressing Ctrl+Z again does not retry it.
    UndoAction action = std::exchange(app.undo, std::monostate{});
    if (std::holds_alternative<std::monostate>(action)) {
        show_toast(app.toast, std::string(tr("Nothing to undo")), false);
        return;
    }
    app.toast = Toast{};
    if (auto* recycled = std::get_if<UndoRecycled>(&action)) {
        enqueue_job(app, RestoreFromRecycleBinJob{std::move(recycled->paths)});
    } else if (auto* moved = std::get_if<UndoMoved>(&action)) {
        enqueue_job(app, undo_move_job_of(moved->records));
    } else if (auto* renamed = std::get_if<UndoRenamed>(&action)) {
        // Each pair is turned round, so a rename of a.txt to b.txt is undone as b.txt to a.txt.
        // All pairs go to fsops_rename_batch in one call rather than one by one.
        std::vector<RenamePair> back;
        std::vector<std::string> folders;
        for (const auto& [old_path, new_path] : renamed->pairs) {
            back.emplace_back(new_path, old_path);
            if (auto parent = path_parent(old_path)) folders.emplace_back(*parent);
        }
        auto done = fsops_rename_batch(back);
        if (done.ok())
            show_toast(app.toast, trf("Rename undone: {}", format_item_count(back.size())), false);
        else
            show_toast(app.toast, word(done.error().message), true);
        // Runs after a failure as well, so the tabs show what is really on disk.
        refresh_tabs_showing(app, folders);
    }
}

bool run_transfer_command(App& app, const CommandScope& scope, const Command& command, WindowControl&) {
    switch (command.id()) {
        case CommandId::Copy:
            copy_or_move(app, scope, false);
            return true;
        case CommandId::Move:
            copy_or_move(app, scope, true);
            return true;
        case CommandId::CopyToClipboard:
            put_on_clipboard(app, scope, false);
            return true;
        case CommandId::Cut:
            put_on_clipboard(app, scope, true);
            return true;
        case CommandId::Paste:
            paste_from_clipboard(app, scope);
            return true;
        case CommandId::Zip:
            // A Zip command that carries no format packs as ZIP.
            open_pack_dialog(app, scope, command.format().value_or(ArchiveFormat::Zip));
            return true;
        case CommandId::Unzip:
            open_unzip_dialog(app, scope);
            return true;
        case CommandId::Undo:
            undo_last_action(app);
            return true;
        // Returning false tells the caller that the command belongs to another group and nothing
        // was done.
        default:
            return false;
    }
}

}  // namespace varnwick
