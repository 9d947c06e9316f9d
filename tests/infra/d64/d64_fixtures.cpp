/*
 * Gives the disk image tests scratch folders, whole-file access, outside programs and byte-level
 * edits of images in memory. A test builds or patches a Bytes image, may write it into a TempDir
 * and can run a tool there. The tool's output goes to a log in the working folder, which read_file
 * loads back. The image editors write straight at computed offsets, so the caller must pass a
 * sector that exists in the image.
 */
#include "d64_fixtures.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string_view>

#include "infra/d64/format.hpp"

extern char** environ;

namespace varnwick::testing {

TempDir::TempDir() {
    // mkdtemp replaces the X characters in place, so the name needs a writable buffer and is
    // stored only after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "varnwick-d64-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    // With an error code, a failed removal is ignored instead of throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const Bytes& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

ToolRun run_tool(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    ToolRun run;
    const auto log = cwd / ".tool-output";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // File actions run in the order they were added: stdout is opened on the log first, then
    // stderr is duplicated from it, so both share one file position.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The tools see the temp folder as their home and no XDG folders of the user.
    const std::string home = "HOME=" + cwd.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view var(*e);
        if (var.starts_with("HOME=") || var.starts_with("XDG_")) continue;
        env.push_back(*e);
    }
    env.push_back(const_cast<char*>(home.c_str()));
    env.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    // A program that cannot be started leaves exit_code at -1 and the output empty.
    if (rc != 0) return run;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return run;
    }
    // Death by a signal also gives -1.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const Bytes text = read_file(log);
    run.out.assign(text.begin(), text.end());
    std::filesystem::remove(log);
    return run;
}

bool tool_available(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The test includes equality because a trailing colon puts start exactly at the end; that last
    // piece is empty and is skipped.
    while (start <= dirs.size()) {
        const auto end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

void put_entry(Bytes& image, unsigned dir_sector, unsigned slot_number, std::uint8_t type_byte, const std::string& name,
               std::uint8_t track, std::uint8_t sector, std::uint16_t blocks) {
    std::uint8_t* s = image.data() + d64_offset(18, dir_sector) + slot_number * 32;
    // Bytes 0 and 1 stay as they are, since in slot 0 they hold the sector's chain link.
    std::fill(s + 2, s + 32, 0);
    s[2] = type_byte;
    s[3] = track;
    s[4] = sector;
    std::fill(s + 5, s + 21, 0xA0);
    for (std::size_t i = 0; i < name.size() && i < 16; ++i) s[5 + i] = std::uint8_t(name[i]);
    // Low byte first: 664 blocks is 0x0298, stored as 0x98, 0x02.
    s[30] = blocks & 0xFF;
    s[31] = blocks >> 8;
}

void link(Bytes& image, unsigned t, unsigned s, std::uint8_t next_t, std::uint8_t next_s) {
    image[d64_offset(t, s)] = next_t;
    image[d64_offset(t, s) + 1] = next_s;
}

void add_error_table(Bytes& image, std::uint8_t code) {
    // Counted before the image grows, so the image must not have a table yet.
    const std::size_t sectors = image.size() / kSectorSize;
    image.insert(image.end(), sectors, code);
}

Bytes pattern(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(n);
    // The standard fixes the mt19937 sequence, so a seed gives the same bytes everywhere.
    for (auto& b : out) b = std::uint8_t(rng());
    return out;
}

}  // namespace varnwick::testing
