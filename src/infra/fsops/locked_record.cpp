/*
 * Publishes a small file by writing and syncing it under a temporary name, then renaming it, and
 * keeps the temporary file's descriptor open in the returned record until the record is removed or
 * let go.
 */
#include "infra/fsops/locked_record.hpp"

#include "platform/temp_files.hpp"

namespace varnwick {

// Deletes before closing, so that no other process finds the file unlocked and takes it for one
// left by a dead process.
void LockedRecord::remove() {
    if (path_.empty()) return;
    (void)platform::remove_file(path_);
    let_go();
}

void LockedRecord::let_go() {
    (void)fd_.close();
    path_.clear();
}

Result<LockedRecord> locked_record_write(const std::string& folder, std::string_view name, std::string_view bytes) {
    auto temp = platform::create_temp_file(folder, name, 0600);
    if (!temp) return std::move(temp).take_error();
    auto fail = [&](Error e) -> Result<LockedRecord> {
        (void)platform::remove_file(temp->path);
        return e;
    };
    if (auto s = platform::write_all(temp->fd.get(), bytes); !s) return fail(s.error());
    if (auto s = platform::sync_file(temp->fd.get()); !s) return fail(s.error());
    LockedRecord record;
    record.path_ = platform::join_path(folder, name);
    if (auto s = platform::rename_noreplace(temp->path, record.path_); !s) return fail(s.error());
    record.fd_ = std::move(temp->fd);
    // The temporary name is gone by now, so the record deletes the file under its final name
    // instead of calling fail.
    if (auto s = platform::fsync_dir(folder); !s) {
        record.remove();
        return s.error();
    }
    return record;
}

}  // namespace varnwick
