#include "infra/fsops/copy.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include "core/job.hpp"
#include "domain/file_name_check.hpp"
#include "domain/message.hpp"
#include "domain/texts.hpp"
#include "infra/fsops/job_texts.hpp"
#include "infra/fsops/target_names.hpp"
#include "platform/temp_files.hpp"

namespace varnwick {
namespace {

using platform::FileIdentity;
using platform::FileMetadata;

bool is_folder_following_links(const std::string& path) {
    auto info = platform::stat_path(path, platform::Follow::Yes);
    return info && info->is_dir();
}

Error special_file_error() {
    return Error(ErrorKind::Unsupported, msg("this kind of special file cannot be copied"));
}

Error folder_loop_error() { return Error(ErrorKind::InvalidData, msg("the folder contains itself")); }

Error link_loop_error(const std::string& link) {
    return Error(ErrorKind::InvalidData,
                 msg("the link “{}” forms a loop", job_item_name(link)));
}

Error dangling_link_error(const std::string& link) {
    return Error(ErrorKind::NotFound,
                 msg("the link “{}” points to nothing", job_item_name(link)));
}

// The state of one copy call: the folders being copied right now, so that a
// folder met again below itself (a link or a bind mount) stops the copy
// instead of recursing without end.
// A failure inside a copied folder is named after the item that failed,
// unless its own text names the link or folder at fault already: those keep
// the copied item's name in front, as a failure of the item itself does.
enum class FailureName { Pending, Given, CopiedItems };

struct CopyRun {
    JobProgress& progress;
    CopyContext& context;
    std::vector<FileIdentity> open_folders;
    FailureName failure_name = FailureName::Pending;
    bool moving() const { return context.purpose == CopyPurpose::Move; }
};

Error named_by_copied_item(CopyRun& run, Error error) {
    run.failure_name = FailureName::CopiedItems;
    return error;
}

Error named_after(CopyRun& run, const Error& error, const std::string& item) {
    run.failure_name = FailureName::Given;
    return job_error_text(error, item);
}

void count_skipped(CopyRun& run, std::uint64_t size) {
    ++run.progress.skipped;
    if (run.progress.byte_progress) run.progress.done += size;
    job_progress_report(run.progress, false);
}

void count_copied(CopyRun& run, std::uint64_t size) {
    if (run.progress.byte_progress) run.progress.done += size;
    job_progress_report(run.progress, false);
}

// Removes what killed copies left in the folder, once per job and folder.
void sweep_once(CopyRun& run, const std::string& folder) {
    if (run.context.swept.insert(folder).second) platform::remove_stale_temp_files(folder);
}

std::string folder_of(const std::string& target) {
    std::string folder = platform::parent_of(target);
    return folder.empty() ? std::string(".") : folder;
}

// What is at the target of a file or link: nothing, something to leave
// alone (counted as skipped), or something to replace (`meta`).
struct Existing {
    enum { Free, Skip, Replace } state = Free;
    std::optional<FileMetadata> meta;
};
Result<Existing> check_existing_target(CopyRun& run, const std::string& source, const FileMetadata& info,
                                       const std::string& target, bool overwrite) {
    auto existing = platform::stat_path(target);
    if (!existing) return Existing{};
    if (!overwrite) {
        count_skipped(run, info.size);
        return Existing{Existing::Skip, {}};
    }
    if (platform::identity_of(*existing) == platform::identity_of(info)) {
        return named_by_copied_item(run, copy_into_itself_error(source));
    }
    if (existing->is_dir() || (existing->is_link() && is_folder_following_links(target))) {
        return named_by_copied_item(run, file_over_folder_error(target));
    }
    return Existing{Existing::Replace, *existing};
}

// A link copied as a link (the copy half of a move): made beside the target
// under a temporary name, then renamed onto it.
Status copy_link(CopyRun& run, const std::string& source, const FileMetadata& info, const std::string& target,
                 bool overwrite) {
    run.progress.current_item = job_item_name(source);
    auto existing = check_existing_target(run, source, info, target, overwrite);
    if (!existing) return existing.error();
    if (existing->state == Existing::Skip) return {};
    if (existing->state == Existing::Free) {
        if (auto s = platform::symlink_copy(source, target); !s) return s;
        count_copied(run, info.size);
        return {};
    }
    const std::string folder = folder_of(target);
    for (int attempt = 0;; ++attempt) {
        auto tmp = platform::create_temp_file(folder, platform::last_component(target), 0600);
        if (!tmp) return tmp.error();
        std::string tmp_path = tmp->path;
        (void)platform::remove_file(tmp_path);
        (void)tmp->fd.close();
        Status made = platform::symlink_copy(source, tmp_path);
        if (!made) {
            if (made.error().kind == ErrorKind::AlreadyExists && attempt < 10) continue;
            return made;
        }
        if (auto s = platform::rename_replace(tmp_path, target); !s) {
            (void)platform::remove_file(tmp_path);
            return s;
        }
        break;
    }
    count_copied(run, info.size);
    return {};
}

// Where a file's new content is written before it takes its name: a file
// without a name where the file system can make one (a killed copy then
// leaves nothing at all), else a temporary name beside the target.
struct StandIn {
    platform::Fd fd;
    std::string temp_path;  // empty for a file without a name

    Error discard(Error e) {
        if (!temp_path.empty()) (void)platform::remove_file(temp_path);
        (void)fd.close();
        return e;
    }
    // Only a named stand-in can replace; a new name is never taken from anyone.
    Status take_name(const std::string& target, bool replace) {
        if (temp_path.empty()) return platform::link_unnamed_file(fd, target);
        return replace ? platform::rename_replace(temp_path, target) : platform::rename_noreplace(temp_path, target);
    }
};

Result<StandIn> make_stand_in(const std::string& folder, const std::string& target, std::uint32_t mode,
                              bool replacing) {
    if (!replacing) {
        auto unnamed = platform::create_unnamed_file(folder, mode);
        if (unnamed) return StandIn{std::move(*unnamed), {}};
        if (unnamed.error().kind != ErrorKind::Unsupported) return unnamed.error();
    }
    auto tmp = platform::create_temp_file(folder, platform::last_component(target), mode);
    if (!tmp) return tmp.error();
    return StandIn{std::move(tmp->fd), std::move(tmp->path)};
}

// The content of an open source file written to `out`, with what the copy
// keeps besides: small files keep what the system's own file copy keeps,
// large ones are dated by this copy; a move keeps everything.
Status copy_content_and_facts(CopyRun& run, int in, int out, const FileMetadata& info) {
    JobProgress& p = run.progress;
    const bool piecewise = info.size >= kPiecewiseCopyFrom;
    Status copied = platform::copy_content(
        in, out, info, piecewise ? kCopyPiece : 0, [&](std::uint64_t) { return job_check_cancel(p); },
        [&](std::uint64_t n) {
            if (p.byte_progress) p.done += n;
            job_progress_report(p, false);
            return Status{};
        });
    if (!copied) return copied;
    if (!piecewise || run.moving()) {
        if (auto s = platform::copy_user_xattrs(in, out); !s) return s;
        (void)platform::set_times(out, info.accessed, info.modified);
    }
    return {};
}

Status copy_file(CopyRun& run, const std::string& source, const FileMetadata& info, const std::string& target,
                 bool overwrite, platform::Follow follow) {
    JobProgress& p = run.progress;
    p.current_item = job_item_name(source);
    auto target_state = check_existing_target(run, source, info, target, overwrite);
    if (!target_state) return target_state.error();
    if (target_state->state == Existing::Skip) return {};
    const bool replacing = target_state->state == Existing::Replace;
    const std::optional<FileMetadata>& existing = target_state->meta;
    job_progress_report(p, false);

    auto in = platform::open_regular_for_read(source, platform::identity_of(info), follow);
    if (!in) return in.error();
    const std::string folder = folder_of(target);
    sweep_once(run, folder);
    // A replaced file keeps its own mode, so its stand-in starts private; a
    // new file starts with the source's mode (less the umask).
    auto stand_in = make_stand_in(folder, target, replacing ? 0600 : info.mode, replacing);
    if (!stand_in) return stand_in.error();
    const int out = stand_in->fd.get();

    if (auto s = copy_content_and_facts(run, in->get(), out, info); !s) return stand_in->discard(s.error());
    const bool keep_old = existing && !existing->is_link();
    if (keep_old) {
        if (auto s = platform::set_mode(out, existing->mode); !s) return stand_in->discard(s.error());
        platform::try_set_owner(out, existing->uid, existing->gid);
    } else if (replacing || run.moving()) {
        // A replaced link has no mode worth keeping: the source's applies.
        if (auto s = platform::set_mode(out, info.mode); !s) return stand_in->discard(s.error());
        if (run.moving()) platform::try_set_owner(out, info.uid, info.gid);
    }
    // Replacing: the new content is on disk before it takes the old file's name.
    if (replacing) {
        if (auto s = platform::sync_file(out); !s) return stand_in->discard(s.error());
    }
    // A named stand-in takes its name while still locked, so that no sweeper
    // can take a finished file for a killed copy's leftover.
    if (Status named = stand_in->take_name(target, replacing); !named) {
        const bool taken_meanwhile = named.error().kind == ErrorKind::AlreadyExists;
        stand_in->discard(named.error());
        if (taken_meanwhile && !overwrite) {
            count_skipped(run, 0);  // someone else took the name meanwhile
            return {};
        }
        return named;
    }
    (void)stand_in->fd.close();
    if (replacing) (void)platform::fsync_dir(folder);
    return {};
}

// A folder's own "user." attributes and times, for a move.
void keep_folder_facts(const std::string& source, const std::string& target, const FileMetadata& info) {
    auto from = platform::open_dir(source);
    auto to = platform::open_dir(target);
    if (!from || !to) return;
    (void)platform::copy_user_xattrs(from->get(), to->get());
    (void)platform::set_times(to->get(), info.accessed, info.modified);
}

// A regular file copied relative to the open source and target folders, the
// common case inside a tree: no look-up by path, and none at all of a target
// in a folder this copy created. True when done (copied, or skipped because
// the name was taken meanwhile); false when the item is not what the folder
// said, its target exists or the folder cannot hold unnamed files: the path
// way then deals with it as with any other item.
Result<bool> copy_file_at(CopyRun& run, int source_dir, int target_dir, const std::string& name, bool fresh_target,
                          bool overwrite) {
    JobProgress& p = run.progress;
    if (auto s = job_check_cancel(p); !s) return s.error();
    if (run.context.no_unnamed_files) return false;
    auto in = platform::open_regular_at(source_dir, name);
    if (!in) return false;
    if (!fresh_target) {
        auto existing = platform::stat_at(target_dir, name.c_str());
        if (existing || existing.error().kind != ErrorKind::NotFound) return false;
    }
    const FileMetadata& info = in->meta;
    p.current_item = job_item_name(name);
    job_progress_report(p, false);
    auto out = platform::create_unnamed_file_at(target_dir, info.mode);
    if (!out) {
        if (out.error().kind != ErrorKind::Unsupported) return out.error();
        run.context.no_unnamed_files = true;
        return false;
    }
    if (auto s = copy_content_and_facts(run, in->fd.get(), out->get(), info); !s) return s.error();
    if (run.moving()) {
        if (auto s = platform::set_mode(out->get(), info.mode); !s) return s.error();
        platform::try_set_owner(out->get(), info.uid, info.gid);
    }
    if (Status named = platform::link_unnamed_file_at(*out, target_dir, name); !named) {
        if (named.error().kind != ErrorKind::AlreadyExists) return named.error();
        if (overwrite) return false;  // replacing is the path way's work
        count_skipped(run, 0);
        return true;
    }
    return true;
}

// Copies the regular files of the source folder `id` into the target folder
// while both are open; the names of everything else (folders, links, special
// files, files the quick way declined) are left in `later`.
Status copy_files_of_folder(CopyRun& run, const std::string& source, const FileIdentity& id, const std::string& target,
                            bool fresh_target, bool overwrite, std::vector<std::string>& later) {
    auto dir = platform::open_dir(source);
    if (!dir) return dir.error();
    auto opened = platform::stat_fd(dir->get());
    if (!opened) return opened.error();
    if (!(platform::identity_of(*opened) == id)) return folder_replaced_error();
    auto children = platform::read_dir_children(dir->get());
    if (!children) return children.error();
    // Two names of one folder that differ in case alone are one name on a
    // disk that ignores case: neither is written over the other.
    LocalTargetNames names(target);
    for (const platform::DirChild& child : *children) {
        if (Status s = names.claim(child.name, child.name, platform::join_path(source, child.name)); !s) {
            return named_by_copied_item(run, s.error());
        }
    }
    auto target_dir = platform::open_dir(target);
    if (target_dir) sweep_once(run, target);
    for (platform::DirChild& child : *children) {
        if (target_dir && platform::dir_type_is_regular(child.type)) {
            auto done = copy_file_at(run, dir->get(), target_dir->get(), child.name, fresh_target, overwrite);
            if (!done) return named_after(run, done.error(), platform::join_path(source, child.name));
            if (*done) continue;
        }
        later.push_back(std::move(child.name));
    }
    return {};
}

Status copy_tree(CopyRun& run, const std::string& source, const std::string& target, bool overwrite);

Status copy_folder(CopyRun& run, const std::string& source, const FileMetadata& info, const std::string& target,
                   bool overwrite, bool via_link) {
    const FileIdentity id = platform::identity_of(info);
    if (std::find(run.open_folders.begin(), run.open_folders.end(), id) != run.open_folders.end()) {
        return named_by_copied_item(run, via_link ? link_loop_error(source) : folder_loop_error());
    }
    // Reached through a link or another mount, the folder may hold the target.
    if ((via_link || info.is_mount_root()) && fsops_lies_inside(target, id)) {
        return named_by_copied_item(run, via_link ? link_loop_error(source) : folder_loop_error());
    }
    bool created = platform::make_dir(target).ok();
    if (!created) {
        auto existing = platform::stat_path(target, platform::Follow::Yes);
        if (!existing) {
            if (auto s = platform::make_dirs(target); !s) return s;
            created = true;
        } else if (!existing->is_dir()) {
            return named_by_copied_item(run, folder_over_file_error(target));
        } else if (platform::identity_of(*existing) == id) {
            return named_by_copied_item(run, copy_into_itself_error(source));
        }
    }
    if (created) run.context.swept.insert(target);  // new: nothing stale inside
    run.open_folders.push_back(id);
    // The folders are closed again before descending, so that the depth of a
    // tree is not limited by the number of open files.
    std::vector<std::string> later;
    Status result = copy_files_of_folder(run, source, id, target, created, overwrite, later);
    for (const std::string& name : later) {
        if (!result) break;
        result = copy_tree(run, platform::join_path(source, name), platform::join_path(target, name), overwrite);
    }
    run.open_folders.pop_back();
    if (result && created) (void)platform::set_path_mode(target, info.mode);
    if (result && run.moving()) keep_folder_facts(source, target, info);
    return result;
}

Status copy_this(CopyRun& run, const std::string& source, const std::string& target, bool overwrite) {
    if (auto s = job_check_cancel(run.progress); !s) return s;
    auto own = platform::stat_path(source);
    if (!own) return own.error();
    FileMetadata info = *own;
    const bool via_link = own->is_link();
    if (via_link) {
        if (run.moving()) return copy_link(run, source, info, target, overwrite);
        auto followed = platform::stat_path(source, platform::Follow::Yes);
        if (!followed) {
            if (followed.error().os_code == ELOOP) return named_by_copied_item(run, link_loop_error(source));
            if (followed.error().kind == ErrorKind::NotFound) {
                return named_by_copied_item(run, dangling_link_error(source));
            }
            return followed.error();
        }
        info = *followed;
    }
    const auto follow = via_link ? platform::Follow::Yes : platform::Follow::No;
    if (info.is_dir()) return copy_folder(run, source, info, target, overwrite, via_link);
    if (info.is_regular()) return copy_file(run, source, info, target, overwrite, follow);
    return special_file_error();
}

Status copy_tree(CopyRun& run, const std::string& source, const std::string& target, bool overwrite) {
    Status s = copy_this(run, source, target, overwrite);
    if (s || run.failure_name != FailureName::Pending) return s;
    return named_after(run, s.error(), source);
}

}  // namespace

Result<std::vector<CopyPair>> fsops_plan_pairs(const std::vector<std::string>& sources,
                                               const std::string& destination) {
    if (sources.size() > 1 && !is_folder_following_links(destination)) {
        if (auto s = platform::make_dirs(destination); !s) {
            return Error(s.error().kind, msg("{}: {}", destination, s.error().message));
        }
    }
    const bool into_folder = is_folder_following_links(destination);
    std::vector<CopyPair> pairs;
    LocalTargetNames names(destination, LocalTargetNames::SameBytes::LeftToTheJob);
    for (const std::string& s : sources) {
        if (!into_folder) {
            pairs.push_back({s, destination});
            continue;
        }
        const std::string name(platform::last_component(s));
        if (Status claimed = names.claim(name, name, s); !claimed) return std::move(claimed).take_error();
        pairs.push_back({s, platform::join_path(destination, name)});
    }
    return pairs;
}

std::string fsops_copy_name(const std::string& target, Language language) {
    const std::string folder = platform::parent_of(target);
    const std::string name(platform::last_component(target));
    std::string stem = name, ext;
    const bool folder_item = is_folder_following_links(target);
    auto dot = name.rfind('.');
    if (!folder_item && dot != std::string::npos && dot > 0 && name != "..") {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    for (std::uint64_t n = 1;; ++n) {
        const std::string suffix = word(language, n == 1 ? msg(" - copy") : msg(" - copy ({})", n));
        // A long name gives up the end of its stem (or, with an extension
        // that leaves no room, the end of the whole name) to the suffix.
        std::string base = stem, end = ext;
        if (suffix.size() + end.size() >= kHostNameByteLimit) {
            base = name;
            end.clear();
        }
        base = platform::shorten_name(base, kHostNameByteLimit - suffix.size() - end.size());
        std::string candidate = platform::join_path(folder, base + suffix + end);
        if (!platform::name_exists(candidate)) return candidate;
    }
}

Status fsops_copy_item(const std::string& source, const std::string& target, bool overwrite, JobProgress& progress,
                       CopyContext& context) {
    CopyRun run{progress, context, {}};
    Status s = copy_tree(run, source, target, overwrite);
    if (s || run.failure_name == FailureName::Given) return s;
    return job_error_text(s.error(), source);
}

Status fsops_copy_item(const std::string& source, const std::string& target, bool overwrite, JobProgress& progress) {
    CopyContext context;
    return fsops_copy_item(source, target, overwrite, progress, context);
}

namespace {

struct Measured {
    std::uint64_t bytes = 0;
    std::uint64_t items = 0;
    bool stopped = false;
};

Measured measure(const std::string& path, platform::WalkDetail detail, const std::function<void()>& on_item,
                 const platform::CancelCheck& cancel) {
    Measured m;
    m.stopped = platform::walk_tree(
                    path,
                    [&](const platform::WalkItem& item) {
                        ++m.items;
                        if (!item.meta.is_dir()) m.bytes += item.meta.size;
                        if (on_item) on_item();
                        return platform::WalkStep::Continue;
                    },
                    cancel, detail)
                    .stopped;
    m.items = std::max<std::uint64_t>(m.items, 1);
    return m;
}

// Items found between two looks at the clock while measuring.
constexpr std::uint64_t kFoundStride = 256;

}  // namespace

std::pair<std::uint64_t, std::uint64_t> fsops_measure_sources(const std::string& path) {
    const Measured m = measure(path, platform::WalkDetail::Full, nullptr, nullptr);
    return {m.bytes, m.items};
}

Result<std::uint64_t> fsops_measure_total(const std::vector<std::string>& paths, MeasureUnit unit,
                                          JobProgress& progress) {
    const auto detail = unit == MeasureUnit::Bytes ? platform::WalkDetail::Full : platform::WalkDetail::TypeOnly;
    std::uint64_t found = 0, total = 0;
    auto on_item = [&] {
        if (++found % kFoundStride != 0) return;
        progress.items_found = found;
        job_progress_report(progress, false);
    };
    auto cancel = [&] { return progress.cancel.is_cancelled(); };
    for (const std::string& path : paths) {
        const Measured m = measure(path, detail, on_item, cancel);
        if (m.stopped) return cancelled_error();
        total += unit == MeasureUnit::Bytes ? m.bytes : m.items;
    }
    progress.items_found = 0;
    return total;
}

bool fsops_lies_inside(const std::string& path, const FileIdentity& folder) {
    std::string existing = path;
    while (!existing.empty() && !platform::stat_path(existing, platform::Follow::Yes)) {
        std::string up = platform::parent_of(existing);
        if (up == existing) break;
        existing = up;
    }
    if (existing.empty()) return false;
    auto real = platform::real_path(existing);
    std::string p = real ? *real : existing;
    while (!p.empty()) {
        auto info = platform::stat_path(p, platform::Follow::Yes);
        if (info && platform::identity_of(*info) == folder) return true;
        std::string up = platform::parent_of(p);
        if (up == p) break;
        p = up;
    }
    return false;
}

}  // namespace varnwick
