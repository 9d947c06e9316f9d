#pragma once
// Plain reads, writes and positions on an open file descriptor, for writers
// that produce a file in one pass and patch a few bytes behind them.
#include <cstdint>
#include <span>
#include <string>

#include "domain/result.hpp"
#include "platform/file_ops.hpp"

namespace varnwick::platform {

// Up to `out.size()` bytes; 0 at the end. Interrupted reads are retried.
Result<std::size_t> read_some(int fd, std::span<std::uint8_t> out);
// Fills `out` from `offset` without moving the file position; fewer bytes
// only where the file ends.
Result<std::size_t> read_at(int fd, std::uint64_t offset, std::span<std::uint8_t> out);
// Writes every byte at `offset` without moving the file position.
Status write_at(int fd, std::uint64_t offset, std::span<const std::uint8_t> bytes);
// The current position of the file.
Result<std::uint64_t> file_position(int fd);
// Moves the position to the start.
Status rewind_file(int fd);
// A second descriptor of the same open file (shared position).
Result<Fd> duplicate_fd(int fd);
// An open, empty file without a name in the folder for temporary files,
// gone when closed.
Result<Fd> anonymous_temp_file();

// A regular file held for reading under a shared open-file-description
// lock: another program that takes a write lock waits or fails until it is
// let go. A lock held for writing elsewhere gives WouldBlock; a link or
// anything but a regular file gives PermissionDenied.
Result<Fd> open_read_locked(const std::string& path);

}  // namespace varnwick::platform
