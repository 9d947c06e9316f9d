#include "infra/fsops/copy.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/job.hpp"
#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "infra/fsops/job_texts.hpp"

namespace varnwick {
namespace {

using platform::FileIdentity;
using platform::FileMetadata;

bool is_folder_following_links(const std::string& path) {
    auto info = platform::stat_path(path, platform::Follow::Yes);
    return info && info->is_dir();
}

Error special_file_error() {
    return Error(ErrorKind::Unsupported,
                 std::string(tr("this kind of special file cannot be copied", "такой особый файл нельзя скопировать")));
}

Error folder_loop_error() {
    return Error(ErrorKind::InvalidData, std::string(tr("the folder contains itself", "папка содержит саму себя")));
}

// The state of one copy call: the folders being copied right now, so that a
// folder met again below itself (a bind mount) stops the copy instead of
// recursing without end.
struct CopyRun {
    JobProgress& progress;
    std::vector<FileIdentity> open_folders;
};

void count_skipped(CopyRun& run, std::uint64_t size) {
    ++run.progress.skipped;
    if (run.progress.byte_progress) run.progress.done += size;
    job_progress_report(run.progress, false);
}

Status copy_link(CopyRun& run, const std::string& source, const FileMetadata& info, const std::string& target,
                 bool overwrite) {
    run.progress.current_item = job_item_name(source);
    auto existing = platform::stat_path(target);
    if (existing) {
        if (!overwrite) {
            count_skipped(run, info.size);
            return {};
        }
        if (platform::identity_of(*existing) == platform::identity_of(info)) return copy_into_itself_error(source);
        if (is_folder_following_links(target) && !existing->is_link()) {
            return file_over_folder_error(target);
        }
        // The new link is made beside the target and renamed over it.
        std::string folder = platform::parent_of(target);
        for (int attempt = 0;; ++attempt) {
            auto tmp = platform::create_temp_file(folder, platform::last_component(target), 0600);
            if (!tmp) return tmp.error();
            std::string tmp_path = tmp->path;
            (void)tmp->fd.close();
            (void)platform::remove_file(tmp_path);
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
    } else if (auto s = platform::symlink_copy(source, target); !s) {
        return s;
    }
    if (run.progress.byte_progress) run.progress.done += info.size;
    job_progress_report(run.progress, false);
    return {};
}

Status copy_file(CopyRun& run, const std::string& source, const FileMetadata& info, const std::string& target,
                 bool overwrite) {
    JobProgress& p = run.progress;
    p.current_item = job_item_name(source);
    auto existing = platform::stat_path(target);
    if (existing) {
        if (!overwrite) {
            count_skipped(run, info.size);
            return {};
        }
        if (platform::identity_of(*existing) == platform::identity_of(info)) return copy_into_itself_error(source);
        if (existing->is_dir() || (existing->is_link() && is_folder_following_links(target))) {
            return file_over_folder_error(target);
        }
    }
    job_progress_report(p, false);

    auto in = platform::open_regular_for_read(source, platform::identity_of(info));
    if (!in) return in.error();
    const bool piecewise = info.size >= kPiecewiseCopyFrom;
    auto copy_into = [&](int out) {
        Status copied = platform::copy_content(
            in->get(), out, piecewise ? kCopyPiece : 0,
            [&](std::uint64_t) { return piecewise ? job_check_cancel(p) : Status{}; },
            [&](std::uint64_t n) {
                if (p.byte_progress) p.done += n;
                job_progress_report(p, false);
                return Status{};
            });
        // Small files keep their times; large ones are dated by this copy.
        if (copied && !piecewise) (void)platform::set_times(out, info.accessed, info.modified);
        return copied;
    };

    if (!existing) {
        // A new name: the file is created exclusively, so a partial copy that
        // is removed after a failure or a cancel can only be our own.
        auto out = platform::create_new_file(target, info.mode);
        if (!out) return out.error();
        Status done = copy_into(out->get());
        if (done) done = out->close();
        if (!done) {
            (void)out->close();
            (void)platform::remove_file(target);
        }
        return done;
    }

    // Replacing: the new content goes to a temporary name beside the target
    // and takes its name only when complete and on disk; the replaced file's
    // mode and owner carry over.
    const std::string folder = platform::parent_of(target);
    auto tmp = platform::create_temp_file(folder.empty() ? "." : folder, platform::last_component(target), 0600);
    if (!tmp) return tmp.error();
    auto discard = [&](Error e) -> Status {
        (void)tmp->fd.close();
        (void)platform::remove_file(tmp->path);
        return e;
    };
    if (auto s = copy_into(tmp->fd.get()); !s) return discard(s.error());
    // A link that is replaced has no mode worth keeping: the source's applies.
    const bool keep_old = !existing->is_link();
    if (auto s = platform::set_mode(tmp->fd.get(), keep_old ? existing->mode : info.mode); !s) {
        return discard(s.error());
    }
    if (keep_old) platform::try_set_owner(tmp->fd.get(), existing->uid, existing->gid);
    if (auto s = platform::sync_file(tmp->fd.get()); !s) return discard(s.error());
    if (auto s = tmp->fd.close(); !s) return discard(s.error());
    if (auto s = platform::rename_replace(tmp->path, target); !s) {
        (void)platform::remove_file(tmp->path);
        return s;
    }
    (void)platform::fsync_dir(folder);
    return {};
}

Status copy_tree(CopyRun& run, const std::string& source, const std::string& target, bool overwrite);

Status copy_folder(CopyRun& run, const std::string& source, const FileMetadata& info, const std::string& target,
                   bool overwrite) {
    if (std::find(run.open_folders.begin(), run.open_folders.end(), platform::identity_of(info)) !=
        run.open_folders.end()) {
        return folder_loop_error();
    }
    bool created = platform::make_dir(target).ok();
    if (!created) {
        auto existing = platform::stat_path(target, platform::Follow::Yes);
        if (!existing) {
            if (auto s = platform::make_dirs(target); !s) return s;
            created = true;
        } else if (!existing->is_dir()) {
            return folder_over_file_error(target);
        } else if (platform::identity_of(*existing) == platform::identity_of(info)) {
            return copy_into_itself_error(source);
        }
    }
    auto dir = platform::open_dir(source);
    if (!dir) return dir.error();
    auto names = platform::dir_names(dir->get());
    if (!names) return names.error();
    run.open_folders.push_back(platform::identity_of(info));
    Status result;
    for (const std::string& name : *names) {
        result = copy_tree(run, platform::join_path(source, name), platform::join_path(target, name), overwrite);
        if (!result) break;
    }
    run.open_folders.pop_back();
    if (result && created) (void)platform::set_path_mode(target, info.mode);
    return result;
}

Status copy_tree(CopyRun& run, const std::string& source, const std::string& target, bool overwrite) {
    if (auto s = job_check_cancel(run.progress); !s) return s;
    auto info = platform::stat_path(source);
    if (!info) return info.error();
    if (info->is_link()) return copy_link(run, source, *info, target, overwrite);
    if (info->is_dir()) return copy_folder(run, source, *info, target, overwrite);
    if (info->is_regular()) return copy_file(run, source, *info, target, overwrite);
    return special_file_error();
}

}  // namespace

Result<std::vector<CopyPair>> fsops_plan_pairs(const std::vector<std::string>& sources,
                                               const std::string& destination) {
    if (sources.size() > 1 && !is_folder_following_links(destination)) {
        if (auto s = platform::make_dirs(destination); !s) {
            return Error(s.error().kind, fmt::format("{}: {}", destination, s.error().text));
        }
    }
    const bool into_folder = is_folder_following_links(destination);
    std::vector<CopyPair> pairs;
    for (const std::string& s : sources) {
        pairs.push_back({s, into_folder ? platform::join_path(destination, platform::last_component(s)) : destination});
    }
    return pairs;
}

std::string fsops_copy_name(const std::string& target) {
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
        std::string suffix = n == 1 ? std::string(tr(" - copy", " - копия")) : trf(" - copy ({})", " - копия ({})", n);
        std::string candidate = platform::join_path(folder, stem + suffix + ext);
        if (!platform::name_exists(candidate)) return candidate;
    }
}

Status fsops_copy_item(const std::string& source, const std::string& target, bool overwrite, JobProgress& progress) {
    CopyRun run{progress, {}};
    return copy_tree(run, source, target, overwrite);
}

std::pair<std::uint64_t, std::uint64_t> fsops_measure_sources(const std::string& path) {
    std::uint64_t bytes = 0, items = 0;
    platform::walk_tree(path, [&](const platform::WalkItem& item) {
        ++items;
        if (!item.meta.is_dir()) bytes += item.meta.size;
        return platform::WalkStep::Continue;
    });
    return {bytes, std::max<std::uint64_t>(items, 1)};
}

bool fsops_lies_inside(const std::string& path, const FileIdentity& folder) {
    std::string p = path;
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
