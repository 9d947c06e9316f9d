/*
 * Runs a duplicates window's scans and file actions on worker threads and turns their outcome into
 * the window's lists and status text. Starting a job clears the old results, gives the worker its
 * own copies of the inputs and leaves the receiving end of a channel in the window. Polling then
 * takes events from that channel until it is empty or the job has ended. A scan's worker carries a
 * cancel flag and a file action's has none, which is also how polling tells them apart when a
 * channel closes without a final event.
 */
#include "app/duplicates/duplicates_model.hpp"

#include <fmt/format.h>

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "core/worker.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "platform/local_fs.hpp"

namespace varnwick {
namespace {

std::string_view interrupted_text() { return tr("The operation was interrupted"); }

void set_worker(DuplicatesWindow& w, Receiver<DuplicateEvent> receiver, std::optional<CancelFlag> cancel) {
    // A previous worker is let go: its sends fail quietly, its work ends.
    if (w.worker && w.worker->cancel) w.worker->cancel->cancel();
    w.worker = std::make_shared<DuplicateWorker>(DuplicateWorker{std::move(receiver), std::move(cancel)});
}

}  // namespace

Status duplicates_check_root(const std::string& location) {
    // The empty test has to come before `front()`, which needs at least one character. The disk is
    // asked last, only for text that already reads as an absolute local path.
    const bool local = !location.empty() && location_kind(location) == LocationKind::Local &&
                       location.front() == '/' && path_is_absolute(location) && platform::is_directory(location);
    if (!local) return Error(ErrorKind::InvalidInput, std::string(tr("Choose a local folder or a network share.")));
    return {};
}

DuplicatesWindow duplicates_window_new(const std::string& folder, const std::string& archive_name) {
    DuplicatesWindow w;
    w.folder = folder;
    w.folder_text = folder;
    w.archive_name = archive_name;
    return w;
}

void duplicates_clear_groups(DuplicatesWindow& w) {
    // `keepers[i]` belongs to `groups[i]`, so the two lists are always emptied together.
    w.groups.clear();
    w.keepers.clear();
    w.skipped.clear();
    w.current_group = 0;
    w.extra_copies = 0;
    w.status.clear();
    w.progress.reset();
    duplicates_preview_reset(w.preview);
}

void duplicates_start_scan(DuplicatesWindow& w, const RepaintNotifier& repaint) {
    duplicates_clear_groups(w);
    auto channel = make_channel<DuplicateEvent>();
    CancelFlag cancel;
    auto started = spawn_worker(
        "duplicate-scan", kDefaultWorkerStack,
        [tx = std::move(channel.sender), cancel, repaint,
         request = DuplicateScanRequest{w.folder, w.archive_name, w.photos, w.videos}]() mutable {
            // Only a placeholder, replaced in both branches. The folder is checked on this thread
            // because the check reads the file system and may be slow on a network share.
            Result<DuplicateScanResult> result = Error(ErrorKind::Other, "");
            if (auto s = duplicates_check_root(request.root); !s) {
                result = std::move(s).take_error();
            } else {
                // The callback borrows `tx` and `repaint` by reference, so it may be called only
                // until `duplicates_run_scan` returns.
                result = duplicates_run_scan(request, cancel, [&](const ScanProgress& p) {
                    tx.send(DuplicateEvent{p});
                    repaint.request();
                });
            }
            // The order matters: the final event goes out before the sender is dropped, so polling
            // reads the outcome before it can see a closed channel, and the repaint comes last so
            // that the frame it wakes finds both.
            tx.send(DuplicateEvent{DuplicateScanFinished{std::move(result)}});
            tx = {};
            repaint.request();
        });
    if (!started) {
        w.status = word(started.error().message);
        return;
    }
    finish_in_background(std::move(*started));
    set_worker(w, std::move(channel.receiver), cancel);
}

void duplicates_start_action(DuplicatesWindow& w, DuplicateAction action, const RepaintNotifier& repaint) {
    // Both lists must be taken out before `duplicates_clear_groups` empties the window, or the
    // worker would be given nothing to move or recycle.
    std::vector<DuplicateGroup> groups = std::exchange(w.groups, {});
    std::vector<std::size_t> keepers = std::exchange(w.keepers, {});
    duplicates_clear_groups(w);
    auto channel = make_channel<DuplicateEvent>();
    auto started = spawn_worker("duplicate-files", kDefaultWorkerStack,
                                [tx = std::move(channel.sender), repaint, action, folder = w.folder,
                                 archive = w.archive_name, groups = std::move(groups),
                                 keepers = std::move(keepers)]() mutable {
                                    Result<BatchReport> result = Error(ErrorKind::Other, "");
                                    if (auto s = duplicates_check_root(folder); !s) {
                                        result = std::move(s).take_error();
                                    } else if (action == DuplicateAction::Move) {
                                        result = duplicates_move_batch(folder, archive, groups, keepers);
                                    } else if (action == DuplicateAction::Recycle) {
                                        result = duplicates_recycle_batch(folder, archive, groups, keepers);
                                    } else {
                                        result = duplicates_undo_last_move(folder, archive);
                                    }
                                    tx.send(DuplicateEvent{DuplicateActionFinished{action, std::move(result)}});
                                    tx = {};
                                    repaint.request();
                                });
    if (!started) {
        w.status = word(started.error().message);
        return;
    }
    finish_in_background(std::move(*started));
    // Without a flag, `set_worker` has nothing to cancel when a later job replaces this one, so
    // the batch is not told to stop halfway.
    set_worker(w, std::move(channel.receiver), std::nullopt);
}

// Returns true only when a file action has ended, whether it succeeded, failed or was interrupted;
// the end of a scan returns false. Several waiting progress events are consumed in one call, and
// the last one stands.
bool duplicates_poll(DuplicatesWindow& w) {
    while (w.worker) {
        DuplicateEvent event = ScanProgress{};
        switch (w.worker->receiver.try_recv(event)) {
            case RecvStatus::Empty:
                return false;
            case RecvStatus::Disconnected: {
                // Read before the worker is released, since the flag goes with it.
                const bool action = !w.worker->cancel.has_value();
                w.status = std::string(interrupted_text());
                w.worker.reset();
                w.progress.reset();
                return action;
            }
            case RecvStatus::Value:
                break;
        }
        if (auto* p = std::get_if<ScanProgress>(&event)) {
            w.progress = std::move(*p);
            continue;
        }
        if (auto* scan = std::get_if<DuplicateScanFinished>(&event)) {
            // A cancelled scan's result is dropped even if it had finished in full before the flag
            // was seen.
            const bool cancelled = w.worker->cancel && w.worker->cancel->is_cancelled();
            w.worker.reset();
            w.progress.reset();
            if (cancelled) {
                w.status = std::string(tr("Scan cancelled"));
            } else if (!scan->result) {
                w.status = word(scan->result.error().message);
            } else {
                DuplicateScanResult& r = *scan->result;
                w.groups = std::move(r.groups);
                w.keepers.clear();
                w.extra_copies = 0;
                for (const auto& g : w.groups) {
                    w.keepers.push_back(duplicate_group_default_keeper(g));
                    // One copy of each group is kept, so groups of 3 and 2 copies add 2 + 1 = 3
                    // extra copies. A group must hold at least one copy, as the unsigned
                    // subtraction would wrap at zero.
                    w.extra_copies += g.copies.size() - 1;
                }
                w.skipped.clear();
                for (const JournalDamage& d : r.damaged) w.skipped.push_back(duplicates_damage_text(d));
                for (const Message& line : r.skipped) w.skipped.push_back(word(line));
                w.status = duplicates_scan_result_text(w.groups.size(), w.extra_copies, r.unmatched);
                // Forgets the cached answer, so the next `duplicates_check_undo` asks the disk
                // again.
                w.undo_checked_for.reset();
            }
            // The worker is gone by now, so the loop ends and the function returns false.
            continue;
        }
        auto& done = std::get<DuplicateActionFinished>(event);
        w.worker.reset();
        w.progress.reset();
        if (!done.result) {
            w.status = word(done.result.error().message);
        } else {
            w.skipped.clear();
            for (const JournalDamage& d : done.result->damaged) w.skipped.push_back(duplicates_damage_text(d));
            for (const BatchSkip& skip : done.result->skipped) w.skipped.push_back(duplicates_skip_text(skip));
            w.status = duplicates_action_done_text(done.action, done.result->done);
        }
        // Done after a failure as well, because a batch that stopped early may still have changed
        // what can be undone.
        w.undo_checked_for.reset();
        return true;
    }
    return false;
}

std::string duplicates_scan_result_text(std::size_t groups, std::uint64_t extra, std::uint64_t unmatched) {
    return trf("Duplicate groups: {} · Extra copies: {} · Unmatched files: {}", groups, extra, unmatched);
}

std::string duplicates_action_done_text(DuplicateAction action, std::uint64_t done) {
    switch (action) {
        case DuplicateAction::Move:
            return trf("Files moved: {}. Scan again to refresh the results.", done);
        case DuplicateAction::Recycle:
            return trf("Files sent to the Trash: {}. Scan again to refresh the results.", done);
        case DuplicateAction::Undo:
            // Leaves the switch for the return below, so a value outside the enumerators gets a
            // text too.
            break;
    }
    return trf("Files restored: {}. Scan again to refresh the results.", done);
}

}  // namespace varnwick

namespace varnwick {

std::string duplicates_damage_text(const JournalDamage& d) {
    // File names on disk may hold bytes that are not valid UTF-8, so the name is converted before
    // it is put in a message.
    const std::string file = to_valid_utf8(d.file);
    switch (d.kind) {
        case JournalDamageKind::MovesDamaged:
            return trf("{}: the move journal is damaged, so its batch was left as it is", file);
        case JournalDamageKind::MovesTooLarge:
            return trf(
                "{}: the move journal is larger than this program writes and was not read, so its batch "
                "was left as it is",
                file);
        case JournalDamageKind::MovesUnreadable:
            return trf("{}: the move journal could not be read ({}), so its batch was left as it is", file, word(d.detail));
        case JournalDamageKind::ArchiveListDamaged:
            break;
    }
    return trf(
        "{}: the list of archive folders is damaged; the archive folders named in the move journals were "
        "used instead",
        file);
}

void duplicates_check_undo(DuplicatesWindow& w) {
    // The answer is kept per folder, so repeated calls cost one comparison. The disk is asked
    // again only after the folder changes or a finished job clears `undo_checked_for`.
    if (w.undo_checked_for == w.folder) return;
    w.undo_checked_for = w.folder;
    // A folder that fails the check gives false without its journals being looked at.
    w.undo_available = duplicates_check_root(w.folder).ok() && duplicates_undo_available(w.folder);
}

std::string duplicates_skip_text(const BatchSkip& skip) {
    const std::string path = to_valid_utf8(skip.path);
    // With `keeper` set, the reason concerns the copy to keep and not the skipped file, so the
    // text names both; otherwise the reason is the skipped file's own.
    if (skip.keeper)
        return trf("{}: left in place because the copy to keep, {}, failed its check: {}", path,
                   to_valid_utf8(*skip.keeper), word(skip.reason));
    return fmt::format("{}: {}", path, word(skip.reason));
}

}  // namespace varnwick
