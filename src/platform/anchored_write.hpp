#pragma once
// Writing below one folder opened once. Every name under it is reached one
// component at a time, relative to the open folder and without following a
// link, so a link planted in the tree while files are written (or one that an
// archive tried to make) can never send a write elsewhere. Files are filled
// under a temporary name in their own folder and take their name last.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "domain/result.hpp"
#include "platform/file_ops.hpp"
#include "platform/local_fs.hpp"

namespace varnwick::platform {

struct AnchoredWriteOptions {
    // An existing plain file may be replaced (never a folder, a link or a
    // read-only file); without it an existing name fails with AlreadyExists.
    bool replace_allowed = false;
    std::optional<TimeSpec> modified;
    // Runs after the content is written and before the name is taken; an
    // error (a cancel) removes the temporary file.
    std::function<Status()> before_commit;
};

class AnchoredFolder {
public:
    // Opens an existing folder (links on the way to it are the caller's
    // business: check the path first).
    static Result<AnchoredFolder> open(const std::string& folder);

    const std::string& path() const { return path_; }

    // `relative` is "/"-separated, with no empty, "." or ".." components.
    // Creates the folder and its missing parents below the anchor.
    Status make_folders(std::string_view relative) const;
    // Whether anything, a link included, has that name.
    Result<bool> exists(std::string_view relative) const;
    // Creates missing parent folders, writes the content into a temporary
    // file beside the target and gives it the target's name.
    Status write_file(std::string_view relative, const AnchoredWriteOptions& options,
                      const std::function<Status(int fd)>& content) const;

private:
    AnchoredFolder(Fd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
    Fd fd_;
    std::string path_;
};

}  // namespace varnwick::platform
