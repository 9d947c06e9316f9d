#pragma once
// The temporary files every writer of ours fills before they take their
// final name. Each is named ".{base}.varnwick-{6 letters or digits}.tmp" so
// that it is recognisably ours, and is locked (flock) from the moment it
// exists until its writer lets it go; the lock ends with the process, so a
// file of that form that nobody holds was left by a writer that died. The
// next writer in that folder sweeps such files away.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/result.hpp"
#include "platform/file_ops.hpp"

namespace varnwick::platform {

struct TempFile {
    Fd fd;
    std::string path;
};

// A new, locked, empty file in `folder`, named after `base` (shortened so
// that the name fits); `path` is where it lies.
Result<TempFile> create_temp_file(const std::string& folder, std::string_view base, std::uint32_t mode);

// The same in an open folder; `name` receives the file's name in it.
Result<Fd> create_temp_file_at(int dirfd, std::string_view base, std::uint32_t mode, std::string& name);

// Whether a name has the form of our temporary files.
bool is_temp_file_name(std::string_view name);

// Removes the temporary files in the folder that no running writer holds;
// the number removed.
std::size_t remove_stale_temp_files(const std::string& folder);
std::size_t remove_stale_temp_files_at(int dirfd);

// Sweeps the open folder before a writer of ours makes a temporary file
// there, unless nothing in the folder has changed since this process last
// swept it or wrote there (the folder's modification time tells): a writer
// that died meanwhile has changed it. So writing many files into one folder
// reads the folder once. Writers of ours working side by side in one folder
// change it under each other's eyes: while one of them is at work there, the
// folder was swept when the first began, and is not read again.
void sweep_stale_temp_files(int dirfd);
// Records the folder as it is after this process's own change in it.
void note_own_change(int dirfd);

// A writer of ours at work in the open folder, from its sweep to its rename.
class OwnWriterInFolder {
public:
    explicit OwnWriterInFolder(int dirfd);
    ~OwnWriterInFolder();
    OwnWriterInFolder(const OwnWriterInFolder&) = delete;
    OwnWriterInFolder& operator=(const OwnWriterInFolder&) = delete;

private:
    std::uint64_t dev_ = 0, ino_ = 0;
    bool counted_ = false;
};

}  // namespace varnwick::platform
