#include "app/connect/keyring_peer.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/scratch.hpp"

namespace varnwick::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string temp_root() {
    const char* t = std::getenv("TMPDIR");
    std::string pattern = std::string(t && *t ? t : "/tmp") + "/varnwick-keyring-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

}  // namespace

KeyringPeer& KeyringPeer::shared() {
    static KeyringPeer peer;
    return peer;
}

KeyringPeer::KeyringPeer() : folder_(temp_root()) {
    if (folder_.empty()) return;
    const fs::path root(folder_);
    // An unencrypted keyring: how the daemon keeps one with an empty password,
    // so it opens without an unlock prompt.
    fs::create_directories(root / "home/.local/share/keyrings");
    write_text(root / "home/.local/share/keyrings/login.keyring",
               "[keyring]\ndisplay-name=login\nctime=0\nmtime=0\nlock-on-idle=false\nlock-after=false\n");
    write_text(root / "home/.local/share/keyrings/default", "login");
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    // No service folders: nothing is started on demand behind our back.
    const std::string socket = (root / "bus").string();
    write_text(root / "bus.conf", "<busconfig><type>session</type><listen>unix:path=" + socket +
                                      "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                      "<allow own=\"*\"/></policy></busconfig>");
    bus_address_ = "unix:path=" + socket;
    bus_.start({"/usr/bin/dbus-daemon", "--config-file=" + (root / "bus.conf").string(), "--nofork"},
               (root / "bus.out").string());
    test::wait_for_unix_socket(socket);

    std::vector<std::string> argv{"/usr/bin/env"};
    for (const auto& e : environment()) argv.push_back(e);
    argv.insert(argv.end(), {"gnome-keyring-daemon", "--foreground", "--components=secrets"});
    keyring_.start(argv, (root / "keyring.out").string());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
    for (int i = 0; i < 300 && !ready_; ++i) {
        const std::string answer =
            run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        ready_ = answer.find("boolean true") != std::string::npos;
        if (!ready_) std::this_thread::sleep_for(20ms);
    }
}

KeyringPeer::~KeyringPeer() {
    keyring_.stop();
    bus_.stop();
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

std::vector<std::string> KeyringPeer::environment() const {
    return {"HOME=" + folder_ + "/home", "XDG_RUNTIME_DIR=" + folder_ + "/run",
            "XDG_DATA_HOME=", "DBUS_SESSION_BUS_ADDRESS=" + bus_address_};
}

std::string KeyringPeer::run(const std::vector<std::string>& argv, int* status) const {
    std::vector<std::string> full{"env"};
    for (const auto& e : environment()) full.push_back(e);
    full.insert(full.end(), argv.begin(), argv.end());
    return run_output(full, status);
}

}  // namespace varnwick::testing
