/*
 * Starts an X server, learns its display number through a pipe and runs programs against it. An
 * empty display() after construction means that no server came up, so callers check it before
 * using run(). Programs started in the background are kept in a list until stop_helpers ends and
 * reaps them; the destructor does that before it stops the server they are connected to. read_file
 * picks up the output that run() put into a file.
 */
#pragma once
// A private Xvfb for clipboard tests, started with -displayfd so that a free
// display number is found without guessing; tests skip when it cannot start.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

class PrivateXServer {
public:
    PrivateXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        // The child is told the descriptor's number as text; this works because a plain pipe stays
        // open, under the same number, in the spawned program.
        std::string fd_text = std::to_string(fds[1]);
        std::vector<std::string> args{"Xvfb", "-displayfd", fd_text, "-nolisten", "tcp", "-screen", "0", "64x64x24"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to drop its copy of the write end, or the loop below would never see the
        // end of the pipe when Xvfb exits without a word.
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            return;
        }
        // The reads block until Xvfb writes its number and a line end: "7\n" gives ":7". If the
        // pipe ends before any digit, the display name stays empty.
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~PrivateXServer() {
        stop_helpers();
        // The test matters: kill with -1 would signal every process this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& display() const { return display_; }

    // Ends the programs started in the background.
    void stop_helpers() {
        for (pid_t p : helpers_) {
            kill(p, SIGTERM);
            waitpid(p, nullptr, 0);
        }
        helpers_.clear();
    }

    // Runs a program against this display with stdin from `input` (when
    // given) and stdout into `output`; waits unless `background`.
    int run(std::vector<std::string> args, const std::string& output, const std::optional<std::string>& input = {},
            bool background = false) {
        std::vector<std::string> env_text;
        for (char** e = environ; *e; ++e) {
            // An inherited DISPLAY is left out, as two entries of that name would leave it open
            // which one the program takes.
            if (std::string_view(*e).starts_with("DISPLAY=")) continue;
            env_text.emplace_back(*e);
        }
        env_text.push_back("DISPLAY=" + display_);
        // The pointers reach into the strings of env_text, which must not change or go away before
        // the spawn.
        std::vector<char*> envp;
        for (auto& e : env_text) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (input) posix_spawn_file_actions_addopen(&actions, 0, input->c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        if (background) {
            // For a background program, 0 means only that it was started; its exit status is never
            // reported.
            helpers_.push_back(pid);
            return 0;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // A program ended by a signal has no exit status and gives -1, the same as one that could
        // not be started.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::vector<pid_t> helpers_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
