/*
 * Chooses the desktop's programs, builds their argument vectors and starts them detached. Both
 * opening a terminal and editing a file in one rely on terminal_program for the choice. The editor
 * function only returns a vector and leaves the starting to its caller.
 */
#include "platform/desktop_open.hpp"

#include <unistd.h>

#include <cstdlib>

#include "platform/process_launch.hpp"

namespace varnwick::platform {
namespace {

// PATH lookup the way posix_spawnp does it, to choose between programs
// before starting one.
bool program_on_path(const std::string& program) {
    if (program.empty()) return false;
    // A name with a slash is a path already and is not searched for.
    if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view dirs = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = dirs.find(':');
        // Without a further colon, substr takes all that is left, so the last entry is tested
        // before the loop ends.
        std::string dir(dirs.substr(0, colon));
        // An empty PATH entry, as in "/usr/bin::/bin", means the current folder.
        if (dir.empty()) dir.assign(1, '.');
        std::string candidate = std::move(dir);
        candidate += '/';
        candidate += program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        dirs.remove_prefix(colon + 1);
    }
}

std::vector<std::string> env_words(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return {};
    return split_command_words(v);
}

}  // namespace

Status desktop_open(const std::string& path) {
    LaunchRequest req{{"xdg-open", path}, std::nullopt};
    if (auto s = launch_detached(req); !s) return program_start_error(s.error(), "xdg-open");
    return {};
}

std::optional<std::vector<std::string>> terminal_program() {
    if (program_on_path("x-terminal-emulator")) return std::vector<std::string>{"x-terminal-emulator"};
    // These words are not looked up on PATH, so a wrong program name shows only when it is
    // started.
    auto words = env_words("TERMINAL");
    if (!words.empty()) return words;
    return std::nullopt;
}

Status open_terminal_in(const std::string& folder) {
    auto terminal = terminal_program();
    // Nothing was launched that could fail, so a NotFound error is made up to get the usual start
    // message.
    if (!terminal) return program_start_error(Error(ErrorKind::NotFound, ""), "x-terminal-emulator");
    LaunchRequest req{*terminal, folder};
    if (auto s = launch_detached(req); !s) return program_start_error(s.error(), terminal->front());
    return {};
}

std::vector<std::string> environment_editor_argv(const std::string& file) {
    auto editor = env_words("VISUAL");
    if (editor.empty()) editor = env_words("EDITOR");
    if (editor.empty()) return {};
    auto terminal = terminal_program();
    if (!terminal) return {};
    std::vector<std::string> argv = *terminal;
    // Every terminal that stands in for x-terminal-emulator runs the words
    // after -e as the command's argument vector.
    argv.emplace_back("-e");
    // With xterm as the terminal, VISUAL=vim and the file "/tmp/a b", the result is xterm, -e,
    // vim, "/tmp/a b". The file is added after the splitting, so its spaces do not break it up.
    argv.insert(argv.end(), editor.begin(), editor.end());
    argv.push_back(file);
    return argv;
}

}  // namespace varnwick::platform
