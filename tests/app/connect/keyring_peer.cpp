/*
 * Runs a private D-Bus daemon and a gnome-keyring daemon inside a scratch folder, so that tests
 * can use a keyring apart from the user's own. The constructor prepares the files, starts the bus,
 * waits for its socket, starts the keyring and then polls until the keyring owns its bus name.
 * Password changes and unlocking go through KeyringCall, because they need an open session, while
 * locking and reading the state use command-line tools run with environment(). The destructor
 * undoes all this in reverse.
 */
#include "app/connect/keyring_peer.hpp"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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

// mkdtemp replaces the X's in place, so pattern holds the final path after the call. An empty
// result means that no folder could be made, and the constructor then starts nothing.
std::string temp_root() {
    const char* t = std::getenv("TMPDIR");
    std::string pattern = std::string(t && *t ? t : "/tmp") + "/varnwick-keyring-XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

constexpr const char* kSecrets = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";
// gnome-keyring's own calls that take a password without a prompt.
constexpr const char* kInternal = "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface";

// One connection to the keyring's bus with a plain-text session: the
// session lives as long as the connection that opened it.
class KeyringCall {
public:
    // A failure at any step leaves session_ empty, which is what ready() reports; the constructor
    // does not throw.
    explicit KeyringCall(const std::string& address) {
        if (sd_bus_new(&bus_) < 0) return;
        // The client flag must be set before the start, because it makes sd-bus say hello to the
        // bus daemon, without which the daemon routes no calls.
        if (sd_bus_set_address(bus_, address.c_str()) < 0 || sd_bus_set_bus_client(bus_, 1) < 0 ||
            sd_bus_start(bus_) < 0) {
            return;
        }
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        if (sd_bus_call_method(bus_, kSecrets, kServicePath, "org.freedesktop.Secret.Service", "OpenSession", &error,
                               &reply, "sv", "plain", "s", "") >= 0) {
            const char* path = nullptr;
            // The reply holds a variant and then the session path, and is read in order, so the
            // variant is skipped first. path points into the reply, so it is copied before the
            // reply is released.
            if (sd_bus_message_skip(reply, "v") >= 0 && sd_bus_message_read(reply, "o", &path) >= 0 && path) {
                session_ = path;
            }
        }
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
    }
    ~KeyringCall() { sd_bus_flush_close_unref(bus_); }
    // The object owns bus_; a copy would release the same connection twice.
    KeyringCall(const KeyringCall&) = delete;
    KeyringCall& operator=(const KeyringCall&) = delete;

    bool ready() const { return !session_.empty(); }
    sd_bus* bus() const { return bus_; }

    // Appends a secret struct (session, parameters, value, content type).
    bool append_secret(sd_bus_message* m, const std::string& value) const {
        // The first byte array stays empty because a plain session has no cipher parameters. On
        // false the message may be half built, so callers must not send it.
        return sd_bus_message_open_container(m, 'r', "oayays") >= 0 &&
               sd_bus_message_append(m, "o", session_.c_str()) >= 0 &&
               sd_bus_message_append_array(m, 'y', nullptr, 0) >= 0 &&
               sd_bus_message_append_array(m, 'y', value.data(), value.size()) >= 0 &&
               sd_bus_message_append(m, "s", "text/plain") >= 0 && sd_bus_message_close_container(m) >= 0;
    }
    // Only success matters to the callers, so the reply is not fetched. A timeout of 0 selects the
    // library's default.
    bool call(sd_bus_message* m) const {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call(bus_, m, 0, &error, nullptr);
        if (r < 0) std::fprintf(stderr, "keyring call failed: %s\n", error.message ? error.message : "");
        sd_bus_error_free(&error);
        return r >= 0;
    }

private:
    sd_bus* bus_ = nullptr;
    std::string session_;
};

}  // namespace

// The arguments go in the order collection, current password, new password. Each && stops the
// chain at the first failure, possibly with m still null, which the unref accepts. c has to
// outlive the call, because both structs name its session.
bool KeyringPeer::change_password(const std::string& from, const std::string& to) const {
    KeyringCall c(bus_address_);
    sd_bus_message* m = nullptr;
    const bool done = c.ready() &&
                      sd_bus_message_new_method_call(c.bus(), &m, kSecrets, kServicePath, kInternal,
                                                     "ChangeWithMasterPassword") >= 0 &&
                      sd_bus_message_append(m, "o", kLogin) >= 0 && c.append_secret(m, from) &&
                      c.append_secret(m, to) && c.call(m);
    sd_bus_message_unref(m);
    return done;
}

bool KeyringPeer::unlock(const std::string& password) const {
    KeyringCall c(bus_address_);
    sd_bus_message* m = nullptr;
    const bool done = c.ready() &&
                      sd_bus_message_new_method_call(c.bus(), &m, kSecrets, kServicePath, kInternal,
                                                     "UnlockWithMasterPassword") >= 0 &&
                      sd_bus_message_append(m, "o", kLogin) >= 0 && c.append_secret(m, password) && c.call(m);
    sd_bus_message_unref(m);
    // An accepted call is not taken as proof; the collection's state is read back as well.
    return done && !locked();
}

bool KeyringPeer::lock() const {
    // Starts as a failure, so only a reported exit status of 0 counts as success.
    int status = -1;
    run({"gdbus", "call", "--session", "--dest", kSecrets, "--object-path", kServicePath, "--method",
         "org.freedesktop.Secret.Service.Lock", std::string("['") + kLogin + "']"},
        &status);
    return status == 0 && locked();
}

// Looks for the word "true" in the printed property value, so output without it, even none at all,
// reads as unlocked.
bool KeyringPeer::locked() const {
    const std::string answer = run({"gdbus", "call", "--session", "--dest", kSecrets, "--object-path", kLogin,
                                    "--method", "org.freedesktop.DBus.Properties.Get",
                                    "org.freedesktop.Secret.Collection", "Locked"});
    return answer.find("true") != std::string::npos;
}

// The first call starts both daemons and points this process's DBUS_SESSION_BUS_ADDRESS at the
// private bus. Later calls return the same peer, which is destroyed at program exit.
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
    // Names the default keyring by its file name without the extension; it is the collection that
    // kLogin addresses.
    write_text(root / "home/.local/share/keyrings/default", "login");
    fs::create_directories(root / "run");
    // The runtime directory must be accessible to its owner only, whatever the umask gave it.
    fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
    // No service folders: nothing is started on demand behind our back.
    const std::string socket = (root / "bus").string();
    write_text(root / "bus.conf", "<busconfig><type>session</type><listen>unix:path=" + socket +
                                      "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                      "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                      "<allow own=\"*\"/></policy></busconfig>");
    // Must be set before environment() is called below, which copies it into the daemon's
    // variables.
    bus_address_ = "unix:path=" + socket;
    // With --nofork the daemon stays the very process that bus_ started, so bus_.stop() can end
    // it.
    bus_.start({"/usr/bin/dbus-daemon", "--config-file=" + (root / "bus.conf").string(), "--nofork"},
               (root / "bus.out").string());
    // The keyring connects as it starts, so the bus has to be listening by then.
    test::wait_for_unix_socket(socket);

    // env sets the variables for the daemon alone and then runs it, leaving this process's HOME
    // untouched.
    std::vector<std::string> argv{"/usr/bin/env"};
    for (const auto& e : environment()) argv.push_back(e);
    argv.insert(argv.end(), {"gnome-keyring-daemon", "--foreground", "--components=secrets"});
    keyring_.start(argv, (root / "keyring.out").string());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_address_.c_str(), 1);
    // Sleeps at most 300 times 20 ms, 6 seconds, plus the time the commands take. The question
    // goes to the bus itself, so it gets an answer even before the keyring is there.
    for (int i = 0; i < 300 && !ready_; ++i) {
        const std::string answer =
            run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"});
        ready_ = answer.find("boolean true") != std::string::npos;
        if (!ready_) std::this_thread::sleep_for(20ms);
    }
}

KeyringPeer::~KeyringPeer() {
    // The keyring is a client of the bus and goes first. Both stop before the folder is removed,
    // since their files and the socket are in it.
    keyring_.stop();
    bus_.stop();
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!folder_.empty()) fs::remove_all(folder_, ec);
}

std::vector<std::string> KeyringPeer::environment() const {
    return {"HOME=" + folder_ + "/home", "XDG_RUNTIME_DIR=" + folder_ + "/run",
            "XDG_DATA_HOME=", "DBUS_SESSION_BUS_ADDRESS=" + bus_address_};
}

std::string KeyringPeer::run(const std::vector<std::string>& argv, int* status) const {
    // env treats the first word without "=" as the command, so the variables have to come before
    // argv.
    std::vector<std::string> full{"env"};
    for (const auto& e : environment()) full.push_back(e);
    full.insert(full.end(), argv.begin(), argv.end());
    return run_output(full, status);
}

}  // namespace varnwick::testing
