/*
 * Turns the typed answer into an action in two steps: plan_name_answer chooses a NamePlan, and
 * carry_out or a worker performs it. Planning may look at the local disk but changes nothing
 * there. Local changes run at once, archive work is queued as a job, and server work goes to a
 * worker whose word name_work_poll collects. In the functions that return an optional text, no
 * value means success and a value is the refusal to show.
 */
#include "app/dialogs/name_validation.hpp"

#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

#include "app/answer_worker.hpp"
#include "app/app.hpp"
#include "app/app_jobs.hpp"
#include "app/app_panes.hpp"
#include "app/commands/file_commands.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "core/channel.hpp"
#include "core/panel.hpp"
#include "core/worker.hpp"
#include "domain/file_name_check.hpp"
#include "domain/overloaded.hpp"
#include "domain/path_text.hpp"
#include "domain/place.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/xfer/xfer_endpoint.hpp"
#include "infra/xfer/xfer_move.hpp"
#include "infra/xfer/xfer_single.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

// The backslash counts as well, although a POSIX file name could contain one.
bool has_separator(std::string_view text) { return text.find_first_of("/\\") != std::string_view::npos; }

std::string name_cannot_contain_slash() { return std::string(tr("Name cannot contain a slash")); }

// Servers, devices and SMB shares are reached through the transfer layer.
bool on_server(const std::string& location) { return xfer_is_remote_text(location); }

// `name` inside the folder `folder` of a server or share.
std::string server_join(const std::string& folder, const std::string& name) {
    // Shares join like ordinary paths. Other places go by the remote rules, with a plain slash as
    // the fallback when remote_join gives nothing.
    if (classify_place(folder).where == PlaceClass::SmbShare) return path_join(folder, name);
    if (auto joined = remote_join(folder, name)) return *joined;
    return folder + "/" + name;
}

// A path without a parent under either rule comes back unchanged, so plan_rename always has a
// folder to join the new name to.
std::string server_parent(const std::string& path) {
    if (auto parent = remote_parent(path)) return *parent;
    if (auto parent = path_parent(path)) return std::string(*parent);
    return path;
}

// The pieces of a text split at slashes and backslashes, empty ones skipped.
std::vector<std::string> path_pieces(std::string_view text) {
    // "a//b\c/" gives "a", "b", "c"; a text of separators alone gives an empty list, which the
    // callers must allow for.
    std::vector<std::string> out;
    std::size_t start = 0;
    // Runs one step past the end so that the last piece is closed like the others. The size test
    // comes first and keeps that step from reading a character.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '/' || text[i] == '\\') {
            if (i > start) out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

// A name on disk may hold bytes that are not valid UTF-8; they are replaced before the letters are
// lowered.
std::string lossy_lowercase_name(std::string_view name) { return full_lower(to_valid_utf8(name)); }

NamePlan plan_pack(const PackPurpose& pack, const std::string& text, const std::string& folder) {
    // An absolute answer stands on its own; any other is taken relative to the current folder.
    std::string archive = path_is_absolute(text) ? text : path_join(folder, text);
    const std::string ext = fmt::format(".{}", archive_format_extension(pack.format));
    const std::string lower = ascii_lower(text);
    // The comparison ignores ASCII case: for zip, "Photos.ZIP" stays as typed, while "photos"
    // becomes "photos.zip" and "a.7z" becomes "a.7z.zip". The length test guards the subtraction.
    // This has to come before the existence check, which must see the final name.
    if (lower.size() < ext.size() || lower.compare(lower.size() - ext.size(), ext.size(), ext) != 0) archive += ext;
    if (platform::name_exists(archive)) return NameRefused{already_exists_text(archive)};
    if (auto parent = path_parent(archive); parent && !platform::is_directory(std::string(*parent)))
        return NameRefused{std::string(tr("Destination folder does not exist"))};
    return NameQueue{PackJob{pack.sources, archive, pack.format}};
}

NamePlan plan_rename(const RenamePurpose& rename, const std::string& text) {
    if (has_separator(text)) return NameRefused{name_cannot_contain_slash()};
    // No existence check happens here for a server; name_on_server_run makes it on the worker, so
    // planning does not wait for the network.
    if (on_server(rename.path)) {
        return NameOnServer{NameOnServer::Action::Rename, rename.path, server_join(server_parent(rename.path), text),
                            text, text};
    }
    const auto parent = path_parent(rename.path);
    const std::string target = parent ? path_join(*parent, text) : text;
    const auto old_name = path_file_name(rename.path);
    // On a file system that ignores case, renaming "readme" to "README" finds the target already
    // there, as the item itself. Such a change passes here, and rename_without_replacing settles
    // whether the two names really are one file.
    const bool case_change_only = old_name && full_lower(text) == lossy_lowercase_name(*old_name);
    if (platform::name_exists(target) && !case_change_only) return NameRefused{already_exists_text(text)};
    return NameRenameLocal{rename.path, target, text};
}

NamePlan plan_new_folder(const std::string& text, const std::string& folder) {
    // Slashes and backslashes both separate the levels to create.
    const auto pieces = path_pieces(text);
    if (on_server(folder)) {
        std::string target = folder;
        for (const auto& piece : pieces) target = server_join(target, piece);
        // The cursor goes to the first level, the one that appears in the current folder: "a/b"
        // puts it on "a".
        return NameOnServer{NameOnServer::Action::NewFolder, target, {}, text, pieces.empty() ? text : pieces.front()};
    }
    std::string target = path_is_absolute(text) ? std::string("/") : folder;
    for (const auto& piece : pieces) target = path_join(target, piece);
    // Only the full path is tested, so an existing "a" does not stop "a/b" from being planned.
    if (platform::name_exists(target)) return NameRefused{already_exists_text(text)};
    return NameCreateFolders{target, pieces.empty() ? text : pieces.front()};
}

NamePlan plan_new_file(const std::string& text, const std::string& folder) {
    if (has_separator(text)) return NameRefused{name_cannot_contain_slash()};
    if (on_server(folder))
        return NameOnServer{NameOnServer::Action::NewFile, server_join(folder, text), {}, text, text};
    // A taken name is not looked for here; create_empty_file finds it when it creates the file.
    return NameCreateFile{path_join(folder, text), text};
}

NamePlan plan_move_in_archive(const MoveInArchivePurpose& move, const std::string& text) {
    // The destination is written as a path below the archive: "a/b" for "x.zip" gives "x.zip/a/b".
    // An answer of separators alone leaves the archive itself, its top level.
    std::string destination = move.archive;
    for (const auto& piece : path_pieces(text)) {
        // A value from check_file_name means the name is bad. The dot names are refused separately
        // so that a destination cannot climb out of the archive.
        if (piece == "." || piece == ".." || check_file_name(piece))
            return NameRefused{std::string(tr("Invalid folder path within the archive"))};
        destination = path_join(destination, piece);
    }
    return NameQueue{MoveInArchiveJob{move.archive, move.members, destination}};
}

// Creates the file exclusively and closes it at once.
std::optional<std::string> create_empty_file(const std::string& path) {
    // The "x" makes fopen fail on an existing file instead of emptying it, so the check and the
    // creation are a single step.
    std::FILE* f = std::fopen(path.c_str(), "wx");
    // errno is read straight after the failed call, before another call can overwrite it.
    if (!f) return word(platform::error_from_errno(errno).message);
    if (std::fclose(f) != 0) return word(platform::error_from_errno(errno).message);
    return std::nullopt;
}

// After a direct action: every tab reloads and the cursor goes to the name
// (as the list shows it: stray bytes replaced).
void reload_and_focus(App& app, const std::string& name) {
    refresh_all_tabs(app);
    // The tab is looked up now because name_work_poll gets here frames after the submission and
    // has no scope of its own. Without a tab only the reload happens.
    if (Panel* tab = command_scope(app).tab) panel_focus_name(*tab, to_valid_utf8(name));
}

}  // namespace

std::string already_exists_text(std::string_view name) { return trf("“{}” already exists", name); }

// `folder` matters only for packing, new folders and new files; the other purposes carry their own
// paths or need none.
NamePlan plan_name_answer(const InputPurpose& purpose, std::string_view raw, const std::string& folder) {
    // Trimming comes first, so each purpose sees the text without outer spaces, and an answer of
    // spaces alone is refused as empty.
    const std::string text(trim_unicode_space(raw));
    if (text.empty()) return NameRefused{std::string(tr("Name cannot be empty"))};

    return std::visit(
        Overloaded{
            [&](const SelectByMaskPurpose& p) -> NamePlan {
                return NameSelectByMask{text, p.select};
            },
            [&](const PackPurpose& p) -> NamePlan { return plan_pack(p, text, folder); },
            [&](const RenamePurpose& p) -> NamePlan { return plan_rename(p, text); },
            [&](const RenameInArchivePurpose& p) -> NamePlan {
        if (check_file_name(text)) return NameRefused{std::string(tr("Invalid archive member name"))};
        auto current = path_file_name(p.entry);
        // An unchanged name would queue an archive job for nothing. The comparison is exact, so a
        // change of letter case still goes ahead.
        if (current && *current == text) return NameNothingToDo{};
        return NameQueue{RenameInArchiveJob{p.archive, p.entry, text}};
            },
            [&](const NewArchiveFolderPurpose& p) -> NamePlan {
        if (check_file_name(text)) return NameRefused{std::string(tr("Invalid folder name"))};
        return NameQueue{NewArchiveFolderJob{p.folder, text}};
            },
            [&](const NewArchiveFilePurpose& p) -> NamePlan {
        if (check_file_name(text)) return NameRefused{std::string(tr("Invalid file name"))};
        return NameQueue{NewArchiveFileJob{p.folder, text}};
            },
            [&](const MoveInArchivePurpose& p) -> NamePlan { return plan_move_in_archive(p, text); },
            [&](const NewFolderPurpose&) -> NamePlan { return plan_new_folder(text, folder); },
            [&](const NewFilePurpose&) -> NamePlan { return plan_new_file(text, folder); },
        },
        purpose);
}

// `typed` serves the messages and the temporary name; the paths decide what is moved. An unchanged
// path succeeds without touching the disk.
std::optional<std::string> rename_without_replacing(const std::string& from, const std::string& to,
                                                    const std::string& typed) {
    if (from == to) return std::nullopt;
    Status moved = platform::rename_noreplace(from, to);
    if (moved.ok()) return std::nullopt;
    // Only a taken target deserves the second look below; other errors are final.
    if (moved.error().kind != ErrorKind::AlreadyExists) return word(moved.error().message);

    // The new name may be the old item itself under another letter case.
    auto a = platform::file_identity(from, platform::Follow::No);
    // Links are not followed, so a symbolic link and the file it points to do not pass for the
    // same item.
    auto b = platform::file_identity(to, platform::Follow::No);
    if (!a.ok() || !b.ok() || !(*a == *b)) return already_exists_text(typed);
    const auto parent = path_parent(from);
    // A change of case goes through a temporary name, such as ".README.varnwick-123.tmp". It lies
    // in the same folder, so both steps stay within one directory, and the process id keeps two
    // running instances apart.
    const std::string temp = path_join(parent ? *parent : std::string_view("."),
                                       fmt::format(".{}.varnwick-{}.tmp", typed, platform::current_process_id()));
    if (Status s = platform::rename_noreplace(from, temp); !s.ok()) return word(s.error().message);
    // If `to` is still taken after the item has moved aside, for instance as another hard link to
    // the same file, the item is moved back to its old name and the refusal is returned.
    if (Status s = platform::rename_noreplace(temp, to); !s.ok()) {
        (void)platform::rename_noreplace(temp, from);
        return s.error().kind == ErrorKind::AlreadyExists ? already_exists_text(typed) : word(s.error().message);
    }
    return std::nullopt;
}

// Runs on the worker, so it works from the action alone and does not touch App.
std::optional<std::string> name_on_server_run(const NameOnServer& action) {
    using Action = NameOnServer::Action;
    // `path` is the old name for a rename but the new one for a folder, hence the choice of what
    // to look up. A new file is not looked up first; the answer is whatever xfer_create_file
    // reports.
    if (action.action != Action::NewFile &&
        xfer_path_exists(action.action == Action::Rename ? action.target : action.path))
        return already_exists_text(action.typed);
    Status done;
    switch (action.action) {
        case Action::Rename:
            done = xfer_rename(action.path, action.target);
            break;
        case Action::NewFolder:
            done = xfer_create_folder(action.path);
            break;
        case Action::NewFile:
            done = xfer_create_file(action.path);
            break;
    }
    if (!done) return word(done.error().message);
    return std::nullopt;
}

// The dialog's side of a running server action: the channel for the worker's word, and the name
// the cursor goes to on success. The header only declares the type, which is enough for the
// dialog's shared pointer.
struct NameWork {
    Receiver<std::optional<std::string>> answer;
    std::string focus;
};

namespace {

// The worker ended without its word (it never does but by a fault).
std::string no_answer_text() { return word(internal_error_text("no answer from the worker")); }

NameAnswer start_on_server(App& app, NameOnServer action) {
    // Copied before the action moves into the worker's function; afterwards `action` is empty of
    // its names.
    std::string focus = action.focus;
    auto answer = start_answer_worker(
        "name-on-server", [action = std::move(action)] { return name_on_server_run(action); }, app.repaint);
    // A worker that cannot start is an ordinary refusal, shown at once.
    if (!answer) return NameAnswer{word(answer.error().message), nullptr};
    return NameAnswer{std::nullopt, std::make_shared<NameWork>(NameWork{std::move(answer).value(), std::move(focus)})};
}

// Takes the plan by reference and moves parts out of it, so the plan is spent afterwards. The
// server case does nothing because dialog_validate_name diverts those plans earlier; it is there
// to keep the visitor complete.
std::optional<std::string> carry_out(App& app, const CommandScope& scope, NamePlan& plan) {
    return std::visit(Overloaded{
                          [](NameRefused& r) -> std::optional<std::string> { return std::move(r.text); },
                          [](NameNothingToDo&) -> std::optional<std::string> { return std::nullopt; },
                          [&](NameSelectByMask& s) -> std::optional<std::string> {
                              if (!scope.tab) return std::nullopt;
                              if (auto refused = panel_select_by_mask(*scope.tab, s.mask, s.select))
                                  return word(*refused);
                              return std::nullopt;
                          },
                          [&](NameQueue& q) -> std::optional<std::string> {
                              // Success here means only that the job was handed to the queue, not
                              // that it has finished.
                              enqueue_job(app, std::move(q.job));
                              return std::nullopt;
                          },
                          [&](NameRenameLocal& r) -> std::optional<std::string> {
                              if (auto failed = rename_without_replacing(r.from, r.to, r.typed)) return failed;
                              // Recorded only after the rename succeeded, and only for a real
                              // change; otherwise confirming an unchanged name would overwrite the
                              // previous undo step.
                              if (r.from != r.to) app.undo = UndoRenamed{{{r.from, r.to}}};
                              reload_and_focus(app, r.typed);
                              return std::nullopt;
                          },
                          [&](NameCreateFolders& c) -> std::optional<std::string> {
                              if (Status s = platform::make_dirs(c.path); !s.ok()) return word(s.error().message);
                              reload_and_focus(app, c.focus);
                              return std::nullopt;
                          },
                          [&](NameCreateFile& c) -> std::optional<std::string> {
                              if (auto failed = create_empty_file(c.path)) return failed;
                              reload_and_focus(app, c.focus);
                              return std::nullopt;
                          },
                          [](NameOnServer&) -> std::optional<std::string> { return std::nullopt; },
                      },
                      plan);
}

}  // namespace

// One scope serves both planning and carrying out, so they agree on the folder and the tab. The
// result holds a refusal, or a work handle, or neither when everything is settled.
NameAnswer dialog_validate_name(App& app, const InputPurpose& purpose, const std::string& text) {
    const CommandScope scope = command_scope(app);
    NamePlan plan = plan_name_answer(purpose, text, scope.folder);
    if (auto* server = std::get_if<NameOnServer>(&plan)) return start_on_server(app, std::move(*server));
    return NameAnswer{carry_out(app, scope, plan), nullptr};
}

// Does not block; it is called each frame until it stops returning Working. The answer is taken
// out of the channel, so the caller must drop the work after Done or Refused. `refusal` is set
// only for Refused.
NameWorkState name_work_poll(App& app, NameWork& work, std::string& refusal) {
    std::optional<std::string> answer;
    switch (work.answer.try_recv(answer)) {
        case RecvStatus::Empty:
            return NameWorkState::Working;
        case RecvStatus::Disconnected:
            // The worker has gone without an answer; reporting this as a refusal keeps the dialog
            // from waiting forever.
            refusal = no_answer_text();
            return NameWorkState::Refused;
        case RecvStatus::Value:
            break;
    }
    // The received value is itself optional: a message that arrived with no text in it means
    // success.
    if (answer) {
        refusal = std::move(*answer);
        return NameWorkState::Refused;
    }
    // The panels are reloaded here, on the polling side, and not by the worker, which has no
    // access to them.
    reload_and_focus(app, work.focus);
    return NameWorkState::Done;
}

}  // namespace varnwick
