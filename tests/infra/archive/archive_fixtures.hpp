#pragma once
// What the archive tests share: a private folder under $TMPDIR removed after
// each test, outside archivers run with an argument vector, and small writers
// for the archives no outside tool makes (hostile names, lying sizes, links,
// a stored RAR4).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/scratch.hpp"

namespace varnwick::test {

// Exit status of a program run with `argv` in `cwd` (stdout and stderr to
// /dev/null unless captured); -1 when it cannot be started.
int run_tool(const std::vector<std::string>& argv, const std::string& cwd, std::string* out = nullptr);

// True when the program is on PATH.
bool have_tool(const std::string& name);

class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(std::string_view rel) const;
    void write(std::string_view rel, std::string_view bytes) const;
    std::string read(std::string_view rel) const;
    void mkdirs(std::string_view rel) const;
    // Runs an outside tool in the test folder and expects it to succeed.
    void tool(const std::vector<std::string>& argv, std::string_view cwd = "") const;
    // "diff -r" of two folders below the test folder: empty when equal.
    std::string diff_trees(std::string_view a, std::string_view b) const;

    std::optional<TempFolder> scratch;
    std::string root;
};

// A folder of files with varied content and names (nested folders, an empty
// file, an empty folder, Cyrillic and emoji names, a 300 KB compressible and
// a 200 KB random file) below `folder`.
void make_sample_tree(const std::string& folder);

struct ZipMember {
    std::string name{};  // raw bytes as stored
    std::string data{};
    bool deflate = false;
    bool utf8_flag = false;
    std::uint16_t made_by = 0x031E;  // Unix, 3.0
    std::uint32_t external = 0;
    std::optional<std::uint32_t> stated_size{};  // what the directory claims
    std::optional<std::uint32_t> stated_crc{};
    std::optional<std::uint16_t> method{};  // overrides the method field
    bool encrypted = false;
    std::uint16_t dos_time = 0x6000;
    std::uint16_t dos_date = 0x5A21;
};

// A plain ZIP of these members, written as they are described.
std::string zip_bytes(const std::vector<ZipMember>& members, std::string_view comment = "");
// Raw Deflate of `data`.
std::string deflate_raw(std::string_view data);
// A Deflate stream of `zeros` zero bytes, made without holding them.
std::string deflate_zeros(std::uint64_t zeros);

struct TarMember {
    std::string name{};
    // '0' file, '5' folder, '1' hard link, '2' symbolic link, '3' device, 'x' pax header
    char type = '0';
    std::string data{};
    std::string link{};
};
// A gzip-compressed ustar archive.
std::string tar_gz_bytes(const std::vector<TarMember>& members);

// A RAR 4 archive of stored files.
std::string rar4_stored_bytes(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace varnwick::test
