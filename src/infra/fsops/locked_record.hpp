#pragma once
// A small file of ours that says what a running operation is doing, so that
// what it leaves when killed can be settled later: written whole under a
// locked temporary name of ours (swept like any other when the writer dies
// first), synced, then given its own name. The lock goes with the file and
// is held until the record is let go, so an unlocked record was left by a
// process that died.
#include <string>
#include <string_view>

#include "domain/result.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {

class LockedRecord {
public:
    LockedRecord() = default;
    LockedRecord(LockedRecord&&) noexcept = default;
    LockedRecord& operator=(LockedRecord&&) noexcept = default;
    ~LockedRecord() = default;

    // The work it described is over: the record goes, then its lock.
    void remove();
    // The record stays for whoever settles it later; only the lock goes.
    void let_go();
    const std::string& path() const { return path_; }

private:
    friend Result<LockedRecord> locked_record_write(const std::string& folder, std::string_view name,
                                                    std::string_view bytes);
    std::string path_;
    platform::Fd fd_;
};

// Writes `bytes` as `name` in `folder` (mode 0600); the folder is synced, so
// the record outlives a crash of the machine as well.
Result<LockedRecord> locked_record_write(const std::string& folder, std::string_view name, std::string_view bytes);

}  // namespace varnwick
