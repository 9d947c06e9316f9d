/*
 * Starts other programs from an argument vector and turns an editor command text into such a
 * vector. editor_argv splits the text and puts the file path in; its result has the form
 * LaunchRequest::argv takes, and spawn_process hands that to posix_spawnp with a fresh signal
 * state and session. launch_detached adds a background thread that reaps the child, whereas a
 * direct caller of spawn_process must do so itself. program_start_error rewords a failed start.
 */
#include "platform/process_launch.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "domain/unicode_text.hpp"
#include "platform/background_thread.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"

extern char** environ;

namespace varnwick::platform {
namespace {

// Pairs each init with its destroy, so that every return from spawn_process releases both objects.
struct SpawnAttributes {
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    SpawnAttributes() {
        posix_spawnattr_init(&attr);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
};

}  // namespace

Result<pid_t> spawn_process(const LaunchRequest& request) {
    if (request.argv.empty() || request.argv.front().empty()) {
        return Error(ErrorKind::InvalidInput, msg("no program specified"));
    }
    SpawnAttributes sa;
    // The program outlives us and must not share our process group or
    // inherit ignored signals and our blocked signal mask.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // A handler is reset by exec anyway, but an ignored signal stays ignored: a program started
    // with SIGPIPE ignored would see EPIPE from a write instead of being ended.
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&sa.attr, &none);
    posix_spawnattr_setsigdefault(&sa.attr, &defaults);
    // The mask and the default set take effect only with their flags; the new session also
    // detaches the program from our controlling terminal.
    posix_spawnattr_setflags(&sa.attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (request.working_dir && !request.working_dir->empty()) {
        posix_spawn_file_actions_addchdir_np(&sa.actions, request.working_dir->c_str());
    }
    // The pointers borrow the strings of the request, which outlive the call; the vector must end
    // with a null pointer.
    std::vector<char*> argv;
    argv.reserve(request.argv.size() + 1);
    for (const auto& a : request.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &sa.actions, &sa.attr, argv.data(), environ);
    if (rc != 0) return error_from_errno(rc);
    return pid;
}

Status launch_detached(const LaunchRequest& request) {
    auto pid = spawn_process(request);
    if (!pid) return std::move(pid).take_error();
    const pid_t child = *pid;
    // The reaper waits on the child's pidfd beside a stop signal, so that the
    // program's exit does not wait for a program it launched: that child is
    // then handed to init with the rest of our process.
    struct ReaperFds {
        explicit ReaperFds(pid_t of) : pidfd(static_cast<int>(::syscall(SYS_pidfd_open, of, 0))) {}
        int pidfd;
        int stop = eventfd(0, EFD_CLOEXEC);
        ReaperFds(const ReaperFds&) = delete;
        ReaperFds& operator=(const ReaperFds&) = delete;
        ~ReaperFds() {
            if (pidfd >= 0) ::close(pidfd);
            if (stop >= 0) ::close(stop);
        }
    };
    // Both callbacks below hold the descriptors, so neither is closed while the other callback may
    // still use it.
    auto fds = std::make_shared<ReaperFds>(child);
    // Without them the program runs anyway and is reaped at our exit.
    if (fds->pidfd < 0 || fds->stop < 0) return {};
    (void)start_background_thread(
        "process-reaper",
        [child, fds] {
            pollfd p[2] = {{fds->pidfd, POLLIN, 0}, {fds->stop, POLLIN, 0}};
            while (::poll(p, 2, -1) < 0 && errno == EINTR) {}
            // The pidfd turns readable when the child exits, so waitpid returns at once. After a
            // stop signal alone the wait is skipped, since it would block until the program ends.
            if (p[0].revents) {
                int status = 0;
                while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
            }
        },
        [fds] { (void)eventfd_write(fds->stop, 1); });
    return {};
}

// The text "my tool" -a"b c" gives the two words my tool and -ab c: quotes inside a word join
// their content to it. A quote left open runs to the end of the text.
std::vector<std::string> split_command_words(std::string_view text) {
    std::vector<std::string> words;
    std::string word;
    bool started = false;
    bool quoted = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        auto cp = next_code_point(text, pos);
        if (cp && *cp == U'"') {
            quoted = !quoted;
            started = true;
            continue;
        }
        if (cp && !quoted && is_unicode_space(*cp)) {
            if (started) words.push_back(std::move(word));
            word.clear();
            started = false;
            continue;
        }
        // Also reached when next_code_point yields no code point; the bytes it passed over are
        // kept as they are.
        word.append(text.substr(start, pos - start));
        started = true;
    }
    if (started) words.push_back(std::move(word));
    return words;
}

Result<std::vector<std::string>> editor_argv(std::string_view command, const std::string& file) {
    std::string_view trimmed = trim_unicode_space(command);
    std::vector<std::string> words;
    auto whole = trimmed.empty() ? Result<FileMetadata>(Error{}) : stat_path(std::string(trimmed), Follow::Yes);
    if (whole && !whole->is_dir()) {
        words.emplace_back(trimmed);
    } else {
        words = split_command_words(trimmed);
    }
    if (words.empty()) {
        return Error(ErrorKind::InvalidInput, msg("no program specified"));
    }
    bool substituted = false;
    // Starts at 1, so a "%f" in the program word itself is left alone.
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string& w = words[i];
        if (w.find("%f") == std::string::npos) continue;
        // Built apart from the word, so that a "%f" inside the file path is not expanded again.
        // With the file /a/b, --open=%f:1 becomes --open=/a/b:1.
        std::string out;
        for (std::size_t p = 0; p < w.size();) {
            if (w.compare(p, 2, "%f") == 0) {
                out += file;
                p += 2;
            } else {
                out += w[p++];
            }
        }
        w = std::move(out);
        substituted = true;
    }
    if (!substituted) words.push_back(file);
    return words;
}

Error program_start_error(const Error& error, std::string_view program) {
    if (error.kind != ErrorKind::NotFound) return error;
    return Error(ErrorKind::NotFound, msg("program “{}” not found", program));
}

}  // namespace varnwick::platform
