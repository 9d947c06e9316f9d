/*
 * Follows copies of archive members while other programs edit them, and offers to write changes
 * back. Workers send messages to their watches; the poll turns these into a baseline hash and a
 * pending hash, and raises the question for one changed watch at a time. Saving queues a job and
 * marks the watch busy; the finished job frees it and, on success, moves the baseline to the saved
 * hash. Dialogs and jobs carry the copy's path, by which the watch is looked up again.
 */
#include "app/dialogs/save_archive_edit_dialog.hpp"

#include <imgui.h>

#include <algorithm>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/dialog_frame.hpp"
#include "app/language.hpp"
#include "app/theme.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/buttons.hpp"
#include "app/widgets/headings.hpp"
#include "app/widgets/layout.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Gives null when the watch has been removed since, as after a failure. The pointer leads into the
// app's list, so it must not be kept across changes to that list.
ArchiveEditWatch* watch_of(App& app, const std::string& copy) {
    auto it = std::find_if(app.archive_edits.begin(), app.archive_edits.end(),
                           [&](const ArchiveEditWatch& w) { return paths_equal(w.copy, copy); });
    return it == app.archive_edits.end() ? nullptr : &*it;
}

}  // namespace

void archive_edit_watch_start(App& app, const std::string& member, const std::string& copy,
                              const std::optional<std::string>& editor_command) {
    app.archive_edits.push_back(start_archive_edit_worker(member, copy, app.repaint, editor_command));
}

void archive_edits_poll(App& app) {
    using Kind = ArchiveEditMessage::Kind;
    for (auto it = app.archive_edits.begin(); it != app.archive_edits.end();) {
        bool failed = false;
        while (auto message = it->messages.try_recv()) {
            if (message->kind == Kind::Opened) {
                it->baseline = message->text;
            } else if (message->kind == Kind::Changed) {
                // A later change replaces one not yet asked about, so several saves in the editor
                // lead to one question about the newest content.
                it->pending = message->text;
            } else {
                show_toast(app.toast, word(message->failure), true);
                failed = true;
                break;
            }
        }
        it = failed ? app.archive_edits.erase(it) : it + 1;
    }
    // Messages are taken in even while a dialog is open; a pending change waits in its watch until
    // the slot is free.
    if (dialog_open(app.dialog)) return;
    for (ArchiveEditWatch& watch : app.archive_edits) {
        // A busy watch keeps its pending change, so an edit made during a save is asked about
        // afterwards, against the new baseline.
        if (watch.busy || !watch.pending) continue;
        std::string changed = std::move(*watch.pending);
        watch.pending.reset();
        // Content that has returned to the baseline, such as an undone edit, needs no question.
        if (changed == watch.baseline) continue;
        app.dialog = SaveArchiveEditDialog{watch.copy, watch.origin, std::move(changed), watch.baseline};
        return;
    }
}

void archive_edit_save_finished(App& app, const FinishedJob& done) {
    const auto* save = std::get_if<SaveArchiveMemberJob>(&done.kind);
    if (!save) return;
    ArchiveEditWatch* watch = watch_of(app, save->edited_copy);
    if (!watch) return;
    watch->busy = false;
    // After a failed save the old baseline stays, so the same content still counts as a change
    // when it is reported again.
    if (done.outcome.ok()) watch->baseline = save->copy_sha256;
}

DialogEnding save_archive_edit_frame(App& app, SaveArchiveEditDialog& dialog, const DialogKeys& keys) {
    bool save = false;
    bool cancel = keys.close_request;
    DialogFrame frame{"save-archive-edit", 500, 22, 16, true};
    frame.show(ImGui::GetCurrentContext(), [&] {
        dialog_header(IconKind::Archive, preset_accent_colour(), tr("Save changes back to the archive?"), "");
        ImGui::PushTextWrapPos(0.0f);
        text_unformatted(to_valid_utf8(dialog.member_path));
        ImGui::PopTextWrapPos();
        space_y(14);
        dialog_button_row([&](RightToLeftRow& row) {
            row.add([&] {
                if (action_button(tr("Save to archive"), true).clicked) save = true;
            });
            row.add([&] {
                if (action_button(tr("Skip this edit"), false).clicked) cancel = true;
            });
        });
    });
    if (save) {
        // Growth of the job list shows whether enqueue_job took the job.
        const std::size_t before = app.jobs.jobs.size();
        enqueue_job(
            app, SaveArchiveMemberJob{dialog.member_path, dialog.copy_path, dialog.member_sha256, dialog.copy_sha256});
        // A refused job never finishes: the watch stays free to ask again.
        ArchiveEditWatch* watch = watch_of(app, dialog.copy_path);
        if (watch && app.jobs.jobs.size() > before) watch->busy = true;
        return DialogEnding::Close;
    }
    return cancel ? DialogEnding::Close : DialogEnding::Keep;
}

}  // namespace varnwick
