/*
 * Logs in by trying keys first, then the password, then keyboard-interactive, and wipes the
 * login's secrets when they are replaced or dropped. Each libssh request runs through SshWait,
 * which repeats it while it answers SSH_AUTH_AGAIN. A denial moves on to the next method, while an
 * error ends the login at once. Giving up on a wait also comes back as SSH_AUTH_ERROR, so
 * client_error looks at the wait first to tell the two apart.
 */
#include "infra/sftp/ssh_auth.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "domain/unicode_text.hpp"
#include "platform/app_dirs.hpp"
#include "platform/posix_error.hpp"
#include "platform/secret_store.hpp"

namespace varnwick {

void SftpLogin::wipe() noexcept {
    if (password) wipe_secret(*password);
    if (key_passphrase) wipe_secret(*key_passphrase);
}

SftpLogin& SftpLogin::operator=(const SftpLogin& other) {
    // Without this test a self-assignment would wipe the secrets and then copy the wiped text.
    if (this != &other) {
        // The old secrets must be wiped before the assignment, which may free or reuse their
        // buffers.
        wipe();
        password = other.password;
        key_file = other.key_file;
        key_passphrase = other.key_passphrase;
    }
    return *this;
}

SftpLogin& SftpLogin::operator=(SftpLogin&& other) noexcept {
    if (this != &other) {
        wipe();
        password = std::move(other.password);
        key_file = std::move(other.key_file);
        key_passphrase = std::move(other.key_passphrase);
    }
    return *this;
}

SftpLogin::~SftpLogin() { wipe(); }
namespace {

// Bounds a server that keeps asking: five rounds are answered and a sixth request counts as a
// denial.
constexpr int kMostInfoRequests = 5;

// Frees the key on every way out of the loop body, including `continue` and the early returns.
struct KeyHolder {
    ssh_key key = nullptr;
    ~KeyHolder() { ssh_key_free(key); }
};

// Looks at the path only after the import has failed, to tell a missing file or a folder from a
// file that does not hold a usable key.
Message key_read_failure(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return platform::error_from_errno(errno).message;
    if (S_ISDIR(st.st_mode)) return platform::error_from_errno(EISDIR).message;
    return msg("not a private key, or the passphrase is wrong");
}

RemoteConnectError client_error(ssh_session session, const SshWait& wait) {
    // When the wait was given up, its own reason (cancelled or out of time) is the answer, since
    // libssh's last error would not explain it.
    if (wait.stopped()) return *wait.stopped();
    // The SSH library's words say what the server refused; they follow ours.
    return OtherConnectError{msg("The SSH server refused: {}", ssh_get_error(session))};
}

// SSH_AUTH_SUCCESS, SSH_AUTH_DENIED/PARTIAL or SSH_AUTH_ERROR through the methods.
int keyboard_interactive(ssh_session session, const std::string& password, SshWait& wait) {
    const auto ask = [&] {
        return wait.run([&] { return ssh_userauth_kbdint(session, nullptr, ""); }, SSH_AUTH_AGAIN, SSH_AUTH_ERROR);
    };
    int rc = ask();
    for (int answered = 0; rc == SSH_AUTH_INFO; ++answered) {
        if (answered >= kMostInfoRequests) return SSH_AUTH_DENIED;
        const int prompts = ssh_userauth_kbdint_getnprompts(session);
        for (int i = 0; i < prompts; ++i) {
            char echo = 0;
            const char* prompt = ssh_userauth_kbdint_getprompt(session, static_cast<unsigned>(i), &echo);
            // One unsuitable prompt ends the method before this round's answers are sent, as they
            // only go out with the next ask().
            if (!is_password_prompt(prompt ? prompt : "", echo != 0)) return SSH_AUTH_DENIED;
            if (ssh_userauth_kbdint_setanswer(session, static_cast<unsigned>(i), password.c_str()) < 0) {
                return SSH_AUTH_ERROR;
            }
        }
        // Sends the answers just set and fetches the result, which may be another round of
        // prompts.
        rc = ask();
    }
    return rc;
}

}  // namespace

bool is_password_prompt(std::string_view prompt, bool echo) {
    if (echo) return false;
    // Any hidden question is the password, whatever the server's language,
    // unless it plainly asks for a one-time code.
    const std::string lower = ascii_lower(prompt);
    // Matched anywhere in the lowercased prompt, so a hidden "Passcode: " is refused because it
    // contains "code", while "Kennwort: " gets the password.
    for (const char* one_time : {"one-time", "one time", "otp", "code", "token", "verification"}) {
        if (lower.find(one_time) != std::string::npos) return false;
    }
    return true;
}

std::vector<std::string> default_ssh_key_files() {
    std::vector<std::string> found;
    const std::string folder = platform::home_folder() + "/.ssh/";
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        struct stat st {};
        const std::string path = folder + name;
        if (::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) found.push_back(path);
    }
    return found;
}

std::optional<RemoteConnectError> sftp_authenticate(ssh_session session, const RemoteServer&, const SftpLogin& login,
                                                    SshWait& wait) {
    // A chosen key file replaces the default ones instead of being added to them.
    const std::vector<std::string> keys =
        login.key_file ? std::vector<std::string>{*login.key_file} : default_ssh_key_files();
    const char* passphrase = login.key_passphrase ? login.key_passphrase->c_str() : nullptr;
    for (const std::string& path : keys) {
        KeyHolder holder;
        if (ssh_pki_import_privkey_file(path.c_str(), passphrase, nullptr, nullptr, &holder.key) != SSH_OK) {
            // Only a key the user chose is worth an error; a default key that cannot be read, for
            // example for want of its passphrase, is skipped.
            if (login.key_file) return OtherConnectError{msg("Key {}: {}", path, key_read_failure(path))};
            continue;
        }
        // libssh picks rsa-sha2-512/256 from the server's "server-sig-algs".
        const int rc = wait.run([&] { return ssh_userauth_publickey(session, nullptr, holder.key); }, SSH_AUTH_AGAIN,
                                SSH_AUTH_ERROR);
        if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
        // Denied or partial falls through to the next key; an error means the remaining methods
        // are not tried.
        if (rc == SSH_AUTH_ERROR) return client_error(session, wait);
    }
    // With no password stored, neither of the two remaining methods can be tried.
    if (!login.password) return AuthFailed{};
    int rc = wait.run([&] { return ssh_userauth_password(session, nullptr, login.password->c_str()); }, SSH_AUTH_AGAIN,
                      SSH_AUTH_ERROR);
    if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
    if (rc == SSH_AUTH_ERROR) return client_error(session, wait);
    // Some servers turn down the password method but take the same password through
    // keyboard-interactive.
    rc = keyboard_interactive(session, *login.password, wait);
    if (rc == SSH_AUTH_SUCCESS) return std::nullopt;
    if (rc == SSH_AUTH_ERROR) return client_error(session, wait);
    return AuthFailed{};
}

}  // namespace varnwick
