/*
 * Starts real FTP servers as child processes, with their configuration and certificates, and takes
 * them down again. Short-lived tools such as openssl and dpkg go through run_output, which waits
 * for them, while daemons go through ServerProcess, which holds one pid. A server constructor
 * creates the served folder, picks a port, writes the configuration, starts the daemon and then
 * polls the port. Teardown disconnects the client first, then kills the forked sessions, and ends
 * and reaps the daemon last. Process relations are read from /proc, so this code depends on Linux.
 */
#include "infra/ftp/ftp_peers.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "infra/ftp/ftp_session.hpp"

extern char** environ;

namespace varnwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The result points into the strings of `argv`, so `argv` must outlive it and stay unchanged until
// the spawn call returns. The closing null pointer is how the spawn functions find the end of the
// list.
std::vector<char*> c_args(const std::vector<std::string>& argv) {
    std::vector<char*> out;
    for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
    out.push_back(nullptr);
    return out;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

pid_t parent_of(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The program name sits in parentheses and may itself hold spaces or parentheses, so the
    // fields are counted from the last ')'. For "42 (a) b) S 7" the rest is "S 7", which gives
    // state S and parent 7.
    const auto close = line.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = -1;
    rest >> state >> ppid;
    return ppid;
}

// A process counts as gone when its stat file can't be read or its state is Z. A zombie has
// already ended but keeps its /proc entry until its own parent reaps it, which the test can't do
// for a daemon's children.
bool is_gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

std::vector<pid_t> descendants_of(pid_t root) {
    std::vector<pid_t> all;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
            if (pid > 0) all.push_back(pid);
        }
        ::closedir(d);
    }
    // The list grows while it is walked, which finds grandchildren too: with 11 forked by 10 and
    // 12 by 11, it goes from {10} to {10, 11, 12}. The loop uses an index because push_back may
    // move the elements. The root is dropped at the end, leaving {11, 12}.
    std::vector<pid_t> found{root};
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const pid_t pid : all) {
            if (parent_of(pid) == found[i]) found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}

// The three seconds are shared by the whole list, not granted per process. On timeout it returns
// without telling the caller.
void wait_gone(const std::vector<pid_t>& pids) {
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    for (const pid_t pid : pids) {
        while (!is_gone(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    }
}

std::string self_folder() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

}  // namespace

// Declared ahead of its definition so that the two-argument form from the header can forward to
// it.
std::string run_output(const std::vector<std::string>& argv, int* status, const std::string* input,
                       const std::string* folder);

std::string run_output(const std::vector<std::string>& argv, int* status) {
    return run_output(argv, status, nullptr, nullptr);
}

std::string run_output(const std::vector<std::string>& argv, int* status, const std::string* input,
                       const std::string* folder) {
    // Close-on-exec keeps the child from inheriting the raw pipe ends; the copies dup2 makes on 0
    // and 1 lose that flag and survive. If the child kept in[1] open, it would never see the end
    // of its own input.
    int out[2], in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // apt-get download writes into its current directory, so a caller can choose that directory
    // for the child without changing it for the whole test process.
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder->c_str());
    pid_t pid = -1;
    auto args = c_args(argv);
    // The spawn functions return the error number itself, so zero is success, and `pid` means
    // something just in that case.
    const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (input && rc == 0) (void)!::write(in[1], input->data(), input->size());
    ::close(in[1]);
    std::string text;
    char buffer[4096];
    // Reading ends when the last write end of the pipe closes, which is why the parent has closed
    // its own copy of out[1] before this loop.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int wstatus = 0;
    if (rc == 0) ::waitpid(pid, &wstatus, 0);
    // -1 stands both for a program that could not be started and for one ended by a signal;
    // otherwise the caller gets the exit code.
    if (status) *status = rc != 0 ? -1 : (WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1);
    return text;
}

// The tool prints the hash, blanks and then the path, so the text up to the first space is kept.
// If the tool prints nothing, the result is empty. The "--" lets a path begin with a dash.
std::string sha256sum(const std::string& path) {
    const std::string out = run_output({"sha256sum", "--", path});
    return out.substr(0, out.find(' '));
}

// The same seed and size give the same bytes on each run. Every draw fills eight bytes and the
// last copy is cut to what remains: for size 262145 the final step starts at 262144 and copies one
// byte.
void write_random_file(const std::string& path, std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t v = random();
        std::memcpy(bytes.data() + i, &v, std::min<std::size_t>(8, size - i));
    }
    write_text(path, bytes);
}

// The address is bound with port 0, which asks the kernel to choose an unused port; getsockname
// then reads back the choice.
std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool wait_for_port(std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt takes a new socket, since a socket whose connect failed can't be relied on
        // for another try.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (up) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

void ServerProcess::start(const std::vector<std::string>& argv, const std::string& output_file) {
    // One object holds one pid, so an earlier daemon is ended before pid_ is overwritten.
    stop();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output_file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added: descriptor 1 must already be the output file
    // when it is copied to 2.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    auto args = c_args(argv);
    // posix_spawn does no PATH search, so argv[0] has to be a path. After a failure pid_ is -1,
    // which turns stop() and kill_sessions() into no-ops.
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

void ServerProcess::kill_sessions() {
    if (pid_ <= 0) return;
    // The whole tree is collected before the first kill, because children of a dead process get a
    // new parent and could no longer be traced to the daemon.
    const std::vector<pid_t> sessions = descendants_of(pid_);
    for (const pid_t pid : sessions) ::kill(pid, SIGKILL);
    wait_gone(sessions);
}

void ServerProcess::stop() {
    if (pid_ <= 0) return;
    // Sessions go first: once the daemon has ended, its pid no longer leads to them.
    kill_sessions();
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    int status = 0;
    // waitpid with WNOHANG gives 0 while the daemon still runs and reaps it once it has ended. A
    // daemon that outlasts SIGTERM by three seconds gets SIGKILL and a blocking wait.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Makes a second stop() harmless, as happens when a server's destructor stops the daemon and
    // ServerProcess's own destructor follows.
    pid_ = -1;
}

TestCertificates::TestCertificates(const std::string& folder) {
    ca_file = folder + "/ca.pem";
    const std::string ca_key = folder + "/ca.key";
    // -nodes leaves the private key unencrypted, so a server can load it without a passphrase
    // prompt.
    const auto key_args = [](const std::string& key) {
        return std::vector<std::string>{"-newkey", "ec",      "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                        "-nodes",  "-keyout", key};
    };
    std::vector<std::string> ca = {"openssl", "req", "-x509"};
    for (auto& a : key_args(ca_key)) ca.push_back(a);
    for (const char* a : {"-days", "2", "-subj", "/CN=Varnwick test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                          "-addext", "keyUsage=critical,keyCertSign"}) {
        ca.push_back(a);
    }
    ca.push_back("-out");
    ca.push_back(ca_file);
    run_output(ca);
    // Makes a key and a signing request, then has the CA sign it, so the CA files must exist
    // first. The host names travel in the extension file given to the signing step, and clients
    // match them against the host they connect to.
    const auto issue = [&](const std::string& name, const std::string& names, std::string& cert, std::string& key) {
        key = folder + "/" + name + ".key";
        cert = folder + "/" + name + ".pem";
        const std::string csr = folder + "/" + name + ".csr", ext = folder + "/" + name + ".ext";
        std::vector<std::string> req = {"openssl", "req"};
        for (auto& a : key_args(key)) req.push_back(a);
        for (const std::string& a : {std::string("-subj"), "/CN=" + name, std::string("-out"), csr}) req.push_back(a);
        run_output(req);
        write_text(ext, "subjectAltName=" + names + "\n");
        run_output({"openssl", "x509", "-req", "-in", csr, "-CA", ca_file, "-CAkey", ca_key, "-set_serial",
                    std::to_string(std::hash<std::string>{}(name) % 100000 + 2), "-days", "2", "-extfile", ext, "-out",
                    cert});
    };
    issue("localhost", "DNS:localhost,IP:127.0.0.1", cert_file, key_file);
    // Signed by the same CA, so a client that trusts the CA finds fault just with the host name.
    issue("elsewhere.example", "DNS:elsewhere.example", other_cert_file, other_key_file);
}

// The variable belongs to the whole process. Nested objects must end in reverse order for each to
// put back the value it found.
TrustedCa::TrustedCa(const std::string& ca_file) {
    if (const char* old = std::getenv("SSL_CERT_FILE")) previous_ = old;
    ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
}

TrustedCa::~TrustedCa() {
    // An empty previous_ means the variable was not set, so it is removed rather than set to an
    // empty text.
    if (previous_) {
        ::setenv("SSL_CERT_FILE", previous_->c_str(), 1);
    } else {
        ::unsetenv("SSL_CERT_FILE");
    }
}

Vsftpd::Vsftpd(const std::string& work_folder, VsftpdOptions options) : tls_(options.tls) {
    root_ = work_folder + "/served";
    log_file_ = work_folder + "/vsftpd.log";
    fs::create_directories(root_);
    port_ = free_port();
    // background=NO keeps the daemon in the spawned process, so the stored pid stays right.
    // log_ftp_protocol, with xferlog_std_format off, writes the command lines that logged()
    // counts.
    std::string conf =
        "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port_) +
        "\nrun_as_launching_user=YES\nbackground=NO\nseccomp_sandbox=NO\n"
        "anonymous_enable=YES\nno_anon_password=YES\nlocal_enable=NO\nanon_root=" +
        root_ +
        "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
        "anon_other_write_enable=" +
        std::string(options.upload_only ? "NO" : "YES") +
        "\nanon_world_readable_only=NO\nanon_umask=022\n"
        "force_dot_files=YES\npasv_enable=YES\nlog_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\n"
        "vsftpd_log_file=" +
        log_file_ + "\n";
    if (options.connections_per_address > 0) conf += "max_per_ip=" + std::to_string(options.connections_per_address) + "\n";
    if (!options.denied_commands.empty()) conf += "cmds_denied=" + options.denied_commands + "\n";
    if (tls_) {
        // The certificates exist just for TLS servers; without TLS certificates() returns null.
        certs_.emplace(work_folder);
        const bool other = options.certificate_for_other_name;
        conf +=
            "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
            "force_local_logins_ssl=YES\nforce_local_data_ssl=YES\nrequire_ssl_reuse=YES\nrsa_cert_file=" +
            (other ? certs_->other_cert_file : certs_->cert_file) +
            "\nrsa_private_key_file=" + (other ? certs_->other_key_file : certs_->key_file) + "\n";
        if (options.implicit_tls) conf += "implicit_ssl=YES\n";
    }
    const std::string conf_file = work_folder + "/vsftpd.conf";
    write_text(conf_file, conf);
    ::chmod(conf_file.c_str(), 0600);
    process_.start({"/usr/sbin/vsftpd", conf_file}, work_folder + "/vsftpd.out");
    wait_for_port(port_);
}

Vsftpd::~Vsftpd() {
    // The two RemoteServer values differ in host, and tests may have connected under either, so
    // both are disconnected while the daemon still runs.
    ftp_disconnect(server());
    ftp_disconnect(server("localhost"));
    process_.stop();
}

RemoteServer Vsftpd::server(const std::string& host) const {
    return RemoteServer{"anonymous", host, port_, tls_ ? RemoteProtocol::Ftps : RemoteProtocol::Ftp};
}

// Reads the file afresh on each call; a log that doesn't exist yet gives an empty string.
std::string Vsftpd::log() const {
    std::ifstream in(log_file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Vsftpd::logged(const std::string& verb) const {
    const std::string text = log();
    const std::string needle = "FTP command: Client \"127.0.0.1\", \"" + verb;
    int n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
        // The character after the verb must be a space (arguments follow) or the closing quote, so
        // "MLS" does not count a logged "MLSD".
        const char after = pos + needle.size() < text.size() ? text[pos + needle.size()] : '\0';
        if (after == ' ' || after == '"') ++n;
    }
    return n;
}

std::optional<std::string> pure_ftpd_binary(std::string& why_not) {
    const std::string cache = self_folder() + "/test-cache";
    const std::string unpacked = cache + "/pure-ftpd";
    const std::string binary = unpacked + "/usr/sbin/pure-ftpd";
    fs::create_directories(cache);
    // The lock makes test processes running at once take turns, so one fetches and the others then
    // find the binary. Close-on-exec keeps the spawned tools from holding the lock after it is
    // closed here.
    const int lock = ::open((cache + "/pure-ftpd.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ::flock(lock, LOCK_EX);
    if (!fs::exists(binary)) {
        std::string work = cache + "/fetch-XXXXXX";
        if (::mkdtemp(work.data())) {
            int status = 0;
            run_output({"apt-get", "download", "-q", "pure-ftpd"}, &status, nullptr, &work);
            for (const auto& e : fs::directory_iterator(work)) {
                if (e.path().extension() == ".deb") {
                    run_output({"dpkg", "-x", e.path().string(), work + "/x"}, &status);
                    // Unpacking happens in a scratch folder and the finished tree is renamed into
                    // place, so a failed unpacking never leaves a partial tree under the cached
                    // name.
                    if (status == 0) fs::rename(work + "/x", unpacked);
                }
            }
            std::error_code ec;
            fs::remove_all(work, ec);
        }
    }
    ::close(lock);
    if (fs::exists(binary)) return binary;
    why_not = "could not fetch pure-ftpd with apt-get download";
    return std::nullopt;
}

// Each early return leaves the daemon unstarted and why_not_ filled, so available() is false and a
// test can skip with the reason.
PureFtpd::PureFtpd(const std::string& work_folder) {
    root_ = work_folder + "/served";
    fs::create_directories(root_);
    if (::geteuid() != 0) {
        why_not_ = "pure-ftpd needs root to run its virtual user";
        return;
    }
    auto binary = pure_ftpd_binary(why_not_);
    if (!binary) return;
    // Goes up from usr/sbin/pure-ftpd to usr, then down to bin/pure-pw in the same unpacked tree.
    const std::string pure_pw = fs::path(*binary).parent_path().parent_path().string() + "/bin/pure-pw";
    // The sessions run as "nobody", which must reach the served folder.
    ::chmod(work_folder.c_str(), 0755);
    ::chmod(root_.c_str(), 0777);
    const std::string passwd = work_folder + "/pureftpd.passwd", pdb = work_folder + "/pureftpd.pdb";
    // pure-pw would hash with a deliberately slow function (seconds per
    // login); a SHA-512 crypt hash keeps each transfer's login quick.
    std::string hash = run_output({"openssl", "passwd", "-6", "secret"});
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r')) hash.pop_back();
    // The entry must be a single line, hence the stripped line ends above. 65534 is the user and
    // group id of "nobody", and "/./" after the home marks where the session is confined.
    write_text(passwd, "bob:" + hash + ":65534:65534::" + root_ + "/./::::::::::::\n");
    int status = 0;
    run_output({pure_pw, "mkdb", pdb, "-f", passwd}, &status);
    if (status != 0) {
        why_not_ = "pure-pw could not make the user database";
        return;
    }
    port_ = free_port();
    // No option sends the daemon to the background, so the spawned pid remains the daemon's.
    process_.start(
        {*binary, "-S", "127.0.0.1," + std::to_string(port_), "-l", "puredb:" + pdb, "-E", "-u", "1", "-H", "-A"},
        work_folder + "/pure-ftpd.out");
    if (!wait_for_port(port_)) why_not_ = "pure-ftpd did not start";
}

// Also runs after an early return in the constructor; stop() then has nothing to do.
PureFtpd::~PureFtpd() {
    ftp_disconnect(server());
    process_.stop();
}

}  // namespace varnwick::testing
