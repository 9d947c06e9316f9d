/*
 * Works out the new name of each item and whether it can be used. rename_compile turns the
 * settings into tokens and replacements, and a RenamePreviewRun then goes through the phases
 * Names, Index, Targets and Verdicts, keeping its place in members so that step can stop at a
 * deadline and be called again until it returns true. Calls to step must pass the same items and
 * the same preview, which begins as the result of start. Names are compared by their lowered full
 * paths, so two that differ only in case collide.
 */
#include "domain/rename_preview.hpp"

#include "domain/overloaded.hpp"
#include "domain/path_text.hpp"
#include "domain/rename_case.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

RenamePreviewRun::RenamePreviewRun(const RenamePreviewRun&) = default;
RenamePreviewRun& RenamePreviewRun::operator=(const RenamePreviewRun&) = default;
RenamePreviewRun::RenamePreviewRun(RenamePreviewRun&&) noexcept = default;
RenamePreviewRun& RenamePreviewRun::operator=(RenamePreviewRun&&) noexcept = default;
RenamePreviewRun::~RenamePreviewRun() = default;
namespace {

// Gives at least one piece, even for empty text, so callers may use back() on the result. "a|"
// gives "a" and an empty piece. The pieces are views into `text`.
std::vector<std::string_view> split_bars(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t pos = 0;
    while (true) {
        const std::size_t bar = text.find('|', pos);
        if (bar == std::string_view::npos) {
            pieces.push_back(text.substr(pos));
            return pieces;
        }
        pieces.push_back(text.substr(pos, bar - pos));
        pos = bar + 1;
    }
}

std::string apply_replacement(const CompiledRename& compiled, std::string text) {
    return std::visit(Overloaded{
                          [&](const std::monostate&) { return std::move(text); },
                          [&](const RenameRegex& re) { return rename_replace_regex(re, text); },
                          [&](const std::vector<PlainReplacement>& pairs) {
                              // The pairs run one after another on the growing result, so a later
                              // pair also sees what an earlier one wrote: with a to b and b to c,
                              // "a" ends as "c".
                              for (const auto& p : pairs)
                                  text = rename_replace_plain(text, p.find, p.replacement, compiled.match_case);
                              return std::move(text);
                          },
                      },
                      compiled.replacement);
}

// Work between two looks at the clock.
constexpr std::size_t kSliceItems = 16;

}  // namespace

// The name mask is checked first, so its error is the one reported when both masks are wrong. The
// prefix added to each message tells the user which field to look at.
std::variant<CompiledRename, Message> rename_compile(const RenameSettings& settings) {
    CompiledRename compiled;
    auto name = rename_parse_mask(settings.name_mask);
    if (auto* error = std::get_if<Message>(&name)) return msg("Name mask: {}", std::move(*error));
    compiled.name_tokens = std::move(std::get<std::vector<MaskToken>>(name));
    auto extension = rename_parse_mask(settings.extension_mask);
    if (auto* error = std::get_if<Message>(&extension)) return msg("Extension mask: {}", std::move(*error));
    compiled.extension_tokens = std::move(std::get<std::vector<MaskToken>>(extension));
    compiled.match_case = settings.match_case;
    // With nothing to find the replacement keeps its default state, and the text for replacing is
    // ignored.
    if (settings.find.empty()) return compiled;
    if (settings.use_regex) {
        auto regex = rename_compile_regex(settings.find, settings.replace, settings.match_case);
        if (auto* error = std::get_if<std::string>(&regex))
            return msg("Regular expression: {}", Message::outside(std::move(*error)));
        compiled.replacement = std::move(std::get<RenameRegex>(regex));
        return compiled;
    }
    const auto finds = split_bars(settings.find);
    const auto replaces = split_bars(settings.replace);
    std::vector<PlainReplacement> pairs;
    for (std::size_t i = 0; i < finds.size(); ++i) {
        // An empty piece finds nothing but still uses up its index, which keeps the others
        // aligned: "a||b" with "x|y|z" pairs a with x and b with z.
        if (finds[i].empty()) continue;
        // When there are fewer replacements than finds, the last one serves the rest: "a|b|c" with
        // "x|y" turns both b and c into y. An empty replacement text is one empty piece, so every
        // find is deleted.
        const std::string_view with = i < replaces.size() ? replaces[i] : replaces.back();
        pairs.push_back(PlainReplacement{std::string(finds[i]), std::string(with)});
    }
    compiled.replacement = std::move(pairs);
    return compiled;
}

std::optional<NameProblem> rename_check_name(std::string_view name) {
    if (auto problem = check_file_name(name)) return problem;
    // The limit is in bytes, so a name with multi-byte characters reaches it with fewer
    // characters.
    if (name.size() > kHostNameByteLimit) return NameProblem::TooLong;
    return std::nullopt;
}

std::string_view rename_current_name(std::string_view path) {
    const auto name = path_file_name(path);
    return name ? *name : std::string_view{};
}

std::string rename_target_path(std::string_view path, std::string_view new_name) {
    const auto parent = path_parent(path);
    if (!parent) return std::string(new_name);
    return path_join(*parent, new_name);
}

// Runs the whole preview in one call. The latest possible deadline keeps step from stopping early,
// and the empty range 0 to 0 asks for no rows ahead of the others.
RenamePreview rename_preview(const std::vector<RenameItem>& items, const std::vector<bool>& marks,
                             const RenameSettings& settings, const RenameExists& exists) {
    RenamePreviewRun run(items, marks, settings, std::make_shared<RenameCurrentIndex>());
    RenamePreview preview = run.start();
    (void)run.step(items, exists, preview, 0, 0, RenamePreviewRun::Clock::time_point::max());
    return preview;
}

RenamePreviewRun::RenamePreviewRun(const std::vector<RenameItem>& items, std::vector<bool> marks,
                                   const RenameSettings& settings, std::shared_ptr<RenameCurrentIndex> index)
    : settings_(settings), marks_(std::move(marks)), index_(std::move(index)) {
    auto compiled_or_error = rename_compile(settings);
    if (auto* error = std::get_if<Message>(&compiled_or_error)) {
        error_ = std::move(*error);
        phase_ = Phase::Done;
        return;
    }
    compiled_ = std::move(std::get<CompiledRename>(compiled_or_error));
    counter_index_.resize(items.size());
    std::int64_t marked_before = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Counts the marked items before this one, so unmarked items use up no number: marks yes,
        // no, yes give 0, 1, 1. Items beyond the end of the marks count as marked, here and in
        // name_row.
        counter_index_[i] = marked_before;
        if (i >= marks_.size() || marks_[i]) ++marked_before;
    }
    named_.assign(items.size(), false);
}

// Gives the compile error or an empty list of rows. step fills the list on its first call.
RenamePreview RenamePreviewRun::start() const {
    if (error_) return *error_;
    return std::vector<RenameRow>{};
}

void RenamePreviewRun::name_row(const std::vector<RenameItem>& items, std::vector<RenameRow>& rows, std::size_t i) {
    named_[i] = true;
    const RenameItem& item = items[i];
    // Names stay raw bytes: an ill-formed byte of a name survives the rename
    // unchanged instead of turning into U+FFFD.
    const std::string_view current = rename_current_name(item.path);
    RenameRow& row = rows[i];
    // An unmarked item keeps the row that step prepared, with its current name and `changed`
    // false. It still takes part in the later phases as the holder of that name.
    if (i < marks_.size() && !marks_[i]) return;
    const auto [name_part, extension] = rename_split_name(current, item.is_folder);
    const std::string name =
        rename_expand(compiled_->name_tokens, item, name_part, extension, counter_index_[i], settings_);
    const std::string ext =
        rename_expand(compiled_->extension_tokens, item, name_part, extension, counter_index_[i], settings_);
    // An empty extension brings no dot with it, so the name does not end in one on its account.
    std::string new_name = ext.empty() ? name : name + "." + ext;
    // Replacement sees the joined name, so it can match the dot and the extension too. The case
    // mode comes last and also covers the text that was put in.
    new_name = rename_apply_case(settings_.case_mode, apply_replacement(*compiled_, std::move(new_name)));
    // A byte-wise comparison, so a rename that only alters the case counts as a change.
    row.changed = new_name != current;
    row.problem = rename_check_name(new_name);
    row.new_name = std::move(new_name);
}

bool RenamePreviewRun::step(const std::vector<RenameItem>& items, const RenameExists& exists, RenamePreview& preview,
                            std::size_t first, std::size_t last, Clock::time_point deadline) {
    // This must come before the rows are fetched: after a compile error the preview holds a
    // message, and std::get would throw.
    if (phase_ == Phase::Done) return true;
    auto& rows = std::get<std::vector<RenameRow>>(preview);
    if (rows.size() != items.size()) {
        rows.clear();
        rows.reserve(items.size());
        for (const auto& item : items) rows.push_back(RenameRow{std::string(rename_current_name(item.path)), false, {}});
    }
    std::size_t work = 0;
    // The clock is read only at every 16th piece of work, counted anew in each call. Even a
    // deadline already past therefore lets a call get some work done.
    const auto out_of_time = [&] { return ++work % kSliceItems == 0 && Clock::now() >= deadline; };

    if (phase_ == Phase::Names) {
        // The requested rows are named first and without looking at the clock. named_ keeps the
        // loop below from doing them again.
        for (std::size_t i = first; i < std::min(last, items.size()); ++i)
            if (!named_[i]) name_row(items, rows, i);
        for (; next_ < items.size(); ++next_) {
            if (!named_[next_]) name_row(items, rows, next_);
            if (out_of_time()) return false;
        }
        phase_ = Phase::Index;
    }
    if (phase_ == Phase::Index) {
        auto& index = *index_;
        index.lowered.resize(items.size());
        index.paths.reserve(items.size());
        // The position is kept in the shared index, not in the run, so another run given the same
        // index carries on from there. That is valid only for the same list of items.
        for (; index.built < items.size(); ++index.built) {
            index.lowered[index.built] = full_lower(items[index.built].path);
            index.paths.emplace(index.lowered[index.built], index.built);
            if (out_of_time()) return false;
        }
        phase_ = Phase::Targets;
        next_ = 0;
        targets_.resize(items.size());
        groups_.reserve(items.size());
    }
    if (phase_ == Phase::Targets) {
        for (; next_ < items.size(); ++next_) {
            // An unchanged item aims at its own path, which puts it in one group with any item
            // that wants to take that path.
            targets_[next_] = rows[next_].changed ? full_lower(rename_target_path(items[next_].path, rows[next_].new_name))
                                                  : index_->lowered[next_];
            groups_[targets_[next_]].push_back(next_);
            if (out_of_time()) {
                // The item is already in its group, so the position must move on before leaving.
                // Otherwise the next call would add it a second time and it would look like a
                // duplicate.
                ++next_;
                return false;
            }
        }
        phase_ = Phase::Verdicts;
        // Taken only now because groups_ is complete. Nothing is inserted after this point, so the
        // iterator stays usable between calls.
        verdict_at_ = groups_.cbegin();
    }
    // A name is taken when another item keeps it, when two items would get it,
    // or when something outside the list already has it.
    const auto& current = index_->paths;
    while (verdict_at_ != groups_.cend()) {
        const auto& [target, members] = *verdict_at_;
        if (members.size() >= 2) {
            bool all_changed = true;
            for (const std::size_t i : members) all_changed = all_changed && rows[i].changed;
            // If a and b both become c, each is a DuplicateTarget. If a becomes b while b stays as
            // it is, the name is AlreadyTaken. Only changed rows are marked, and a problem found
            // earlier is kept.
            const NameProblem verdict = all_changed ? NameProblem::DuplicateTarget : NameProblem::AlreadyTaken;
            for (const std::size_t i : members) {
                if (rows[i].changed && !rows[i].problem) rows[i].problem = verdict;
            }
        } else {
            const std::size_t r = members.front();
            RenameRow& row = rows[r];
            if (row.changed && !row.problem) {
                std::optional<std::size_t> other;
                if (auto it = current.find(target); it != current.end() && it->second != r) other = it->second;
                // For "a.txt" to "A.txt" a lookup may find the item itself, so `exists` is not
                // asked.
                const bool case_only = target == index_->lowered[r];
                // When a becomes b and b becomes c, b still exists now but is about to move away,
                // so finding it is no conflict.
                const bool freed_by_other = other && rows[*other].changed;
                if (!case_only && !freed_by_other && exists && exists(rename_target_path(items[r].path, row.new_name)))
                    row.problem = NameProblem::AlreadyTaken;
                if (other && !rows[*other].changed) row.problem = NameProblem::AlreadyTaken;
            }
        }
        ++verdict_at_;
        // There is no pause after the last group, so the call that finishes the work also reports
        // it.
        if (verdict_at_ != groups_.cend() && out_of_time()) return false;
    }
    phase_ = Phase::Done;
    return true;
}

}  // namespace varnwick
