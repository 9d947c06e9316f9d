#pragma once
// Fixtures for the disk image tests: temporary folders, hand-made images and
// the outside tools (cc1541, cbmconvert) run with an argument vector.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "blank_image.hpp"

namespace varnwick::testing {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system temp folder, removed at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

Bytes read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const Bytes& data);

struct ToolRun {
    int exit_code = -1;
    std::string out;  // stdout and stderr together
};
// Runs a program found on PATH with `args` in folder `cwd`.
ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd);
bool tool_available(const std::string& name);

// Puts a directory entry into `slot_number` (0–7) of directory sector (18, dir_sector).
void put_entry(Bytes& image, unsigned dir_sector, unsigned slot_number, std::uint8_t type_byte, const std::string& name,
               std::uint8_t track, std::uint8_t sector, std::uint16_t blocks);
// Links sector (t, s) to (next_t, next_s) (next_t 0: last sector, next_s its last byte).
void link(Bytes& image, unsigned t, unsigned s, std::uint8_t next_t, std::uint8_t next_s);
// Adds an error table with `code` for every sector.
void add_error_table(Bytes& image, std::uint8_t code);

// Random bytes from a fixed seed.
Bytes pattern(std::size_t n, std::uint32_t seed);

}  // namespace varnwick::testing
