#pragma once
// The user's OpenSSH known_hosts file: looking a server's key up and adding
// a key the user trusted. Plain and hashed ("|1|salt|hash") host names,
// "[host]:port" for ports other than 22, and "@revoked" lines are understood;
// wildcards and negations are not, so such a line never matches a server.
#include <cstdint>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

// A public key as the SSH wire encoding carries it; the type name is the
// blob's first field ("ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa").
struct SshPublicKey {
    std::string type;
    std::string blob;
};

// The blob's type name; empty when the blob does not start with one.
std::string ssh_key_type_of_blob(std::string_view blob);

// "SHA256:" and the unpadded base64 of the blob's SHA-256 digest, as OpenSSH prints it.
std::string server_key_fingerprint(std::string_view blob);

// The host as known_hosts names it: the host for port 22, else "[host]:port".
std::string known_hosts_host_text(std::string_view host, std::uint16_t port);

// "$HOME/.ssh/known_hosts" (the password database's home when HOME is unset or empty).
std::string known_hosts_path();

enum class KnownHostsVerdict : std::uint8_t { NotFound, Known, Changed, Revoked };
struct KnownHostsAnswer {
    KnownHostsVerdict verdict = KnownHostsVerdict::NotFound;
    std::uint64_t line = 0;  // the contradicting or revoking line, counted from 1
};

// The answer for `host_text` and the offered key in the text of a known_hosts
// file. A revoked key wins over everything; a line of the same key type with
// another key makes the answer Changed (its line), even after a matching one.
// Lines that cannot be read are skipped, never taken as the end of the file.
KnownHostsAnswer known_hosts_lookup(std::string_view file_text, std::string_view host_text, const SshPublicKey& key);
// The same over the file; a file that cannot be read holds nothing.
KnownHostsAnswer known_hosts_check(const std::string& file, std::string_view host_text, const SshPublicKey& key);

// Appends "host type base64" (after a line feed when the file does not end in
// one), creating the folder (0700) and the file (0600) when missing.
Status known_hosts_add(const std::string& file, std::string_view host_text, const SshPublicKey& key);

// Standard base64 with padding, and its decoding; line ends are ignored,
// anything else that is no base64 fails.
std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace varnwick
