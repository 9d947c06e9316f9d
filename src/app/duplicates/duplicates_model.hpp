#pragma once
// The state of the "Find duplicate media" window and its two kinds of
// worker: the scan ("duplicate-scan") and the file actions
// ("duplicate-files": move aside, send to the Trash, undo the last move).
// Workers report through a channel the window drains once per frame; the
// window never waits for them.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/dialogs/picker_window.hpp"
#include "app/duplicates/duplicate_preview.hpp"
#include "app/viewers/preview_job.hpp"
#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "domain/result.hpp"
#include "infra/duplicates/duplicate_batches.hpp"
#include "infra/duplicates/duplicate_scan.hpp"

namespace varnwick {

enum class DuplicateAction : std::uint8_t { Move = 0, Recycle = 1, Undo = 2 };
// What the copy rows say will happen to every copy but the keeper.
enum class CopyAction : std::uint8_t { Move = 0, Recycle = 1 };

struct DuplicateScanFinished {
    Result<DuplicateScanResult> result;
};
struct DuplicateActionFinished {
    DuplicateAction action;
    Result<BatchReport> result;
};
using DuplicateEvent = std::variant<ScanProgress, DuplicateScanFinished, DuplicateActionFinished>;

struct DuplicateWorker {
    Receiver<DuplicateEvent> receiver;
    std::optional<CancelFlag> cancel;  // a scan's; none for file actions
};

inline constexpr std::size_t kDuplicateGroupsPerPage = 20;

struct DuplicatesWindow {
    std::optional<ScanProgress> progress;
    DuplicatePreview preview;  // of the selected group's keeper
    std::shared_ptr<PreviewJob> enlarged_photo;  // shown instead of the window while present
    std::shared_ptr<DuplicateWorker> worker;  // absent: idle
    std::shared_ptr<PickerWindow> folder_picker;  // "Browse…": shown instead of the window while present
    std::string folder;
    std::string folder_text;
    std::string archive_name;
    std::vector<DuplicateGroup> groups;
    std::vector<std::size_t> keepers;
    std::string status;
    std::vector<std::string> skipped;
    std::size_t current_group = 0;
    std::uint64_t extra_copies = 0;
    bool photos = true;
    bool videos = true;
    bool show_skipped = false;
    CopyAction extra_copy_action = CopyAction::Move;
    std::optional<DuplicateAction> pending_review;
    // Whether "Undo last move…" has anything to undo, and for which folder
    // that was looked at; looked at again when the folder changes or a
    // worker ends.
    bool undo_available = false;
    std::optional<std::string> undo_checked_for;
    bool placed = false;         // opened centred once; the user moves and resizes it after
    float actions_height = 0;    // of the bottom strip, measured last frame

    bool idle() const { return worker == nullptr; }
    bool scanning() const { return worker && worker->cancel.has_value(); }
};

// A local folder: absolute, on this machine (not a server, share or
// archive member), existing. Else "Choose a local folder or a network share."
Status duplicates_check_root(const std::string& location);

DuplicatesWindow duplicates_window_new(const std::string& folder, const std::string& archive_name);
void duplicates_clear_groups(DuplicatesWindow& w);
void duplicates_start_scan(DuplicatesWindow& w, const RepaintNotifier& repaint);
// Takes the groups and keepers out of the window for the worker.
void duplicates_start_action(DuplicatesWindow& w, DuplicateAction action, const RepaintNotifier& repaint);
// Drains the channel; true when files on disk may have changed.
bool duplicates_poll(DuplicatesWindow& w);

// "Duplicate groups: … · Extra copies: … · Unmatched files: …" and the others.
std::string duplicates_scan_result_text(std::size_t groups, std::uint64_t extra, std::uint64_t unmatched);
std::string duplicates_action_done_text(DuplicateAction action, std::uint64_t done);
// The lines of the skipped list for a journal file the worker went on
// without, and for a copy a batch left in place.
std::string duplicates_damage_text(const JournalDamage& damage);
std::string duplicates_skip_text(const BatchSkip& skip);
// Brings `undo_available` up to date for the window's folder.
void duplicates_check_undo(DuplicatesWindow& w);

}  // namespace varnwick
