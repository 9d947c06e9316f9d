#pragma once
// Scratch space and daemons for tests: whatever a test makes goes away with
// the objects below, also when an assertion fails or the test throws.
//
// - TempFolder: a fresh folder "varnwick-<name>-XXXXXX" under $TMPDIR (else
//   /tmp) or a given folder, removed with everything in it when the object goes: folders a test
//   made unreadable or unwritable are opened up first, mounts left inside are
//   detached rather than emptied. scripts/test.sh points TMPDIR at a folder of
//   its own per run and fails the run with the names of whatever is left in
//   it, so never write "/tmp/..." in a test.
// - Daemon: a server started from an argument vector in a process group of
//   its own, its output appended to a log file, stopped by PID (TERM to the
//   group, KILL after a grace period) and reaped when the object goes. It
//   gets KILL from the kernel if the test process dies first. Keep the
//   program in the foreground (sshd -D, smbd --foreground, vsftpd with
//   listen=YES, dbus-daemon --nofork) with its configuration, sockets and
//   HOME inside a TempFolder, and start it from the test's own thread (the
//   parent-death signal follows the thread that started it).
// - free_tcp_port(): a port on 127.0.0.1 that nothing listens on right now.
//
// Shell tests source tests/support/scratch.sh, which offers the same.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace varnwick::test {

namespace scratch_detail {

// Mount points in /proc/self/mountinfo escape space, tab, newline and "\" as
// three octal digits.
inline std::string unescape_mount_point(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Detaches what is mounted below `root`, deepest first, so that removing the
// tree never empties another file system or the source of a bind mount.
inline void detach_mounts_below(const std::string& root) {
    std::ifstream in("/proc/self/mountinfo");
    std::vector<std::string> points;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string id, parent, device, source_root, point;
        fields >> id >> parent >> device >> source_root >> point;
        point = unescape_mount_point(point);
        if (point.size() > root.size() && point.compare(0, root.size(), root) == 0 && point[root.size()] == '/')
            points.push_back(point);
    }
    std::sort(points.rbegin(), points.rend());
    for (const auto& p : points) ::umount2(p.c_str(), MNT_DETACH);
}

// Gives the owner full rights on every folder of the tree (not following
// links), so that folders made 0555 or 0000 by a test can be emptied.
inline void open_up(const std::filesystem::path& dir) {
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    if ((st.st_mode & S_IRWXU) != S_IRWXU) ::chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->symlink_status(ec).type() == std::filesystem::file_type::directory) open_up(it->path());
}

}  // namespace scratch_detail

// Removes a tree a test made, whatever the test did to its permissions.
inline void remove_tree(const std::string& path) {
    if (path.empty()) return;
    scratch_detail::detach_mounts_below(path);
    scratch_detail::open_up(path);
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// The folder temporary folders go into: $TMPDIR when set, else /tmp.
inline std::filesystem::path temp_root() {
    std::error_code ec;
    auto root = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : root;
}

class TempFolder {
public:
    // `under` another folder than the temporary one, for a second file
    // system such as /dev/shm.
    explicit TempFolder(std::string_view name = "test", const std::filesystem::path& under = temp_root()) {
        std::string pattern = (under / ("varnwick-" + std::string(name) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
        path_ = std::move(pattern);
    }
    ~TempFolder() { remove_tree(path_); }
    TempFolder(TempFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempFolder& operator=(TempFolder&& other) noexcept {
        if (this != &other) {
            remove_tree(path_);
            path_ = std::exchange(other.path_, {});
        }
        return *this;
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view rel) const { return path_ + "/" + std::string(rel); }

private:
    std::string path_;
};

// Waits until a program takes connections on the Unix socket at `path`. The
// socket file appears when the program binds it, a moment before it listens:
// a client connecting in between is refused.
inline bool wait_for_unix_socket(const std::string& path, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) return false;
    std::copy(path.begin(), path.end(), a.sun_path);
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

class Daemon {
public:
    // Starts argv[0] (looked up in PATH) with this process's environment plus
    // `env` ("NAME=value", replacing a variable of the same name); standard
    // input is /dev/null, standard output and error are appended to `log`.
    Daemon(std::vector<std::string> argv, const std::string& log, const std::vector<std::string>& env = {}) {
        if (argv.empty()) throw std::invalid_argument("Daemon: no program");
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string_view var(*e);
            auto same_name = [&](const std::string& set) {
                auto eq = set.find('=');
                return var.substr(0, var.find('=')) == std::string_view(set).substr(0, eq);
            };
            if (std::none_of(env.begin(), env.end(), same_name)) environment.emplace_back(var);
        }
        environment.insert(environment.end(), env.begin(), env.end());
        // Only async-signal-safe calls may follow fork in a threaded process,
        // so every array the child needs is made before.
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        for (auto& e : environment) envp.push_back(e.data());
        args.push_back(nullptr);
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::system_error(errno, std::generic_category(), "fork");
        if (pid_ == 0) {
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);  // the test died before the line above
            int in = ::open("/dev/null", O_RDONLY);
            int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (in < 0 || out < 0) ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(out, 2);
            ::close_range(3, ~0U, 0);
            ::execvpe(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::setpgid(pid_, pid_);  // also here, so that the group exists before any stop
    }
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    pid_t pid() const { return pid_; }

    // False once the program has ended (its wait status is then kept).
    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, &status_, WNOHANG) != pid_) return true;
        end_group();
        return false;
    }

    // Waits until 127.0.0.1:`port` accepts a connection; false when the
    // program ended or the time ran out first.
    bool wait_for_port(int port, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running()) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(static_cast<std::uint16_t>(port));
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            ::close(fd);
            if (up) return true;
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // TERM to the program's group, KILL after `grace`; gives the wait status
    // (also when it had ended by itself).
    int stop(std::chrono::milliseconds grace = std::chrono::seconds(5)) {
        if (pid_ <= 0 || !running()) return status_;
        ::kill(-pid_, SIGTERM);
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + grace;
        while (std::chrono::steady_clock::now() < until) {
            if (!running()) return status_;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status_, 0);
        end_group();
        return status_;
    }

private:
    // Workers the program forked into its group do not outlive it.
    void end_group() {
        ::kill(-pid_, SIGKILL);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int status_ = 0;
};

// A TCP port on 127.0.0.1 that is free now (the kernel's choice); the server
// given it should start soon after.
inline int free_tcp_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = -1;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (fd >= 0) ::close(fd);
    if (port < 0) throw std::system_error(errno, std::generic_category(), "no free port");
    return port;
}

}  // namespace varnwick::test
