#pragma once
// The state of the multi-rename dialog apart from its drawing: the items,
// their marks, the settings the fields edit, and the preview kept current
// from frame to frame without recomputing it while nothing changed.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "domain/rename_preview.hpp"

namespace varnwick {

struct RenameDialog {
    RenamePreview preview = std::vector<RenameRow>{};
    std::vector<RenameItem> items;
    std::vector<bool> marks;
    RenameSettings settings;
    std::string counter_start_text = "1";
    std::string counter_step_text = "1";
    std::string counter_digits_text = "1";
    std::string folder;
    std::optional<std::pair<RenameSettings, std::vector<bool>>> last_input;
    bool preview_is_counter_message = false;
    // The preview being worked out for the latest input; none once it is
    // whole. While it runs, renaming waits.
    std::optional<RenamePreviewRun> pending;
    std::shared_ptr<RenameCurrentIndex> current_index = std::make_shared<RenameCurrentIndex>();
    // The rows the list showed last frame: their new names come first.
    std::size_t visible_first = 0;
    std::size_t visible_last = 0;
    std::optional<std::string> rename_error;
    bool focus_mask = true;
};

std::unique_ptr<RenameDialog> rename_dialog_new(std::vector<RenameItem> items, std::string folder);

// Brings the counter settings and the preview up to date; the preview is
// recomputed only when the settings or marks differ from the last run.
void rename_dialog_refresh(RenameDialog& dialog, const RenameExists& exists);
// The same, working on the preview only until `deadline`, so that a frame
// stays short; the rest follows on later calls. True once the preview is
// whole.
bool rename_dialog_refresh(RenameDialog& dialog, const RenameExists& exists,
                           RenamePreviewRun::Clock::time_point deadline);

struct RenameCounts {
    std::size_t changed = 0;
    std::size_t problems = 0;
};
RenameCounts rename_dialog_counts(const RenameDialog& dialog);
std::size_t rename_marked_count(const RenameDialog& dialog);
bool rename_can_rename(const RenameDialog& dialog, const RenameCounts& counts);

// (current path, target path) of every changed row, in item order.
std::vector<std::pair<std::string, std::string>> rename_dialog_changes(const RenameDialog& dialog);

// "12 items" / "1 item"; Russian "элемент", "элемента", "элементов".
std::string rename_item_count_text(std::size_t n);

}  // namespace varnwick
