#include "infra/fsops/delete.hpp"

#include <vector>

#include "domain/message.hpp"
#include "infra/fsops/job_texts.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

// Open folders kept while descending; the ones further up are closed and
// opened again through ".." on the way back, so that the depth of a tree is
// limited by the file system, not by the number of open files.
constexpr std::size_t kOpenLevels = 16;

Error mounted_inside_error() {
    return Error(ErrorKind::PermissionDenied,
                 msg("another file system is mounted inside; nothing of it was deleted"));
}

bool is_permission_error(const Error& e) { return e.kind == ErrorKind::PermissionDenied; }

void count_removed(JobProgress& p, const std::string& name) {
    ++p.done;
    p.current_item = name;
    job_progress_report(p, false);
}

using Child = platform::DirChild;

// One folder on the way down: its names are read when it is entered.
struct Level {
    std::string name;  // in the folder above
    platform::FileIdentity id;
    std::uint32_t mode = 0;
    platform::Fd fd;
    std::vector<Child> names;
    std::size_t next = 0;
    bool inside = true;  // part of the tree being deleted (not the folder holding it)
};

class TreeDelete {
public:
    TreeDelete(JobProgress& p, std::uint64_t dev) : p_(p), dev_(dev) {}

    Status run(platform::Fd parent, const std::string& name) {
        auto meta = platform::stat_fd(parent.get());
        if (!meta) return meta.error();
        Level top;
        top.id = platform::identity_of(*meta);
        top.mode = meta->mode;
        top.fd = std::move(parent);
        top.names = {Child{name, platform::kDirTypeUnknown}};
        top.inside = false;
        levels_.push_back(std::move(top));
        while (true) {
            Level& cur = levels_.back();
            if (cur.next < cur.names.size()) {
                const Child& child = cur.names[cur.next++];
                if (auto s = step(cur, child); !s) return s;
                continue;
            }
            if (levels_.size() == 1) return {};
            if (auto s = leave(); !s) return s;
        }
    }

private:
    // Removes a file or link, or enters a folder. An item the folder says is
    // no folder is removed without a look-up; should it have become a folder
    // meanwhile, the removal fails and the item is looked at after all.
    Status step(Level& cur, const Child& child) {
        if (auto s = job_check_cancel(p_); !s) return s;
        const std::string& name = child.name;
        if (platform::dir_type_is_other_than_folder(child.type)) {
            Status removed = remove_in(cur, name, false);
            if (removed) {
                count_removed(p_, name);
                return {};
            }
            if (removed.error().kind != ErrorKind::IsADirectory) return removed;
        }
        auto info = platform::stat_at(cur.fd.get(), name.c_str());
        if (!info && is_permission_error(info.error()) && grant(cur))
            info = platform::stat_at(cur.fd.get(), name.c_str());
        if (!info) return info.error();
        if (!info->is_dir()) {
            if (auto s = remove_in(cur, name, false); !s) return s;
            count_removed(p_, name);
            return {};
        }
        if (info->dev != dev_ || info->is_mount_root()) return mounted_inside_error();
        auto dir = open_listable(cur, name, *info);
        if (!dir) return dir.error();
        // What was opened must be what was looked at: a folder swapped in
        // between (another mount's root among them) is not emptied.
        auto opened = platform::stat_fd(dir->get());
        if (!opened) return opened.error();
        if (!(platform::identity_of(*opened) == platform::identity_of(*info))) return folder_replaced_error();
        auto names = platform::read_dir_children(dir->get());
        if (!names) return names.error();
        Level next;
        next.name = name;
        next.id = platform::identity_of(*info);
        next.mode = info->mode;
        next.fd = std::move(*dir);
        next.names = std::move(*names);
        levels_.push_back(std::move(next));
        if (levels_.size() > kOpenLevels) (void)levels_[levels_.size() - kOpenLevels - 1].fd.close();
        return {};
    }

    // Goes back up from an emptied folder and removes it.
    Status leave() {
        Level done = std::move(levels_.back());
        levels_.pop_back();
        Level& parent = levels_.back();
        if (!parent.fd.valid()) {
            auto up = platform::open_parent_dir(done.fd.get(), parent.id);
            if (!up) return up.error();
            parent.fd = std::move(*up);
        }
        (void)done.fd.close();
        if (auto s = remove_in(parent, done.name, true); !s) return s;
        count_removed(p_, done.name);
        return {};
    }

    // A folder of the tree that the user may not list is made listable, as
    // deleting a read-only item clears its read-only mark first.
    Result<platform::Fd> open_listable(Level& cur, const std::string& name, const platform::FileMetadata& info) {
        auto dir = platform::open_dir_nofollow(cur.fd.get(), name);
        if (dir || !is_permission_error(dir.error())) return dir;
        if (!platform::set_mode_at(cur.fd.get(), name, info.mode | 0700)) return dir;
        return platform::open_dir_nofollow(cur.fd.get(), name);
    }

    // Removes a name; inside the tree, a folder without write permission
    // gets it and the removal is tried once more.
    Status remove_in(Level& folder, const std::string& name, bool dir) {
        Status s = platform::unlink_at(folder.fd.get(), name, dir);
        if (s || !is_permission_error(s.error()) || !grant(folder)) return s;
        return platform::unlink_at(folder.fd.get(), name, dir);
    }

    // Gives the owner every permission on a folder of the tree that lacks
    // one; false when there was nothing to give or it could not be given.
    static bool grant(Level& folder) {
        if (!folder.inside || (folder.mode & 0700) == 0700) return false;
        if (!platform::set_mode(folder.fd.get(), folder.mode | 0700)) return false;
        folder.mode |= 0700;
        return true;
    }

    JobProgress& p_;
    std::uint64_t dev_;
    std::vector<Level> levels_;
};

}  // namespace

Status fsops_delete_tree(const std::string& path, JobProgress& progress) {
    if (auto s = job_check_cancel(progress); !s) return s;
    auto info = platform::stat_path(path);
    if (!info) return info.error();
    std::string folder = platform::parent_of(path);
    std::string name(platform::last_component(path));
    if (name.empty() || name == "." || name == "..") {
        return Error(ErrorKind::InvalidInput, msgc("delete", "invalid input parameter"));
    }
    auto parent = platform::open_dir(folder.empty() ? "." : folder);
    if (!parent) return parent.error();
    return TreeDelete(progress, info->dev).run(std::move(*parent), name);
}

}  // namespace varnwick
