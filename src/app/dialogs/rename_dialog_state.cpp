/*
 * Keeps the rename preview in step with the dialog's settings and marks without redoing it on each
 * frame. A refresh parses the counter texts into the settings, compares settings and marks with
 * the last input, and on a difference starts a new run, which this and later calls step until it
 * is whole. The preview holds either rows or a message. The counts, the permission to rename and
 * the list of path pairs all read it, and the last two also require that no run is pending.
 */
#include "app/dialogs/rename_dialog_state.hpp"

#include <fmt/format.h>

#include "app/language.hpp"
#include "app/language_format.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// An optional sign (when allowed) and one or more decimal digits.
std::optional<std::int64_t> parse_signed(std::string_view text) {
    text = trim_unicode_space(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto digits = parse_ascii_digits(text);
    if (!digits) return std::nullopt;
    const std::uint64_t v = *digits;
    if (!negative && v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    // A negative number may be one larger in size than INT64_MAX: "-9223372036854775808" passes,
    // the same digits without the sign do not.
    if (negative && v > static_cast<std::uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // Unsigned subtraction avoids overflow for the smallest value. For "-5", 0 - 5 wraps to 2^64 -
    // 5, which converts to -5.
    return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

std::optional<std::uint64_t> parse_digits_count(std::string_view text) {
    text = trim_unicode_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto v = parse_ascii_digits(text);
    if (!v) return std::nullopt;
    if (*v < 1 || *v > 12) return std::nullopt;
    return v;
}

// The counter texts into the settings; the first failure's message.
std::optional<std::string> read_counter_texts(RenameDialog& d) {
    const auto start = parse_signed(d.counter_start_text);
    if (!start) return std::string(tr("Counter: start must be an integer"));
    // Each value is stored as soon as it parses, so a bad step text still leaves the new start in
    // the settings.
    d.settings.counter_start = *start;
    const auto step = parse_signed(d.counter_step_text);
    if (!step) return std::string(tr("Counter: step must be an integer"));
    d.settings.counter_step = *step;
    const auto digits = parse_digits_count(d.counter_digits_text);
    if (!digits) return std::string(tr("Counter: digits — from 1 to 12"));
    d.settings.counter_digits = *digits;
    return std::nullopt;
}

}  // namespace

std::unique_ptr<RenameDialog> rename_dialog_new(std::vector<RenameItem> items, std::string folder) {
    auto d = std::make_unique<RenameDialog>();
    // Sized before the items are moved away on the next line; there must be one mark per item.
    d->marks.assign(items.size(), true);
    d->items = std::move(items);
    d->folder = std::move(folder);
    return d;
}

void rename_dialog_refresh(RenameDialog& d, const RenameExists& exists) {
    (void)rename_dialog_refresh(d, exists, RenamePreviewRun::Clock::time_point::max());
}

bool rename_dialog_refresh(RenameDialog& d, const RenameExists& exists, RenamePreviewRun::Clock::time_point deadline) {
    const auto counter_failure = read_counter_texts(d);
    // Taken after the counter texts are parsed, so that an edited counter counts as new input.
    // last_input starts empty, so the first call always differs from it.
    auto snapshot = std::pair{d.settings, d.marks};
    // A counter message is no preview of the input: the input is run again
    // once the counter texts are valid.
    if (counter_failure || d.last_input != snapshot || d.preview_is_counter_message) {
        d.preview_is_counter_message = counter_failure.has_value();
        // A run for the older input must not go on writing into the new preview.
        d.pending.reset();
        if (counter_failure) {
            d.preview = Message::outside(*counter_failure);
        } else {
            d.pending.emplace(d.items, d.marks, d.settings, d.current_index);
            d.preview = d.pending->start();
        }
        d.last_input = std::move(snapshot);
    }
    // Nothing pending means the preview is whole or is a counter message; both count as done.
    if (!d.pending) return true;
    if (!d.pending->step(d.items, exists, d.preview, d.visible_first, d.visible_last, deadline)) return false;
    d.pending.reset();
    return true;
}

RenameCounts rename_dialog_counts(const RenameDialog& d) {
    RenameCounts counts;
    const auto* rows = std::get_if<std::vector<RenameRow>>(&d.preview);
    if (!rows) return counts;
    for (const auto& row : *rows) {
        // A problem on an unchanged row is not counted, so it does not block the renaming of
        // others.
        if (!row.changed) continue;
        ++counts.changed;
        if (row.problem) ++counts.problems;
    }
    return counts;
}

std::size_t rename_marked_count(const RenameDialog& d) {
    std::size_t n = 0;
    for (const bool m : d.marks) n += m ? 1 : 0;
    return n;
}

bool rename_can_rename(const RenameDialog& d, const RenameCounts& counts) {
    return !d.pending && std::holds_alternative<std::vector<RenameRow>>(d.preview) && counts.changed > 0 && counts.problems == 0;
}

std::vector<std::pair<std::string, std::string>> rename_dialog_changes(const RenameDialog& d) {
    std::vector<std::pair<std::string, std::string>> pairs;
    const auto* rows = std::get_if<std::vector<RenameRow>>(&d.preview);
    if (!rows || d.pending) return pairs;
    // Rows and items are matched by index, and the shorter list bounds the loop.
    for (std::size_t i = 0; i < rows->size() && i < d.items.size(); ++i) {
        if ((*rows)[i].changed)
            pairs.emplace_back(d.items[i].path, rename_target_path(d.items[i].path, (*rows)[i].new_name));
    }
    return pairs;
}

std::string rename_item_count_text(std::size_t n) {
    return trn(n, "{} item", "{} items", n);
}

}  // namespace varnwick
