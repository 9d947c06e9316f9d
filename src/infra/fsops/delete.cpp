#include "infra/fsops/delete.hpp"

#include "domain/language.hpp"
#include "infra/fsops/job_texts.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

Error mounted_inside_error() {
    return Error(ErrorKind::PermissionDenied,
                 std::string(tr("another file system is mounted inside; nothing of it was deleted",
                                "внутри подключена другая файловая система; из неё ничего не удалено")));
}

void count_removed(JobProgress& p, const std::string& name) {
    ++p.done;
    p.current_item = name;
    job_progress_report(p, false);
}

Status delete_at(int parent_fd, const std::string& name, std::uint64_t dev, JobProgress& p) {
    if (auto s = job_check_cancel(p); !s) return s;
    auto info = platform::stat_at(parent_fd, name.c_str());
    if (!info) return info.error();
    if (info->is_dir()) {
        if (info->dev != dev) return mounted_inside_error();
        auto dir = platform::open_dir_nofollow(parent_fd, name);
        if (!dir) return dir.error();
        auto names = platform::dir_names(dir->get());
        if (!names) return names.error();
        for (const std::string& child : *names) {
            if (auto s = delete_at(dir->get(), child, dev, p); !s) return s;
        }
        if (auto s = platform::unlink_at(parent_fd, name, true); !s) return s;
    } else if (auto s = platform::unlink_at(parent_fd, name, false); !s) {
        return s;
    }
    count_removed(p, name);
    return {};
}

}  // namespace

Status fsops_delete_tree(const std::string& path, JobProgress& progress) {
    if (auto s = job_check_cancel(progress); !s) return s;
    auto info = platform::stat_path(path);
    if (!info) return info.error();
    std::string folder = platform::parent_of(path);
    std::string name(platform::last_component(path));
    if (name.empty() || name == "." || name == "..") {
        return Error(ErrorKind::InvalidInput, std::string(tr("invalid input parameter", "недопустимый параметр")));
    }
    auto parent = platform::open_dir(folder.empty() ? "." : folder);
    if (!parent) return parent.error();
    return delete_at(parent->get(), name, info->dev, progress);
}

}  // namespace varnwick
