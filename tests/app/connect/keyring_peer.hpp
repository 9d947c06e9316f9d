#pragma once
// A private D-Bus session with gnome-keyring-daemon serving the Secret
// Service, under a throw-away HOME in the test's temporary folder. The
// keyring starts unlocked with an empty password. This process talks to it
// through DBUS_SESSION_BUS_ADDRESS, so the user's own keyring is never
// reached. One per test program: the session bus connection of a process
// outlives any single test.
#include <string>
#include <vector>

#include "infra/ftp/ftp_peers.hpp"

namespace varnwick::testing {

class KeyringPeer {
public:
    // Started on first use, stopped at the end of the program.
    static KeyringPeer& shared();
    ~KeyringPeer();

    bool available() const { return ready_; }
    const std::string& folder() const { return folder_; }
    // Runs a command (for example secret-tool) against this keyring.
    std::string run(const std::vector<std::string>& argv, int* status = nullptr) const;

    // The login collection's password, changed without a prompt; a keyring
    // with an empty password unlocks itself on the next lookup.
    bool change_password(const std::string& from, const std::string& to) const;
    // Locks the login collection, as the desktop does after idle time; a
    // locked collection opens only with its password (a prompt, or unlock).
    bool lock() const;
    bool unlock(const std::string& password) const;
    bool locked() const;

private:
    KeyringPeer();
    std::vector<std::string> environment() const;

    std::string folder_, bus_address_;
    bool ready_ = false;
    ServerProcess bus_, keyring_;
};

}  // namespace varnwick::testing
