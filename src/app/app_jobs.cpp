#include "app/app_jobs.hpp"

#include <filesystem>

#include "app/app.hpp"
#include "app/app_panes.hpp"
#include "app/commands/open_commands.hpp"
#include "app/dialogs/save_archive_edit_dialog.hpp"
#include "app/language.hpp"
#include "app/quickview/quick_view.hpp"
#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "domain/place_capabilities.hpp"
#include "domain/remote.hpp"
#include "infra/download_copies.hpp"

namespace varnwick {
namespace {

// The folders a finished job changed.
std::vector<std::string> affected(const JobKind& kind) {
    return job_affected_locations(kind, [](const std::string& p) {
        std::error_code ec;
        return std::filesystem::is_directory(p, ec);
    });
}

bool path_readable(const std::string& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec)) && !ec;
}

// Which recycled paths left their folder is asked off the interface thread: a
// slow or hung mount must not hold the frame. The Undo offer follows when the
// answer arrives.
void start_recycle_check(App& app, std::vector<std::string> paths, std::string message, bool is_error) {
    auto ch = make_channel<UndoRecycled>();
    app.recycle_check = RecycleCheck{std::move(ch.receiver), std::move(message), is_error};
    auto worker = spawn_worker("varnwick-undo-check", kDefaultWorkerStack,
                               [paths = std::move(paths), tx = std::move(ch.sender), repaint = app.repaint] {
                                   UndoRecycled gone;
                                   for (const auto& p : paths)
                                       if (!path_readable(p)) gone.paths.push_back(p);
                                   tx.send(std::move(gone));
                                   repaint.request();
                               });
    if (worker.ok()) finish_in_background(std::move(*worker));
}

void handle_pending_open(App& app, const FinishedJob& done) {
    const auto* copy = std::get_if<CopyJob>(&done.kind);
    if (!copy || app.pending_opens.empty()) return;
    auto it = std::find_if(app.pending_opens.begin(), app.pending_opens.end(),
                           [&](const PendingOpen& p) { return paths_equal(p.target, copy->destination); });
    if (it == app.pending_opens.end()) return;
    PendingOpen open = std::move(*it);
    app.pending_opens.erase(it);
    // A failed copy leaves no partial file and no empty folder behind; the
    // removal refuses anything outside a download folder.
    const std::string origin = copy->sources.empty() ? std::string() : copy->sources.front();
    if (!done.outcome.ok()) {
        (void)remove_download_copy(open.target);
        return;
    }
    // A member of an archive that can still be written is watched, and its
    // changes offered back to the archive.
    if (open.from_editable_archive) {
        // Asked again: the archive may have gone or changed since the copy started.
        const bool watch = app.place_of && place_can(app.place_of(origin), Capability::WatchEdits);
        if (watch) {
            archive_edit_watch_start(app, origin, open.target, open.editor_command);
            return;
        }
        if (open.editor_command) {
            show_toast(app.toast, std::string(tr("Archive is no longer available for editing")), true);
            return;
        }
    }
    open_finished_copy(app, open, origin);
}

// What the finished jobs changed may be what quick view shows or loads. An
// import into a disk image on an FTP server also drops the image file's own
// directory preview, which is keyed by its FTP address.
void invalidate_quick_view(App& app, const std::vector<FinishedJob>& finished,
                           const std::vector<std::string>& folders) {
    if (!app.quick_view) return;
    for (const auto& folder : folders) quick_view_invalidate(app.quick_view, folder);
    for (const auto& f : finished) {
        const auto* import = std::get_if<ImportToDiskImageJob>(&f.kind);
        if (!import || !f.outcome.ok()) continue;
        if (auto image = parse_ftp_disk_image_location(import->destination))
            quick_view_invalidate(app.quick_view, image->image_url);
    }
}

}  // namespace

std::size_t unfinished_job_count(const AppJobs& app) {
    std::size_t queued = 0;
    bool running = false;
    for (const Job& job : app.jobs.jobs) {
        if (std::holds_alternative<JobQueued>(job.state))
            ++queued;
        else if (std::holds_alternative<RunningJob>(job.state))
            running = true;
    }
    return queued + (running ? 1 : 0);
}

void cancel_all_jobs(App& app) { queue_cancel_all(app.jobs); }

void enqueue_job(App& app, JobKind kind) {
    // A copy into its own folder names the new item in the language of now.
    if (auto* copy = std::get_if<CopyJob>(&kind)) copy->names_in = current_language();
    const JobValidator accept_all = [](const JobKind&) { return std::optional<Message>(); };
    EnqueueResult r = enqueue_job(app.jobs, std::move(kind), app.job_validator ? app.job_validator : accept_all);
    if (r.error) {
        show_toast(app.toast, word(*r.error), true);
        return;
    }
    clear_active_selection(app);
    if (r.notification) show_toast(app.toast, word(*r.notification), false);
    app.repaint.request();
}

void poll_recycle_check(App& app) {
    if (!app.recycle_check) return;
    UndoRecycled gone;
    RecvStatus st = app.recycle_check->receiver.try_recv(gone);
    if (st == RecvStatus::Empty) return;
    RecycleCheck check = std::move(*app.recycle_check);
    app.recycle_check.reset();
    if (st != RecvStatus::Value || gone.paths.empty()) return;
    app.undo = std::move(gone);
    // Give the job's message its button, unless another message replaced it.
    if (!app.toast.empty() && app.toast.message == check.message && !app.toast.action)
        show_toast_with_action(app.toast, check.message, check.is_error,
                               ToastAction{std::string(tr("Undo")), Command(CommandId::Undo)});
}

void poll_jobs(App& app, WindowControl& window) {
    poll_recycle_check(app);
    if (!app.job_starter) return;
    std::vector<FinishedJob> finished = queue_poll(app.jobs, *app.job_starter, window.notifier());
    if (finished.empty()) return;

    std::vector<std::string> folders;
    for (const auto& f : finished) {
        auto more = affected(f.kind);
        folders.insert(folders.end(), more.begin(), more.end());
    }
    refresh_tabs_showing(app, folders);
    invalidate_quick_view(app, finished, folders);

    for (const auto& f : finished) {
        archive_edit_save_finished(app, f);
        std::string message;
        if (f.cancelled)
            message = std::string(tr("Operation cancelled"));
        else
            message = word(f.outcome.ok() ? f.outcome.value() : f.outcome.error().message);
        const bool is_error = !f.outcome.ok() && !f.cancelled;

        bool offered = false;
        if (std::holds_alternative<MoveJob>(f.kind) && !f.undo_records.empty()) {
            app.undo = UndoMoved{f.undo_records};
            offered = true;
        } else if (const auto* recycle = std::get_if<RecycleJob>(&f.kind)) {
            start_recycle_check(app, recycle->paths, message, is_error);
        }
        if (offered)
            show_toast_with_action(app.toast, message, is_error,
                                   ToastAction{std::string(tr("Undo")), Command(CommandId::Undo)});
        else
            show_toast(app.toast, message, is_error);
    }

    // After the jobs' own messages, so that a copy that cannot be opened says
    // so instead of being hidden behind its "copied" message.
    for (const auto& f : finished) handle_pending_open(app, f);
}

}  // namespace varnwick
