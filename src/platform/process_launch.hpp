#pragma once
// Starting other programs: always posix_spawnp with an argument vector, never
// a shell, so a path with spaces, quotes or shell syntax reaches the program
// as one argument. The started program runs on its own; nobody waits for it.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/result.hpp"

namespace varnwick::platform {

struct LaunchRequest {
    // argv[0] is the program: looked up in PATH unless it holds a "/".
    std::vector<std::string> argv;
    // The started program's current folder; ours when absent.
    std::optional<std::string> working_dir;
};

// Starts the program in a session of its own with default signal handling
// and returns its process id; the caller reaps it. A missing program gives
// the errno error of the NotFound kind.
Result<pid_t> spawn_process(const LaunchRequest& request);

// Starts the program and returns at once; a background thread reaps it so
// that no zombie is left behind.
Status launch_detached(const LaunchRequest& request);

// Splits a command text into words: a double quote toggles quoting and is
// dropped (but starts a word, so "" yields an empty word); outside quotes
// Unicode white space separates words; there is no escape character.
std::vector<std::string> split_command_words(std::string_view text);

// The argument vector for an editor command and a file: every "%f" inside
// a word becomes the path (as part of that one argument); without any "%f"
// the path is appended as the last argument. When the trimmed command as a
// whole names an existing file (a program path with spaces, unquoted) it is
// the program itself. An empty word list gives "no program specified".
Result<std::vector<std::string>> editor_argv(std::string_view command, const std::string& file);

// "program “{}” not found" for a start failure of the NotFound kind; any
// other error comes back unchanged.
Error program_start_error(const Error& error, std::string_view program);

}  // namespace varnwick::platform
