#include "sshd_peer.hpp"

#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace varnwick::testing {
namespace {

// The mode is set by chmod after the file is written and closed, so the umask does not affect it.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
}

std::string temp_root() {
    const char* base = ::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/varnwick-sshd-XXXXXX";
    // mkdtemp replaces the X's inside the pattern's own buffer and returns a pointer to it; the
    // returned string is a copy, made before the pattern goes away.
    return ::mkdtemp(pattern.data());
}

}  // namespace

Sshd::Sshd(SshdOptions options) : options_(options) {
    // mkdtemp creates the folder with mode 0700. It is opened to 0755 so that a throw-away user
    // can reach the files below it.
    folder_ = temp_root();
    ::chmod(folder_.c_str(), 0755);
    files_ = folder_ + "/files";
    home_ = folder_ + "/home";
    std::filesystem::create_directories(files_);
    std::filesystem::create_directories(home_);
    // Saved before HOME is changed. An unset HOME stays distinct from an empty one, so the
    // destructor knows whether to set or unset it.
    if (const char* h = ::getenv("HOME")) saved_home_ = h;
    ::setenv("HOME", home_.c_str(), 1);

    int status = 0;
    // The empty passphrase after "-N" keeps ssh-keygen from asking for one.
    run_output({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", folder_ + "/host_ed25519"}, &status);
    client_key_ = folder_ + "/client_ed25519";
    run_output({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", client_key_}, &status);
    std::ifstream pub(client_key_ + ".pub");
    std::stringstream authorized;
    authorized << pub.rdbuf();
    write_file(folder_ + "/authorized_keys", authorized.str(), 0600);
    std::error_code ignored;
    std::filesystem::create_directories("/run/sshd", ignored);  // a root sshd needs it
    const passwd* pw = ::getpwuid(::geteuid());
    key_user_ = pw ? pw->pw_name : "root";

    if (options_.password_logins) {
        // Returning here leaves no server running, and user_ is still empty, so the destructor
        // removes no account.
        if (::geteuid() != 0) {
            why_not_ = "password logins need a throw-away user, which needs root";
            return;
        }
        user_ = "vwsftp" + std::to_string(std::random_device{}() % 1000000);
        run_output({"useradd", "-M", "-d", files_, "-s", "/bin/sh", user_}, &status);
        if (status != 0) {
            why_not_ = "useradd failed";
            // The name may belong to an account this object did not create; clearing it keeps the
            // destructor from deleting that one.
            user_.clear();
            return;
        }
        ::chmod(files_.c_str(), 0777);
        run_output({"sh", "-c", "echo '" + user_ + ":" + kPassword + "' | chpasswd"}, &status);
    }

    // Refused requests need no shell: internal-sftp takes -P itself. Only
    // limits need one, and that goes through the user's shell.
    std::string subsystem = "internal-sftp";
    if (!options_.denied_requests.empty()) subsystem += " -P " + options_.denied_requests;
    // Limits set with ulimit survive exec, so the script sets them and then becomes the sftp
    // server. Denied requests are passed on here too, since this subsystem replaces the string
    // built above.
    if (options_.file_size_limit || options_.open_files_limit) {
        subsystem = folder_ + "/limited-sftp";
        std::string script = "#!/bin/sh\n";
        if (options_.file_size_limit) {
            // Without ignoring SIGXFSZ the server would die on the first write past the limit.
            script += "trap '' XFSZ\nulimit -f " + std::to_string(*options_.file_size_limit) + "\n";
        }
        if (options_.open_files_limit) script += "ulimit -n " + std::to_string(*options_.open_files_limit) + "\n";
        script += "exec /usr/lib/openssh/sftp-server";
        if (!options_.denied_requests.empty()) script += " -P " + options_.denied_requests;
        write_file(subsystem, script + "\n", 0755);
    }
    port_ = free_port();
    config_ = folder_ + "/sshd_config";
    std::ostringstream c;
    // StrictModes is off because the key file may lie below a world-writable folder such as /tmp,
    // which sshd would otherwise reject.
    c << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << folder_ << "/host_ed25519\n"
      << "PidFile " << folder_ << "/sshd.pid\nAuthorizedKeysFile " << folder_ << "/authorized_keys\n"
      << "StrictModes no\nPermitRootLogin prohibit-password\nPrintMotd no\n"
      << "UsePAM " << (options_.password_logins ? "yes" : "no") << "\n"
      << "PasswordAuthentication " << (options_.password_method ? "yes" : "no") << "\n"
      << "KbdInteractiveAuthentication yes\nLogLevel VERBOSE\nMaxStartups 100\n"
      // bash started by sshd reads the user's ~/.bashrc, whatever that runs,
      // unless it believes itself nested.
      << "SetEnv SHLVL=1\n"
      << "Subsystem sftp " << subsystem << "\n";
    write_file(config_, c.str());
    start();
}

void Sshd::start() {
    // sshd needs an absolute path to run itself again for connections. "-D" keeps it in the
    // foreground, so process_ holds the pid of the real listener, and "-e" logs to stderr instead
    // of syslog.
    process_.start({"/usr/sbin/sshd", "-D", "-e", "-f", config_}, folder_ + "/sshd.log");
    if (!wait_for_port(port_)) {
        why_not_ = "sshd did not start: " + log();
        process_.stop();
    }
}

// The server loads its host key at start, hence the stop and restart. Both old files go first,
// because ssh-keygen asks before overwriting a key.
void Sshd::regenerate_host_key() {
    process_.stop();
    std::filesystem::remove(folder_ + "/host_ed25519");
    std::filesystem::remove(folder_ + "/host_ed25519.pub");
    int status = 0;
    run_output({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", folder_ + "/host_ed25519"}, &status);
    start();
}

// Walks down the process tree, since pgrep -P lists direct children only. If listener 100 has
// child 101, and that has child 102, the result is 101 and 102; the listener itself is left out.
std::vector<pid_t> Sshd::session_pids() const {
    std::vector<pid_t> found;
    std::vector<pid_t> parents{process_.pid()};
    while (!parents.empty()) {
        const pid_t parent = parents.back();
        parents.pop_back();
        std::istringstream children(run_output({"pgrep", "-P", std::to_string(parent)}));
        for (pid_t child = 0; children >> child;) {
            found.push_back(child);
            parents.push_back(child);
        }
    }
    return found;
}

std::string Sshd::log() const {
    std::ifstream in(folder_ + "/sshd.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The server stops first, as userdel refuses an account with running processes. The account's home
// is files_, so removing the folder at the end deletes it as well.
Sshd::~Sshd() {
    process_.stop();
    if (!user_.empty()) {
        int status = 0;
        run_output({"userdel", user_}, &status);
    }
    if (saved_home_) {
        ::setenv("HOME", saved_home_->c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    // Errors go into a code because an exception leaving a destructor would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace varnwick::testing
