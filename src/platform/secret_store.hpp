#pragma once
// Secrets of saved connections in the desktop's keyring (the Secret Service
// over D-Bus). One secret per target name, kept as the item attribute
// "target"; the user name goes beside it. Target names are case-blind (ASCII
// letters): "Varnwick:FTP://Anna@Host" and "varnwick:ftp://anna@host" name
// one secret. Every call may block on the keyring's unlock prompt, so none
// of them runs on the interface thread.
#include <optional>
#include <string>
#include <string_view>

#include "domain/message.hpp"

namespace varnwick {

// "Varnwick:{}" with the credential key of a saved connection.
std::string credential_target(std::string_view key);

// Nothing when no secret is stored or the keyring cannot be reached.
std::optional<std::string> credential_read(std::string_view target);
// As above, telling a keyring that could not be asked (its reason) from a
// target that holds no secret (nothing).
struct SecretLookup {
    std::optional<std::string> secret;
    std::optional<Message> failure;
};
SecretLookup credential_lookup(std::string_view target);
// Replaces any secret of the same target, storing the new one before the old
// ones go. Nothing, or the keyring's reason.
std::optional<Message> credential_write(std::string_view target, std::string_view user, std::string_view secret);
// Deletes the target's secret in every letter case. A target that holds no
// secret counts as deleted. Nothing, or the reason.
std::optional<Message> credential_delete(std::string_view target);

// Overwrites the text's bytes before it is emptied, so that a password does
// not linger in freed memory.
void wipe_secret(std::string& text);

}  // namespace varnwick
