#include "app/dialogs/name_validation.hpp"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/commands/file_commands.hpp"
#include "core/panel.hpp"
#include "domain/file_name_check.hpp"
#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "domain/overloaded.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

bool has_separator(std::string_view text) { return text.find_first_of("/\\") != std::string_view::npos; }

std::string name_cannot_contain_slash() {
    return std::string(tr("Name cannot contain a slash", "Имя не может содержать косую черту"));
}

// The rename, creation and existence checks of server folders belong to the
// remote layer, which this build does not reach from here.
NamePlan not_on_server() {
    return NameRefused{
        std::string(tr("This action is not available on a server", "На сервере это действие недоступно"))};
}

// The pieces of a text split at slashes and backslashes, empty ones skipped.
std::vector<std::string> path_pieces(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (i > start) out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::string lossy_lowercase_name(std::string_view name) { return full_lower(to_valid_utf8(name)); }

NamePlan plan_pack(const PackPurpose& pack, const std::string& text, const std::string& folder) {
    std::string archive = path_is_absolute(text) ? text : path_join(folder, text);
    const std::string ext = fmt::format(".{}", archive_format_extension(pack.format));
    const std::string lower = ascii_lower(text);
    if (lower.size() < ext.size() || lower.compare(lower.size() - ext.size(), ext.size(), ext) != 0) archive += ext;
    if (platform::name_exists(archive)) return NameRefused{already_exists_text(archive)};
    if (auto parent = path_parent(archive); parent && !platform::is_directory(std::string(*parent)))
        return NameRefused{std::string(tr("Destination folder does not exist", "Папка назначения не существует"))};
    return NameQueue{PackJob{pack.sources, archive, pack.format}};
}

NamePlan plan_rename(const RenamePurpose& rename, const std::string& text) {
    if (has_separator(text)) return NameRefused{name_cannot_contain_slash()};
    if (parse_remote_url(rename.path)) return not_on_server();
    const auto parent = path_parent(rename.path);
    const std::string target = parent ? path_join(*parent, text) : text;
    const auto old_name = path_file_name(rename.path);
    const bool case_change_only = old_name && full_lower(text) == lossy_lowercase_name(*old_name);
    if (platform::name_exists(target) && !case_change_only) return NameRefused{already_exists_text(text)};
    return NameRenameLocal{rename.path, target, text};
}

NamePlan plan_new_folder(const std::string& text, const std::string& folder) {
    if (parse_remote_url(folder)) return not_on_server();
    // Slashes and backslashes both separate the levels to create.
    const auto pieces = path_pieces(text);
    std::string target = path_is_absolute(text) ? std::string("/") : folder;
    for (const auto& piece : pieces) target = path_join(target, piece);
    if (platform::name_exists(target)) return NameRefused{already_exists_text(text)};
    return NameCreateFolders{target, pieces.empty() ? text : pieces.front()};
}

NamePlan plan_new_file(const std::string& text, const std::string& folder) {
    if (has_separator(text)) return NameRefused{name_cannot_contain_slash()};
    if (parse_remote_url(folder)) return not_on_server();
    return NameCreateFile{path_join(folder, text), text};
}

NamePlan plan_move_in_archive(const MoveInArchivePurpose& move, const std::string& text) {
    std::string destination = move.archive;
    for (const auto& piece : path_pieces(text)) {
        if (piece == "." || piece == ".." || check_file_name(piece))
            return NameRefused{std::string(tr("Invalid folder path within the archive", "Недопустимый путь в архиве"))};
        destination = path_join(destination, piece);
    }
    return NameQueue{MoveInArchiveJob{move.archive, move.members, destination}};
}

// Creates the file exclusively and closes it at once.
std::optional<std::string> create_empty_file(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wx");
    if (!f) return platform::error_from_errno(errno).text;
    if (std::fclose(f) != 0) return platform::error_from_errno(errno).text;
    return std::nullopt;
}

// After a direct action: every tab reloads and the cursor goes to the name
// (as the list shows it: stray bytes replaced).
void reload_and_focus(App& app, const std::string& name) {
    refresh_all_tabs(app);
    if (Panel* tab = command_scope(app).tab) panel_focus_name(*tab, to_valid_utf8(name));
}

}  // namespace

std::string already_exists_text(std::string_view name) {
    return trf("“{}” already exists", "«{}» уже существует", name);
}

NamePlan plan_name_answer(const InputPurpose& purpose, std::string_view raw, const std::string& folder) {
    const std::string text(trim_unicode_space(raw));
    if (text.empty()) return NameRefused{std::string(tr("Name cannot be empty", "Имя не может быть пустым"))};

    return std::visit(
        Overloaded{
            [&](const SelectByMaskPurpose& p) -> NamePlan {
                return NameSelectByMask{text, p.select};
            },
            [&](const PackPurpose& p) -> NamePlan { return plan_pack(p, text, folder); },
            [&](const RenamePurpose& p) -> NamePlan { return plan_rename(p, text); },
            [&](const RenameInArchivePurpose& p) -> NamePlan {
                if (check_file_name(text))
                    return NameRefused{std::string(tr("Invalid archive member name", "Недопустимое имя"))};
                auto current = path_file_name(p.entry);
                if (current && *current == text) return NameNothingToDo{};
                return NameQueue{RenameInArchiveJob{p.archive, p.entry, text}};
            },
            [&](const NewArchiveFolderPurpose& p) -> NamePlan {
                if (check_file_name(text))
                    return NameRefused{std::string(tr("Invalid folder name", "Недопустимое имя папки"))};
                return NameQueue{NewArchiveFolderJob{p.folder, text}};
            },
            [&](const NewArchiveFilePurpose& p) -> NamePlan {
                if (check_file_name(text))
                    return NameRefused{std::string(tr("Invalid file name", "Недопустимое имя файла"))};
                return NameQueue{NewArchiveFileJob{p.folder, text}};
            },
            [&](const MoveInArchivePurpose& p) -> NamePlan { return plan_move_in_archive(p, text); },
            [&](const NewFolderPurpose&) -> NamePlan { return plan_new_folder(text, folder); },
            [&](const NewFilePurpose&) -> NamePlan { return plan_new_file(text, folder); },
        },
        purpose);
}

std::optional<std::string> rename_without_replacing(const std::string& from, const std::string& to,
                                                    const std::string& typed) {
    if (from == to) return std::nullopt;
    Status moved = platform::rename_noreplace(from, to);
    if (moved.ok()) return std::nullopt;
    if (moved.error().kind != ErrorKind::AlreadyExists) return moved.error().text;

    // The new name may be the old item itself under another letter case.
    auto a = platform::file_identity(from, platform::Follow::No);
    auto b = platform::file_identity(to, platform::Follow::No);
    if (!a.ok() || !b.ok() || !(*a == *b)) return already_exists_text(typed);
    const auto parent = path_parent(from);
    const std::string temp = path_join(parent ? *parent : std::string_view("."),
                                       fmt::format(".{}.varnwick-{}.tmp", typed, platform::current_process_id()));
    if (Status s = platform::rename_noreplace(from, temp); !s.ok()) return s.error().text;
    if (Status s = platform::rename_noreplace(temp, to); !s.ok()) {
        (void)platform::rename_noreplace(temp, from);
        return s.error().kind == ErrorKind::AlreadyExists ? already_exists_text(typed) : s.error().text;
    }
    return std::nullopt;
}

std::optional<std::string> dialog_validate_name(App& app, const InputPurpose& purpose, const std::string& text) {
    const CommandScope scope = command_scope(app);
    NamePlan plan = plan_name_answer(purpose, text, scope.folder);
    return std::visit(Overloaded{
                          [](NameRefused& r) -> std::optional<std::string> { return std::move(r.text); },
                          [](NameNothingToDo&) -> std::optional<std::string> { return std::nullopt; },
                          [&](NameSelectByMask& s) -> std::optional<std::string> {
                              if (!scope.tab) return std::nullopt;
                              return panel_select_by_mask(*scope.tab, s.mask, s.select);
                          },
                          [&](NameQueue& q) -> std::optional<std::string> {
                              enqueue_job(app, std::move(q.job));
                              return std::nullopt;
                          },
                          [&](NameRenameLocal& r) -> std::optional<std::string> {
                              if (auto failed = rename_without_replacing(r.from, r.to, r.typed)) return failed;
                              if (r.from != r.to) app.undo = UndoRenamed{{{r.from, r.to}}};
                              reload_and_focus(app, r.typed);
                              return std::nullopt;
                          },
                          [&](NameCreateFolders& c) -> std::optional<std::string> {
                              if (Status s = platform::make_dirs(c.path); !s.ok()) return s.error().text;
                              reload_and_focus(app, c.focus);
                              return std::nullopt;
                          },
                          [&](NameCreateFile& c) -> std::optional<std::string> {
                              if (auto failed = create_empty_file(c.path)) return failed;
                              reload_and_focus(app, c.focus);
                              return std::nullopt;
                          },
                      },
                      plan);
}

}  // namespace varnwick
