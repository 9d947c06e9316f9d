#include "domain/rename_preview.hpp"

#include "domain/language_format.hpp"
#include "domain/overloaded.hpp"
#include "domain/path_text.hpp"
#include "domain/rename_case.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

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
                              for (const auto& p : pairs)
                                  text = rename_replace_plain(text, p.find, p.replacement, compiled.match_case);
                              return std::move(text);
                          },
                      },
                      compiled.replacement);
}

void apply_conflicts(const std::vector<RenameItem>& items, std::vector<RenameRow>& rows, const RenameExists& exists) {
    std::unordered_map<std::string, std::size_t> current;
    rename_path_index(items, current);
    std::vector<std::string> targets(items.size());
    std::unordered_map<std::string, std::vector<std::size_t>> groups;
    groups.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        targets[i] = full_lower(rows[i].changed ? rename_target_path(items[i].path, rows[i].new_name) : items[i].path);
        groups[targets[i]].push_back(i);
    }
    for (const auto& [target, members] : groups) {
        if (members.size() >= 2) {
            bool all_changed = true;
            for (const std::size_t i : members) all_changed = all_changed && rows[i].changed;
            const NameProblem verdict = all_changed ? NameProblem::DuplicateTarget : NameProblem::AlreadyTaken;
            for (const std::size_t i : members) {
                if (rows[i].changed && !rows[i].problem) rows[i].problem = verdict;
            }
            continue;
        }
        const std::size_t r = members.front();
        RenameRow& row = rows[r];
        if (!row.changed || row.problem) continue;
        std::optional<std::size_t> other;
        if (auto it = current.find(target); it != current.end() && it->second != r) other = it->second;
        const bool case_only = target == full_lower(items[r].path);
        const bool freed_by_other = other && rows[*other].changed;
        if (!case_only && !freed_by_other && exists && exists(rename_target_path(items[r].path, row.new_name)))
            row.problem = NameProblem::AlreadyTaken;
        if (other && !rows[*other].changed) row.problem = NameProblem::AlreadyTaken;
    }
}

}  // namespace

std::variant<CompiledRename, std::string> rename_compile(const RenameSettings& settings) {
    CompiledRename compiled;
    auto name = rename_parse_mask(settings.name_mask);
    if (auto* error = std::get_if<std::string>(&name)) return trf("Name mask: {}", "Маска имени: {}", *error);
    compiled.name_tokens = std::move(std::get<std::vector<MaskToken>>(name));
    auto extension = rename_parse_mask(settings.extension_mask);
    if (auto* error = std::get_if<std::string>(&extension))
        return trf("Extension mask: {}", "Маска расширения: {}", *error);
    compiled.extension_tokens = std::move(std::get<std::vector<MaskToken>>(extension));
    compiled.match_case = settings.match_case;
    if (settings.find.empty()) return compiled;
    if (settings.use_regex) {
        auto regex = rename_compile_regex(settings.find, settings.replace, settings.match_case);
        if (auto* error = std::get_if<std::string>(&regex))
            return trf("Regular expression: {}", "Регулярное выражение: {}", *error);
        compiled.replacement = std::move(std::get<RenameRegex>(regex));
        return compiled;
    }
    const auto finds = split_bars(settings.find);
    const auto replaces = split_bars(settings.replace);
    std::vector<PlainReplacement> pairs;
    for (std::size_t i = 0; i < finds.size(); ++i) {
        if (finds[i].empty()) continue;
        const std::string_view with = i < replaces.size() ? replaces[i] : replaces.back();
        pairs.push_back(PlainReplacement{std::string(finds[i]), std::string(with)});
    }
    compiled.replacement = std::move(pairs);
    return compiled;
}

std::optional<NameProblem> rename_check_name(std::string_view name) {
    if (auto problem = check_file_name(name)) return problem;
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

void rename_path_index(const std::vector<RenameItem>& items, std::unordered_map<std::string, std::size_t>& index) {
    index.clear();
    index.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) index.emplace(full_lower(items[i].path), i);
}

RenamePreview rename_preview(const std::vector<RenameItem>& items, const std::vector<bool>& marks,
                             const RenameSettings& settings, const RenameExists& exists) {
    auto compiled_or_error = rename_compile(settings);
    if (auto* error = std::get_if<std::string>(&compiled_or_error)) return std::move(*error);
    const CompiledRename& compiled = std::get<CompiledRename>(compiled_or_error);
    std::vector<RenameRow> rows;
    rows.reserve(items.size());
    std::int64_t counter_index = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const RenameItem& item = items[i];
        // Names stay raw bytes: an ill-formed byte of a name survives the
        // rename unchanged instead of turning into U+FFFD.
        const std::string_view current = rename_current_name(item.path);
        const bool marked = i >= marks.size() || marks[i];
        if (!marked) {
            rows.push_back(RenameRow{std::string(current), false, std::nullopt});
            continue;
        }
        const auto [name_part, extension] = rename_split_name(current, item.is_folder);
        const std::string name =
            rename_expand(compiled.name_tokens, item, name_part, extension, counter_index, settings);
        const std::string ext =
            rename_expand(compiled.extension_tokens, item, name_part, extension, counter_index, settings);
        ++counter_index;
        std::string new_name = ext.empty() ? name : name + "." + ext;
        new_name = rename_apply_case(settings.case_mode, apply_replacement(compiled, std::move(new_name)));
        RenameRow row;
        row.changed = new_name != current;
        row.problem = rename_check_name(new_name);
        row.new_name = std::move(new_name);
        rows.push_back(std::move(row));
    }
    apply_conflicts(items, rows, exists);
    return rows;
}

}  // namespace varnwick
