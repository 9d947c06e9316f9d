#include "platform/case_blind_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "domain/path_text.hpp"
#include "platform/posix_error.hpp"
#include "platform/temp_files.hpp"

namespace varnwick::platform {
namespace {

std::string case_turned(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return name;
}

std::string deepest_existing(std::string folder) {
    struct stat st {};
    while (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const auto parent = path_parent(folder);
        if (!parent || *parent == folder) break;
        folder = std::string(*parent);
    }
    return folder;
}

}  // namespace

Result<bool> folder_ignores_case(const std::string& folder) {
    const std::string there = deepest_existing(folder);
    Fd dir(::open(there.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return error_from_errno(errno);
    std::string name;
    auto probe = create_temp_file_at(dir.get(), "Case probe", 0600, name);
    if (!probe) return std::move(probe).take_error();
    // Our names carry six random letters and digits: no other file has the
    // turned one, so finding it finds ours. (Inode numbers cannot tell: a
    // FUSE disk may number one file differently under each name.)
    struct stat turned {};
    const bool found = ::fstatat(dir.get(), case_turned(name).c_str(), &turned, AT_SYMLINK_NOFOLLOW) == 0 &&
                       S_ISREG(turned.st_mode) && turned.st_size == 0;
    ::unlinkat(dir.get(), name.c_str(), 0);
    return found;
}

}  // namespace varnwick::platform
