/*
 * Finds the block device behind a mount point in the kernel's mount table, then has udisksctl
 * unmount it and switch it off. Only the first step decides the result. Each run blocks the caller
 * until the program has closed its output and ended.
 */
#include "platform/drive_eject.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_error.hpp"
#include "platform/process_launch.hpp"

extern char** environ;

namespace varnwick::platform {
namespace {

// Reads until the end instead of asking for a size, because files under /proc report a size of 0.
// A file that cannot be opened gives empty text.
std::string file_text(const std::string& path) {
    std::string out;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Runs the program with its standard error read back; its exit status and
// what it wrote there.
Result<std::pair<int, std::string>> run_for_status(const std::vector<std::string>& argv) {
    int pipe_fds[2];
    // Close-on-exec keeps the pipe out of programs started meanwhile by other threads; a write end
    // held there would delay the end of the output. The copies made by dup2 do not carry the flag.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return error_from_errno(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Standard output goes into the same pipe, so the returned text may hold both streams.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number itself, which is why rc and not errno is turned into
    // the error.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    // Our own write end must be closed before reading starts, or read would wait forever for an
    // end that cannot come.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        return program_start_error(error_from_errno(rc), argv[0]);
    }
    std::string output;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Reading goes on past the limit with the text thrown away, so the program cannot block on
        // a full pipe. At most 16383 + 4096 bytes are kept.
        if (output.size() < 16384) output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // Death by a signal is reported as shells do it: signal 9 gives 137.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return std::pair<int, std::string>{code, trimmed(std::move(output))};
}

}  // namespace

// Mount points are compared as exact text, so a trailing slash prevents a match. A later mount
// without a /dev/ source clears the earlier answer: a tmpfs mounted over a stick gives nothing.
std::optional<std::string> mount_device_of(const std::string& mount_point, const std::vector<MountInfo>& mounts) {
    std::optional<std::string> device;
    // The last mount on a point is the one in sight.
    for (const auto& m : mounts)
        if (m.mount_point == mount_point)
            device = m.source.rfind("/dev/", 0) == 0 ? std::optional(m.source) : std::nullopt;
    return device;
}

Status eject_drive(const std::string& mount_point) {
    const auto device = mount_device_of(mount_point, parse_mountinfo(file_text("/proc/self/mountinfo")));
    if (!device) return Error(ErrorKind::InvalidInput, msg("no removable drive is mounted there"));
    // Without user interaction udisksctl fails instead of waiting for a password. The arguments go
    // to it directly, with no shell to quote for.
    auto unmounted = run_for_status({"udisksctl", "unmount", "--no-user-interaction", "--block-device", *device});
    if (!unmounted) return std::move(unmounted).take_error();
    if (unmounted->first != 0) {
        // udisksctl's own words when it gave any.
        if (unmounted->second.empty())
            return Error(ErrorKind::Other, msg("udisksctl ended with code {}", unmounted->first));
        return Error(ErrorKind::Other, std::move(unmounted->second));
    }
    // Unmounted: the drive may be taken out whether or not it powers off.
    (void)run_for_status({"udisksctl", "power-off", "--no-user-interaction", "--block-device", *device});
    return {};
}

}  // namespace varnwick::platform
