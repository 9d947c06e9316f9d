/*
 * Saves an edited archive member on a worker thread while a spinner window takes the editor's
 * place. The start function gives the worker its own copies of the path and both texts, and keeps
 * the receiving end of a channel in a shared run. The frame function polls that channel without
 * blocking; once there is an outcome it shows a toast and then either closes or builds a new
 * editor from the texts kept in the dialog state.
 */
#include "app/dialogs/archive_text_save_dialog.hpp"

#include <imgui.h>

#include <optional>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/dialog_frame.hpp"
#include "app/language.hpp"
#include "app/panes/file_rows.hpp"
#include "app/toolkit_text.hpp"
#include "app/widgets/layout.hpp"
#include "core/channel.hpp"
#include "core/worker.hpp"
#include "infra/archive/archive_replace.hpp"

namespace varnwick {

namespace {

void spinner_row() {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float radius = 10;
    ImVec2 points[21];
    spinner_arc_points(ImGui::GetTime(), ImVec2(at.x + radius, at.y + radius), radius, points);
    ImGui::GetWindowDrawList()->AddPolyline(points, 21, ImGui::GetColorU32(ImGuiCol_Text), 0, 2.5f);
    // Drawing through the draw list takes no room in the layout, so an empty item of the same size
    // keeps the next row below the spinner.
    ImGui::Dummy(ImVec2(2 * radius, 2 * radius));
}

}  // namespace

struct ArchiveTextSaveRun {
    Receiver<Result<Message>> result;
    CancelFlag cancel;
};

ArchiveTextSaveDialog archive_text_save_start(App& app, const EditorDialog& editor, bool close_after_save) {
    auto channel = make_channel<Result<Message>>();
    auto run = std::make_shared<ArchiveTextSaveRun>(ArchiveTextSaveRun{std::move(channel.receiver), CancelFlag()});
    auto worker =
        spawn_worker("varnwick-archive-save", kDefaultWorkerStack,
                     [tx = channel.sender, member = editor.path, loaded = editor.saved_text, text = editor.text,
                      cancel = run->cancel, repaint = app.repaint] {
                         // The answer is sent before the repaint request, so the frame that
                         // request brings finds it waiting.
                         tx.send(run_guarded([&] { return archive_save_member_bytes(member, loaded, text, cancel); }));
                         repaint.request();
                     });
    if (worker) {
        finish_in_background(std::move(*worker));
    } else {
        // With no thread to answer, the start error goes through the same channel and the next
        // frame treats it as a failed save.
        channel.sender.send(Result<Message>(worker.error()));
    }
    return ArchiveTextSaveDialog{std::move(run), editor.path, editor.text, editor.saved_text, close_after_save};
}

bool archive_text_save_running(const App& app) { return std::holds_alternative<ArchiveTextSaveDialog>(app.dialog); }

DialogEnding archive_text_save_frame(App& app, ArchiveTextSaveDialog& dialog, const DialogKeys&) {
    std::optional<Result<Message>> outcome;
    if (Result<Message> got{Message()}; dialog.run) {
        const RecvStatus status = dialog.run->result.try_recv(got);
        if (status == RecvStatus::Value) {
            outcome = std::move(got);
        } else if (status != RecvStatus::Empty) {
            // A channel that ended without an answer counts as a failure; otherwise this window,
            // which has no close button, would stay up.
            outcome = Result<Message>(Error(ErrorKind::Other, std::string(tr("Operation aborted"))));
        }
    }
    if (!outcome) {
        // Esc and the close button do nothing while the save runs.
        DialogFrame frame{"archive-text-save", 440, 22, 16, false};
        frame.show(ImGui::GetCurrentContext(), [&] {
            spinner_row();
            space_y(8);
            text_unformatted(tr("Saving to archive…"));
        });
        return DialogEnding::Keep;
    }
    EditorDialog editor;
    editor.path = dialog.path;
    editor.text = dialog.text;
    editor.in_archive = true;
    if (!*outcome) {
        show_toast(app.toast, word(outcome->error().message), true);
        // The earlier saved text is kept, so the edits still count as unsaved and a retry passes
        // the same loaded text.
        editor.saved_text = dialog.saved_text;
    } else {
        show_toast(app.toast, word(**outcome), false);
        refresh_all_tabs(app);
        // Reached on success alone: a failed save brings the editor back even when closing was
        // asked for.
        if (dialog.close_after_save) return DialogEnding::Close;
        editor.saved_text = dialog.text;
    }
    // If `dialog` refers to the value held in `app.dialog`, this assignment destroys it, so what
    // the editor needs was copied out beforehand.
    app.dialog = std::move(editor);
    return DialogEnding::Replaced;
}

}  // namespace varnwick
