/*
 * Moves duplicate media files into an archive folder or to the Trash, keeping one chosen copy per
 * group, and puts the latest archive move back. Each action first turns the root into a context;
 * the two that remove copies then turn the selection into journal entries and prove keeper and
 * copy by digest right before a file leaves. A move writes its journal before the first rename,
 * and undo works from that journal, so the order of those steps must stay. Recycling writes no
 * journal and is not covered by undo. Nothing is kept in memory between calls: the state is the
 * folders on disk, and move and undo take the journal lock.
 */
#include "infra/duplicates/duplicate_batches.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <variant>

#include "domain/media_path.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/content_hash.hpp"
#include "infra/duplicates/local_media_path.hpp"
#include "platform/fd_io.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"
#include "platform/trash.hpp"

namespace varnwick {
namespace {

Error invalid_data(Message text) { return Error(ErrorKind::InvalidData, std::move(text)); }

BatchSkip skip_of(const std::string& path, const Error& e) { return BatchSkip{path, e.message, std::nullopt}; }

// A copy that stayed, and why: its own failure, or its keeper's.
struct CopyFailure {
    Error error;
    bool keeper = false;
};
BatchSkip skip_of(const JournalEntry& e, const CopyFailure& f) {
    // The keeper's path goes along only when the keeper failed, so the line can name the file that
    // is really the cause.
    return BatchSkip{e.source, f.error.message, f.keeper ? std::optional<std::string>(e.keeper) : std::nullopt};
}

Result<std::string> parent_or_error(const std::string& path) {
    const auto parent = path_parent(path);
    const auto name = path_file_name(path);
    if (!parent || !name) return invalid_data(msg("Expected a file inside a directory"));
    return std::string(*parent);
}

std::string name_of(const std::string& path) { return std::string(path_file_name(path).value_or("")); }

// What the file looked like when its contents were proven; the move checks
// that its name still leads to exactly this.
bool same_state(const platform::FileMetadata& a, const platform::FileMetadata& b) {
    // The change time is compared as well, because a program can set the modification time back
    // after writing but not the change time.
    return a.dev == b.dev && a.ino == b.ino && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}

// A copy opened as itself in its held folder whose contents were proven to
// have the group's digest.
struct CheckedCopy {
    platform::Fd fd;
    platform::FileMetadata meta;
};

Result<CheckedCopy> check_content_unchanged(int folder_fd, const std::string& path, const std::string& hash) {
    if (auto s = check_local_media_path(path); !s) return std::move(s).take_error();
    const std::string name = name_of(path);
    // Opening relative to the held folder keeps the check on that folder even if its path is
    // renamed meanwhile. O_NOFOLLOW makes a link fail with ELOOP, and O_NONBLOCK keeps a FIFO
    // under this name from blocking the open before the test for a regular file can refuse it.
    const int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP) return invalid_data(msg("Expected an ordinary nonempty file"));
        return platform::error_from_errno(errno);
    }
    CheckedCopy copy{platform::Fd(fd), {}};
    auto before = platform::stat_fd(fd);
    if (!before) return before.error();
    if (!before->is_regular() || before->size == 0) return invalid_data(msg("Expected an ordinary nonempty file"));
    // Nobody else holds this flag, so a digest once begun runs to the end of the file.
    const CancelFlag never;
    auto digest = sha256_hex_of_reader(
        [&](std::span<std::byte> buffer) {
            return platform::read_some(
                fd, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer.data()), buffer.size()));
        },
        never);
    if (!digest) return digest.error();
    auto after = platform::stat_fd(fd);
    if (!after) return after.error();
    // A writer busy while we read makes the digest worthless.
    if (!same_state(*before, *after) || digest->size() != hash.size() || !ascii_equal_ignore_case(*digest, hash))
        return invalid_data(msg("File contents changed since the scan"));
    // This state is what the later steps compare the name against, so it must be the one taken
    // from the open file and not from another look at the path.
    copy.meta = *after;
    return copy;
}

Error file_replaced() { return Error(ErrorKind::Other, msg("File was replaced")); }

// Renames the checked file from its held folder into another held folder,
// never over an existing name, and proves afterwards that the file that
// moved is the one that was checked (a swap between the last check and the
// rename is moved back).
Status move_checked_copy(const CheckedCopy& copy, int from_fd, const std::string& from_name, int to_fd,
                         const std::string& to_name) {
    // Looks at the name once more without following links: between hashing and this point the name
    // may have been given to another file, or the file written to.
    auto now = platform::stat_at(from_fd, from_name.c_str(), platform::Follow::No);
    if (!now) return now.error();
    if (!same_state(*now, copy.meta)) return invalid_data(msg("File contents changed since the scan"));
    // The kernel refuses a taken target in the same step as the rename, so a name that was free
    // when it was chosen but is taken now gives an error, not an overwrite. A target on another
    // file system fails too, and the copy stays where it is.
    if (::renameat2(from_fd, from_name.c_str(), to_fd, to_name.c_str(), RENAME_NOREPLACE) != 0)
        return platform::error_from_errno(errno);
    auto moved = platform::stat_at(to_fd, to_name.c_str(), platform::Follow::No);
    // Only device and inode are compared here, since the rename itself may update the change time
    // and same_state would then reject the right file.
    if (moved && moved->dev == copy.meta.dev && moved->ino == copy.meta.ino) return {};
    ::renameat2(to_fd, to_name.c_str(), from_fd, from_name.c_str(), RENAME_NOREPLACE);
    return file_replaced();
}

// The checks every copy and keeper pass before anything is opened.
Status check_item_and_parent(const ActionContext& context, const std::string& path, const std::string& archive) {
    // Passing here also shows that the path has a parent and a name, which hold_and_check relies
    // on when it dereferences parent_or_error without a test.
    if (auto s = check_move_item(context, path, archive); !s) return s;
    auto parent = parent_or_error(path);
    if (!parent) return parent.error();
    return check_outside_archives(*parent);
}

// Keeper and copy, each in its held folder, contents proven.
struct HeldPair {
    // The folder descriptors used for the rename belong to these holds, so the pair has to outlive
    // the move.
    FolderChainHold keeper_folder;
    FolderChainHold source_folder;
    CheckedCopy keeper;
    CheckedCopy source;
};

// The keeper's checks come first and fail as the keeper's: the copy stays
// because of them, and the line says so rather than blaming the copy.
std::variant<HeldPair, CopyFailure> hold_and_check(const ActionContext& context, const JournalEntry& e) {
    const auto keeper_failed = [](Error error) { return CopyFailure{std::move(error), true}; };
    const auto copy_failed = [](Error error) { return CopyFailure{std::move(error), false}; };
    if (auto s = check_item_and_parent(context, e.keeper, context.archive_name); !s)
        return keeper_failed(std::move(s).take_error());
    if (auto s = check_item_and_parent(context, e.source, context.archive_name); !s)
        return copy_failed(std::move(s).take_error());
    // Both paths have passed their checks before any folder is held, and both folders are held
    // before any content is read.
    auto keeper_folder = hold_folder_chain(*parent_or_error(e.keeper), false);
    if (!keeper_folder) return keeper_failed(keeper_folder.error());
    auto source_folder = hold_folder_chain(*parent_or_error(e.source), false);
    if (!source_folder) return copy_failed(source_folder.error());
    // Hashing reads whole files, so it comes last. The keeper is hashed again for each of its
    // copies: a group with three copies to remove reads it three times, so that no copy leaves on
    // the strength of an older look at the keeper.
    auto keeper = check_content_unchanged(keeper_folder->fd(), e.keeper, e.hash);
    if (!keeper) return keeper_failed(keeper.error());
    auto source = check_content_unchanged(source_folder->fd(), e.source, e.hash);
    if (!source) return copy_failed(source.error());
    return HeldPair{std::move(*keeper_folder), std::move(*source_folder), std::move(*keeper), std::move(*source)};
}

std::optional<CopyFailure> move_one(const ActionContext& context, const JournalEntry& e,
                                    const FolderChainHold& archive) {
    auto held = hold_and_check(context, e);
    if (auto* failed = std::get_if<CopyFailure>(&held)) return std::move(*failed);
    HeldPair& pair = std::get<HeldPair>(held);
    // A bad destination counts as the copy's own failure, as CopyFailure does not blame the keeper
    // unless told to.
    if (auto s = check_local_media_path(e.destination); !s) return CopyFailure{std::move(s).take_error()};
    if (auto s = move_checked_copy(pair.source, pair.source_folder.fd(), name_of(e.source), archive.fd(),
                                   name_of(e.destination));
        !s)
        return CopyFailure{std::move(s).take_error()};
    return std::nullopt;
}

// Uses the same proof as move_one, but the Trash call takes a path and not the held folder. The
// name is therefore compared with the checked file right before the call, and the file found in
// the Trash right after it.
std::optional<CopyFailure> recycle_one(const ActionContext& context, const JournalEntry& e) {
    auto held = hold_and_check(context, e);
    if (auto* failed = std::get_if<CopyFailure>(&held)) return std::move(*failed);
    HeldPair& pair = std::get<HeldPair>(held);
    // Failures from here on are worded as Trash failures; those of hold_and_check are passed on
    // unchanged.
    const auto wrap = [](const Error& inner) {
        return CopyFailure{Error(ErrorKind::Other, msg("Could not move to the Trash: {}", inner.message))};
    };
    auto now = platform::stat_at(pair.source_folder.fd(), name_of(e.source).c_str(), platform::Follow::No);
    if (!now) return wrap(now.error());
    if (!same_state(*now, pair.source.meta)) return wrap(file_replaced());
    auto trashed = platform::trash_move(e.source);
    if (!trashed) return wrap(trashed.error());
    // The move counts as done only when the item in the Trash has the checked file's device and
    // inode. If it cannot be looked at, it is treated like a different file.
    auto in_trash = platform::stat_path(trashed->files_path, platform::Follow::No);
    if (in_trash && in_trash->dev == pair.source.meta.dev && in_trash->ino == pair.source.meta.ino)
        return std::nullopt;
    // Another file took the name between the check and the move: it goes back.
    (void)platform::trash_restore(e.source);
    return wrap(file_replaced());
}

// "name (2).ext" for the n-th try of a taken name.
std::string numbered_name(const std::string& name, std::uint64_t n) {
    // The number goes before the last extension: "a.tar.gz" becomes "a.tar (2).gz". A name without
    // a dot, or with its only dot in front, gets it at the end, as in ".jpg (2)". In ".." the last
    // dot is at 1, so it needs its own test.
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return fmt::format("{} ({})", name, n);
    return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

// Names of the archive folder that journaled moves already own. A journal
// that cannot be read cannot be undone either: its names are free to use,
// and its damage is told.
Result<std::set<std::string>> taken_archive_names(const ActionContext& context, BatchReport& report) {
    // Names count even when their file is no longer in the archive. If a new move reused such a
    // name, the old entry would lead undo to the new file.
    std::set<std::string> taken;
    auto batches = list_plain_subfolders(context.journal_folder);
    if (!batches) return batches.error();
    for (const std::string& batch : *batches) {
        auto entries = journal_read_moves(batch);
        if (!entries) {
            report.damaged.push_back(journal_moves_damage(batch, entries.error()));
            continue;
        }
        for (const JournalEntry& e : *entries) {
            const auto parent = path_parent(e.destination);
            // Other archive folders have names of their own, so only destinations directly in the
            // current one are collected.
            if (parent && paths_equal(*parent, context.archive_folder))
                taken.insert(full_lower(to_valid_utf8(name_of(e.destination))));
        }
    }
    return taken;
}

// Gives each entry a path that is free both on disk and in the journals. With an empty archive,
// "x/IMG.jpg" and "y/img.jpg" get "IMG.jpg" and "img (2).jpg", because names are compared in lower
// case and the second would otherwise collide where case does not count.
Status choose_destinations(const ActionContext& context, std::vector<JournalEntry>& entries,
                           std::set<std::string>& taken) {
    for (JournalEntry& e : entries) {
        const std::string name = name_of(e.source);
        if (name.empty()) return Error(ErrorKind::InvalidInput, msg("Expected a file inside a directory"));
        for (std::uint64_t n = 1;; ++n) {
            const std::string candidate = n == 1 ? name : numbered_name(name, n);
            const std::string path = path_join(context.archive_folder, candidate);
            auto meta = platform::stat_path(path, platform::Follow::No);
            // Any failure other than "not found" leaves open whether the name is free, so the
            // whole choice ends before a journal is written.
            if (!meta && meta.error().kind != ErrorKind::NotFound) return meta.error();
            if (meta) continue;
            // The insert both asks and reserves: a name given to one entry is taken for the
            // following ones, although no file is there yet.
            if (!taken.insert(full_lower(to_valid_utf8(candidate))).second) continue;
            e.destination = path;
            break;
        }
    }
    return {};
}

// The time a batch folder's name starts with ("%Y%m%d-%H%M%S-%9f-", UTC), as
// seconds and nanoseconds; none for a name of another form.
std::optional<platform::TimeSpec> time_in_batch_name(std::string_view name) {
    // Eight date digits, six time digits and nine nanosecond digits with a dash after each make 26
    // characters, with the dashes at 8, 15 and 25. The length test comes first so that those
    // positions can be read.
    if (name.size() < 26 || name[8] != '-' || name[15] != '-' || name[25] != '-') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t n) -> std::optional<std::int64_t> {
        std::int64_t v = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (name[i] < '0' || name[i] > '9') return std::nullopt;
            v = v * 10 + (name[i] - '0');
        }
        return v;
    };
    const auto year = number(0, 4), month = number(4, 2), day = number(6, 2);
    const auto hour = number(9, 2), minute = number(11, 2), second = number(13, 2), nanos = number(16, 9);
    if (!year || !month || !day || !hour || !minute || !second || !nanos || *month < 1 || *month > 12 || *day < 1 ||
        *day > 31)
        return std::nullopt;
    // Days from the civil date (proleptic Gregorian), then seconds.
    const std::int64_t y = *year - (*month <= 2 ? 1 : 0);
    // Years are counted from March, which puts the leap day at the end; January and February
    // belong to the year before. For 1 March 1970 the era is 4, the year in it 370 and the day 0:
    // 584388 + 135050 + 92 - 3 + 0 - 719468 = 59 days after 1 January 1970.
    const std::int64_t era = y / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (*month + (*month > 2 ? -3 : 9)) + 2) / 5 + *day - 1;
    const std::int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    return platform::TimeSpec{days * 86400 + *hour * 3600 + *minute * 60 + *second, static_cast<std::uint32_t>(*nanos)};
}

// A batch folder to undo: from the journal folder, or from the older layout
// ("Sorrelby Duplicates/<batch>", its copies under "<batch>/files").
struct UndoCandidate {
    std::string path;
    bool older = false;
    std::optional<platform::TimeSpec> created;
    platform::TimeSpec fallback_time;  // the name's time, else the folder's modification time
};

Status add_undo_candidates(const std::string& folder, bool older, std::vector<UndoCandidate>& out) {
    auto folders = list_plain_subfolders(folder);
    if (!folders) return folders.error();
    for (const std::string& f : *folders) {
        auto meta = platform::stat_path(f, platform::Follow::Yes);
        // Without the times of every folder the newest batch cannot be told, so one unreadable
        // folder ends the undo.
        if (!meta) return meta.error();
        out.push_back(UndoCandidate{f, older, meta->created, time_in_batch_name(name_of(f)).value_or(meta->modified)});
    }
    return {};
}

// Newest first by creation time; where the file system keeps none, by the
// time in the batch folder's name (a rewritten moves.json changes the
// folder's modification time, the name stays). Equal times by path.
void sort_undo_candidates(std::vector<UndoCandidate>& candidates) {
    // Creation times are used for all candidates or for none. Choosing per pair would mix two
    // kinds of time, and the comparison could then contradict itself, which std::sort does not
    // allow.
    const bool all_created =
        std::all_of(candidates.begin(), candidates.end(), [](const UndoCandidate& c) { return c.created.has_value(); });
    std::sort(candidates.begin(), candidates.end(), [all_created](const UndoCandidate& a, const UndoCandidate& b) {
        const platform::TimeSpec ta = all_created ? *a.created : a.fallback_time;
        const platform::TimeSpec tb = all_created ? *b.created : b.fallback_time;
        if (ta != tb) return ta > tb;
        return a.path > b.path;
    });
}

// Puts one file back. Success with `dropped` unset means the file moved; success with it set means
// there was nothing to move, and the entry can leave the journal uncounted. On failure the caller
// keeps the entry.
Status undo_one(const ActionContext& context, const std::vector<std::string>& recorded, const UndoCandidate& batch,
                const JournalEntry& e, bool& dropped) {
    std::string x(kBuiltInArchiveFolderName);
    if (!batch.older) {
        // An entry that names no archive belongs to the built-in one, which the caller has added
        // to `recorded`. Other names must be recorded ones, so a journal alone cannot point undo
        // at an arbitrary folder.
        const std::string wanted = e.archive_folder.value_or(std::string(kBuiltInArchiveFolderName));
        const auto found = std::find_if(recorded.begin(), recorded.end(),
                                        [&](const std::string& r) { return names_equal_ignore_case(r, wanted); });
        if (found == recorded.end()) return invalid_data(msg("Unrecognized archive in move journal"));
        // The recorded spelling builds the path, since the entry's may differ in case and would
        // miss the folder on a case-sensitive file system.
        x = *found;
    }
    const std::string archive = path_join(context.absolute_root, x);
    if (auto s = journal_check_inside(e.destination, archive); !s) return s;
    // A destination that is not there has nothing to put back: asked first,
    // so that entries of a journal that never moved cost one question each.
    auto there = platform::stat_path(e.destination, platform::Follow::No);
    if (!there) {
        if (there.error().kind != ErrorKind::NotFound) return there.error();
        dropped = true;  // never moved, or gone from the archive
        return {};
    }
    // The check above looked at the path as written. A link on the way could still lead elsewhere,
    // so the resolved paths are compared as well.
    auto resolved = resolve_path(e.destination);
    if (!resolved) return resolved.error();
    const Error outside = invalid_data(msg("Journal destination is outside its archive"));
    if (batch.older) {
        // The older layout kept each batch's copies below its own "files".
        auto files = resolve_path(path_join(batch.path, "files"));
        if (!files) return files.error();
        // A file at any depth below "files" is accepted here, but not the folder itself.
        if (!path_starts_with(*resolved, *files) || paths_equal(*resolved, *files)) return outside;
    } else {
        auto resolved_archive = resolve_path(archive);
        if (!resolved_archive) return resolved_archive.error();
        // In the current layout copies lie directly in the archive, so the parent must be the
        // archive itself and not merely a folder below it.
        const auto resolved_parent = path_parent(*resolved);
        if (!resolved_parent || !paths_equal(*resolved_parent, *resolved_archive)) return outside;
    }
    // The original place is checked against the archive this entry was moved to, which may differ
    // from the one in the context.
    if (auto s = check_move_item(context, e.source, x); !s) return s;
    // A file that has since taken the original name is left alone and the copy stays in the
    // archive. The rename refuses a taken name too, for one that appears after this question.
    auto at_source = platform::stat_path(e.source, platform::Follow::No);
    if (at_source) return Error(ErrorKind::AlreadyExists, msg("entity already exists"));
    if (at_source.error().kind != ErrorKind::NotFound) return at_source.error();
    auto from = hold_folder_chain(*parent_or_error(e.destination), false);
    if (!from) return from.error();
    auto to = hold_folder_chain(*parent_or_error(e.source), true);
    if (!to) return to.error();
    // The archived file must still have the journal's digest; one edited after the move is
    // reported and stays in the archive.
    auto copy = check_content_unchanged(from->fd(), e.destination, e.hash);
    if (!copy) return copy.error();
    return move_checked_copy(*copy, from->fd(), name_of(e.destination), to->fd(), name_of(e.source));
}

}  // namespace

// Follows links in the part of the path that exists and appends the rest unchanged, so it also
// works for files that are not there yet. If "/m/a" links to "/d" and "b" is missing,
// "/m/a/b/c.jpg" sets aside "c.jpg" and "b", resolves "/m/a" and returns "/d/b/c.jpg".
Result<std::string> resolve_path(const std::string& path) {
    if (auto s = check_plain_file_path(path); !s) return std::move(s).take_error();
    if (auto s = check_local_media_path(path); !s) return std::move(s).take_error();
    std::string current = path;
    std::vector<std::string> missing;
    for (;;) {
        auto real = platform::real_path(current);
        if (real) {
            std::string out = *real;
            // The missing names were gathered from the end of the path, so they are joined in
            // reverse.
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) out = path_join(out, *it);
            return out;
        }
        // With any other error, such as a folder that may not be searched, it is unknown where the
        // path leads, so no guess is returned.
        if (real.error().kind != ErrorKind::NotFound) return real.error();
        const auto name = path_file_name(current);
        const auto parent = path_parent(current);
        // Each round removes one name, so the loop ends at the latest where none is left.
        if (!name || !parent) return real.error();
        missing.emplace_back(*name);
        current = std::string(*parent);
    }
}

Result<ActionContext> duplicates_prepare_action(const std::string& root, const std::string& archive_name) {
    if (auto problem = check_new_item_name(archive_name)) return Error(ErrorKind::InvalidInput, *problem);
    if (root.empty()) return Error(ErrorKind::InvalidInput, msg("cannot make an empty path absolute"));
    auto absolute = platform::absolute_path(root);
    if (!absolute) return absolute.error();
    auto canonical = resolve_path(*absolute);
    if (!canonical) return canonical.error();
    // resolve_path accepts a path whose end is missing, so this is where a root that does not
    // exist is refused.
    auto meta = platform::stat_path(*canonical, platform::Follow::Yes);
    if (!meta || !meta->is_dir()) return invalid_data(msg("Choose a media folder"));
    if (auto s = check_outside_archives(*canonical); !s) return std::move(s).take_error();
    // Both forms of the root are kept: the canonical one to test where resolved paths lie, the
    // absolute one to build paths and to compare paths as written.
    return ActionContext{*canonical, *absolute, path_join(*absolute, archive_name),
                         path_join(*absolute, kJournalFolderName), archive_name};
}

// Tests the path twice, as written against the absolute root and with links followed against the
// canonical root. Passing one is not enough, because a link inside the root can lead out of it.
Status check_move_item(const ActionContext& context, const std::string& path, const std::string& archive_name) {
    if (auto s = journal_check_inside(path, context.absolute_root); !s) return s;
    auto resolved = resolve_path(path);
    if (!resolved) return resolved.error();
    if (!path_starts_with(*resolved, context.canonical_root))
        return invalid_data(msg("Original path is outside the scanned folder"));
    const ParsedPath root = parse_path(context.canonical_root);
    const ParsedPath full = parse_path(*resolved);
    // The prefix test above makes the resolved path at least as long as the root, so the subspan
    // stays in range. What remains are the names below the root.
    const auto rest = std::span(full.components).subspan(root.components.size());
    const Error outside = invalid_data(msg("Original path is outside the scanned media"));
    if (rest.empty()) return outside;
    for (const auto& c : rest) {
        if (is_duplicates_reserved_name(c.text)) return outside;
    }
    // Reserved names are refused at any depth, the archive's name only directly below the root.
    // With root "/m" and archive "Old", "/m/Old/a.jpg" is refused by this test and
    // "/m/x/Old/a.jpg" is not.
    if (names_equal_ignore_case(rest.front().text, archive_name)) return outside;
    if (!has_extension_in(*resolved, kPhotoExtensions) && !has_extension_in(*resolved, kVideoExtensions))
        return outside;
    return {};
}

// Here keepers[g] is an index into groups[g].copies. With copies a, b, c and keeper 1, the result
// is two entries, for a and c, both naming b as keeper. Destinations stay empty until
// choose_destinations. One invalid group refuses the whole selection, before any file is touched.
Result<std::vector<JournalEntry>> check_keeper_selection(const ActionContext& context,
                                                         const std::vector<DuplicateGroup>& groups,
                                                         const std::vector<std::size_t>& keepers) {
    if (keepers.size() != groups.size()) return invalid_data(msg("Select a keeper for every duplicate group"));
    std::vector<JournalEntry> out;
    std::set<std::string> seen;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const DuplicateGroup& group = groups[g];
        const std::size_t k = keepers[g];
        if (k >= group.copies.size()) return invalid_data(msg("Invalid keeper selection"));
        for (std::size_t i = 0; i < group.copies.size(); ++i) {
            const std::string& path = group.copies[i].path;
            if (auto s = journal_check_inside(path, context.absolute_root); !s) return std::move(s).take_error();
            // Keepers are entered too, and across all groups: a path kept in one group and moved
            // in another would take away the file the first group relies on.
            if (!seen.insert(path).second) return invalid_data(msg("A path appears more than once in the selection"));
            if (i != k)
                out.push_back(JournalEntry{path, "", group.copies[k].path, group.hash, context.archive_name});
        }
    }
    return out;
}

Result<BatchReport> duplicates_move_batch(const std::string& root, const std::string& archive_name,
                                          const std::vector<DuplicateGroup>& groups,
                                          const std::vector<std::size_t>& keepers) {
    auto context = duplicates_prepare_action(root, archive_name);
    if (!context) return context.error();
    auto entries = check_keeper_selection(*context, groups, keepers);
    if (!entries) return entries.error();
    BatchReport report;
    // With nothing to move, neither the lock nor the archive folder is asked for.
    if (entries->empty()) return report;
    // Taken before names are read and chosen, so that another batch using this lock cannot pick
    // the same destinations in between.
    auto lock = journal_lock(context->journal_folder);
    if (!lock) return lock.error();
    if (auto s = check_local_media_path(context->archive_folder); !s) return std::move(s).take_error();
    auto archive = hold_folder_chain(context->archive_folder, true);
    if (!archive) return archive.error();
    // Undo accepts only recorded archive names, so the name has to be recorded before any file
    // goes there.
    auto recorded = journal_record_archive_folder(context->absolute_root, context->journal_folder, archive_name);
    if (!recorded) return recorded.error();
    // The inner value is damage found while recording; it is reported and the batch goes on.
    if (*recorded) report.damaged.push_back(**recorded);
    auto taken = taken_archive_names(*context, report);
    if (!taken) return taken.error();
    if (auto s = choose_destinations(*context, *entries, *taken); !s) return std::move(s).take_error();
    // Every destination is on disk before the first file moves: whatever
    // stops the batch, undo finds each moved file. A selection larger than
    // one journal holds takes several batch folders, oldest first.
    std::vector<std::vector<JournalEntry>> runs = journal_split_for_batches(std::move(*entries));
    std::vector<std::string> batches;
    // All journals are written before the loop that moves files, so a failure here returns with
    // every file still in place.
    for (const auto& run : runs) {
        auto batch = journal_new_batch_folder(context->journal_folder);
        if (!batch) return batch.error();
        if (auto s = journal_write_moves(*batch, run, false); !s) return std::move(s).take_error();
        batches.push_back(std::move(*batch));
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::vector<JournalEntry> moved;
        bool failed = false;
        for (const JournalEntry& e : runs[r]) {
            // A failed copy does not stop the batch; the remaining entries get their own checks.
            if (auto failure = move_one(*context, e, *archive)) {
                report.skipped.push_back(skip_of(e, *failure));
                failed = true;
                continue;
            }
            ++report.done;
            moved.push_back(e);
        }
        // A run without failures already has the right journal. After a failure it is rewritten
        // with the moved files only: of three entries whose second failed, the first and third
        // remain.
        if (failed) {
            // A failed rewrite is only reported, because the files have moved already. Undo copes
            // with the longer list, as it drops entries whose destination is not there.
            if (auto s = journal_write_moves(batches[r], moved, true); !s)
                report.skipped.push_back(skip_of(batches[r], s.error()));
        }
    }
    return report;
}

Result<BatchReport> duplicates_recycle_batch(const std::string& root, const std::string& archive_name,
                                             const std::vector<DuplicateGroup>& groups,
                                             const std::vector<std::size_t>& keepers) {
    auto context = duplicates_prepare_action(root, archive_name);
    if (!context) return context.error();
    auto entries = check_keeper_selection(*context, groups, keepers);
    if (!entries) return entries.error();
    BatchReport report;
    // Works entry by entry without lock or journal, so copies recycled before a failure stay in
    // the Trash and are counted in `done`.
    for (const JournalEntry& e : *entries) {
        if (auto failure = recycle_one(*context, e)) {
            report.skipped.push_back(skip_of(e, *failure));
            continue;
        }
        ++report.done;
    }
    return report;
}

Result<BatchReport> duplicates_undo_last_move(const std::string& root, const std::string& archive_name) {
    auto context = duplicates_prepare_action(root, archive_name);
    if (!context) return context.error();
    if (auto s = check_local_media_path(context->journal_folder); !s) return std::move(s).take_error();
    BatchReport report;
    // The older layout counts only as a real folder: a link of its name is
    // not followed, and stands in the way of nothing else.
    const std::string older_folder = path_join(context->absolute_root, kBuiltInArchiveFolderName);
    auto older_meta = platform::stat_path(older_folder, platform::Follow::No);
    // When the older folder cannot be looked at, it is treated as absent and undo goes on with the
    // journal folder.
    const bool older = older_meta && older_meta->is_dir();
    if (older) {
        if (auto s = check_local_media_path(older_folder); !s) return std::move(s).take_error();
    }
    // With neither folder present there is nothing to undo, and the empty report is returned
    // before the lock is asked for.
    if (!older) {
        auto journal = platform::stat_path(context->journal_folder, platform::Follow::No);
        if (!journal) {
            if (journal.error().kind == ErrorKind::NotFound) return report;
            return journal.error();
        }
    }
    auto lock = journal_lock(context->journal_folder);
    if (!lock) return lock.error();
    auto archives = journal_read_archive_folders(context->absolute_root);
    if (!archives) return archives.error();
    if (archives->damage) report.damaged.push_back(*archives->damage);
    std::vector<std::string> recorded = std::move(archives->names);
    // Added by hand because entries without an archive name fall back to it in undo_one.
    recorded.emplace_back(kBuiltInArchiveFolderName);
    std::vector<UndoCandidate> candidates;
    if (auto s = add_undo_candidates(context->journal_folder, false, candidates); !s) return std::move(s).take_error();
    if (older) {
        if (auto s = add_undo_candidates(older_folder, true, candidates); !s) return std::move(s).take_error();
    }
    sort_undo_candidates(candidates);
    // Goes from newest to oldest and stops at the first batch that put a file back or had a
    // failure. A batch whose entries were all dropped does neither, so the next older one gets its
    // turn and the user's undo is not spent on it.
    for (const UndoCandidate& batch : candidates) {
        // A journal that cannot be read is left as it is, and told: the
        // batches before it are still the user's to undo.
        auto entries = journal_read_moves(batch.path);
        if (!entries) {
            report.damaged.push_back(journal_moves_damage(batch.path, entries.error()));
            continue;
        }
        std::vector<JournalEntry> kept;
        for (const JournalEntry& e : *entries) {
            bool dropped = false;
            if (auto s = undo_one(*context, recorded, batch, e, dropped); !s) {
                report.skipped.push_back(skip_of(e.source, s.error()));
                // Kept entries are written back below, so a file that could not return now can be
                // tried again by a later undo.
                kept.push_back(e);
                continue;
            }
            if (!dropped) ++report.done;
        }
        // Earlier batches would have ended the loop, so a count above zero comes from this one.
        // Its journal shrinks to the entries that failed; with none, it is written empty and later
        // undos pass over it.
        if (report.done > 0) {
            if (auto s = journal_write_moves(batch.path, kept, true); !s)
                report.skipped.push_back(skip_of(batch.path, s.error()));
            break;
        }
        // Nothing returned but something failed: the journal stays as it was, and older batches
        // are not undone ahead of this one.
        if (!report.skipped.empty()) break;
    }
    return report;
}

}  // namespace varnwick

namespace varnwick {

// A quick answer from file sizes alone, without the lock and without reading a journal. True
// therefore means that a journal has content, not that its files can still be put back. Folders
// that cannot be read count as having nothing to undo.
bool duplicates_undo_available(const std::string& root) {
    auto absolute = platform::absolute_path(root);
    if (!absolute) return false;
    for (const std::string_view folder : {kJournalFolderName, kBuiltInArchiveFolderName}) {
        const std::string batches_folder = path_join(*absolute, folder);
        // Links are not followed, so a link in place of either folder fails the directory test and
        // is passed over.
        auto meta = platform::stat_path(batches_folder, platform::Follow::No);
        if (!meta || !meta->is_dir()) continue;
        auto batches = list_plain_subfolders(batches_folder);
        if (!batches) continue;
        for (const std::string& batch : *batches) {
            auto moves = platform::stat_path(path_join(batch, kMovesFileName), platform::Follow::No);
            if (moves && moves->size > 2) return true;  // more than "[]"
        }
    }
    return false;
}

}  // namespace varnwick
