#pragma once
// Logging in on an SSH connection whose server key was accepted: the chosen
// key file or the default keys, then the password, then keyboard-interactive
// with the same password. Keyboard-interactive answers only prompts that ask
// for a password with echo off: a one-time code or any other question ends
// the method, so a stored password is never sent where it does not belong.
#include <libssh/libssh.h>

#include <optional>
#include <string>
#include <vector>

#include "domain/remote.hpp"
#include "infra/remote/connect_error.hpp"
#include "infra/sftp/ssh_wait.hpp"

namespace varnwick {

// The secrets are wiped from memory when a login is replaced or dropped.
struct SftpLogin {
    std::optional<std::string> password;
    std::optional<std::string> key_file;  // absent: the default key files
    std::optional<std::string> key_passphrase;

    SftpLogin() = default;
    SftpLogin(const SftpLogin&) = default;
    SftpLogin(SftpLogin&&) noexcept = default;
    SftpLogin& operator=(const SftpLogin& other);
    SftpLogin& operator=(SftpLogin&& other) noexcept;
    ~SftpLogin();

private:
    void wipe() noexcept;
};

// id_ed25519, id_ecdsa, id_rsa in the user's ~/.ssh that are files (links
// followed), in that order.
std::vector<std::string> default_ssh_key_files();

// Nothing once logged in, else why not. The session is non-blocking; `wait`
// drives every request.
std::optional<RemoteConnectError> sftp_authenticate(ssh_session session, const RemoteServer& server,
                                                    const SftpLogin& login, SshWait& wait);

// Whether a keyboard-interactive prompt gets the password: one that does not
// echo and does not ask for a one-time code.
bool is_password_prompt(std::string_view prompt, bool echo);

}  // namespace varnwick
