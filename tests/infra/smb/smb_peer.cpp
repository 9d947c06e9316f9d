/*
 * Sets up a private Samba server for a test and takes it down again. The constructor lays out the
 * folders, writes the configuration, adds the login and starts two daemons, in that order because
 * each step reads what the one before left. The server counts as ready only after a real share
 * listing succeeds, so an early return leaves it unavailable. Dropping client connections works
 * through /proc: the children of the main smbd are found by parent PID and killed.
 */
#include "infra/smb/smb_peer.hpp"

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace varnwick::testing {

namespace fs = std::filesystem;

SmbPeer::SmbPeer(const std::string& work) {
    for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "photos", "adm", "spool"}) {
        fs::create_directories(work + "/" + sub);
    }
    photos_ = work + "/photos";
    config_ = work + "/smb.conf";
    port_ = free_port();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before smbpasswd and the daemons read it.
    std::ofstream(config_) << "[global]\n"
                              "  workgroup = WORKGROUP\n  netbios name = VARNTEST\n  server role = standalone server\n"
                              "  smb ports = "
                           << port_
                           << "\n  interfaces = lo\n  bind interfaces only = yes\n"
                              "  private dir = "
                           << work << "/private\n  lock directory = " << work << "/lock\n  state directory = " << work
                           << "/state\n  cache directory = " << work << "/cache\n  pid directory = " << work
                           << "/pid\n  ncalrpc dir = " << work << "/ncalrpc\n  log file = " << work
                           << "/log.%m\n  passdb backend = tdbsam:" << work
                           << "/private/passdb.tdb\n"
                              "  rpc start on demand helpers = no\n  load printers = no\n  printing = bsd\n"
                              "  printcap name = /dev/null\n  disable spoolss = yes\n  map to guest = never\n"
                              "[photos]\n  path = "
                           << photos_ << "\n  read only = no\n[adm$]\n  path = " << work
                           << "/adm\n[printer]\n  path = " << work << "/spool\n  printable = yes\n"
                           << "[limited]\n  path = " << photos_ << "\n  read only = no\n  max connections = 1\n";
    int status = -1;
    // With -s smbpasswd reads the new password and its repeat from standard input, hence the two
    // lines from printf. The second "sh" fills $0, making the configuration $1 and the password
    // $2.
    run_output(
        {"sh", "-c", "printf '%s\\n%s\\n' \"$2\" \"$2\" | smbpasswd -c \"$1\" -a -s root", "sh", config_, kSmbPassword},
        &status);
    if (status != 0) return;
    // smbd signals its whole process group when it stops: give it its own.
    smbd_.start({"/usr/bin/setsid", "/usr/sbin/smbd", "-F", "--no-process-group", "-s", config_, "--debug-stdout"},
                work + "/smbd.out");
    rpc_.start({"/usr/bin/setsid", "/usr/libexec/samba/samba-dcerpcd", "-F", "--no-process-group", "--libexec-rpcds",
                "-s", config_, "--debug-stdout"},
               work + "/rpc.out");
    // samba-dcerpcd answers the share list; it is ready once smbclient sees
    // the shares.
    ready_ = wait_for_port(port_);
    // An open port is not enough, so this asks up to 100 times, pausing 100 ms after each miss:
    // about 10 s plus the time the listings take.
    for (int i = 0; ready_ && i < 100 && smbclient_list().find("Disk|") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ready_ = ready_ && smbclient_list().find("Disk|") != std::string::npos;
}

SmbPeer::~SmbPeer() {
    rpc_.stop();
    smbd_.stop();
}

namespace {

std::string proc_text(pid_t pid, const char* what) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + what);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name in parentheses may itself hold spaces or ")", so parsing starts after the last one:
// "812 (a) b) S 640" gives 640. A process that has already gone reads as empty text and yields 0,
// which matches no running smbd.
pid_t parent_pid(pid_t pid) {
    const std::string stat = proc_text(pid, "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

}  // namespace

void SmbPeer::kill_sessions() {
    if (smbd_.pid() <= 0) return;
    std::vector<pid_t> sessions;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        // Entries that are not processes, such as "meminfo", turn into 0 and are skipped.
        const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        if (pid <= 0 || parent_pid(pid) != smbd_.pid()) continue;
        // The helpers smbd keeps for itself are named after their job.
        const std::string name = proc_text(pid, "comm");
        if (name.find("notifyd") != std::string::npos || name.find("cleanupd") != std::string::npos) continue;
        sessions.push_back(pid);
    }
    for (const pid_t pid : sessions) ::kill(pid, SIGKILL);
    // A killed child keeps its /proc entry until its parent reaps it, so this waits for smbd to
    // notice the loss, for about 3 s at most.
    for (int i = 0; i < 300 && !sessions.empty(); ++i) {
        std::erase_if(sessions, [](pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string SmbPeer::smbclient_list() const {
    return run_output({"smbclient", "-L", "//127.0.0.1", "-p", std::to_string(port_), "-U",
                       std::string(kSmbUser) + "%" + kSmbPassword, "-g", "-s", config_});
}

}  // namespace varnwick::testing
