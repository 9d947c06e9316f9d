#pragma once
// The record the connect dialog edits: protocol, server, port, user, secret
// and options of one connection, with the dialog's transient state, and the
// pure operations on it (blank form, protocol switch, filling from a server,
// a saved connection or a location, validation). Nothing here touches the
// network or the keyring: loading a profile that remembers its password
// only names the secret to read (`secret_to_read`), and the dialog reads it
// on a worker.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/channel.hpp"
#include "domain/remote.hpp"
#include "domain/result.hpp"
#include "domain/settings.hpp"
#include "infra/remote/connect_error.hpp"
#include "platform/secret_store.hpp"

namespace varnwick {

class PickerWindow;

// A text that is wiped from memory when it is replaced or dropped.
struct SecretField {
    std::string text;
    SecretField() = default;
    SecretField(const SecretField&) = default;
    SecretField(SecretField&&) noexcept = default;
    SecretField& operator=(const SecretField& o);
    SecretField& operator=(SecretField&& o) noexcept;
    ~SecretField();
    void clear();
};

// What one connection attempt answers: the location to open, or why not.
using ConnectMessage = std::variant<Location, RemoteConnectError>;

struct ConnectForm {
    RemoteProtocol protocol = RemoteProtocol::Sftp;
    std::string name;
    std::string host_text;
    std::string port_text = "22";
    std::string user;
    SecretField password;
    std::string key_file;
    bool use_key_file = false;
    bool remember_password = false;
    bool ultimate_mode = false;
    std::string http_port_text = "80";
    std::optional<std::size_t> editing;
    std::optional<std::size_t> pending_delete;
    // The running attempt's answer; shared so that the dialog state stays
    // copyable. Dropping it abandons the attempt.
    std::shared_ptr<Receiver<ConnectMessage>> connect_result;
    std::optional<Location> target_location;
    std::optional<std::string> error_text;
    std::optional<std::string> notice_text;
    std::optional<std::string> pending_host_key;
    bool password_from_store = false;
    bool connect_on_open = false;
    // Connect was asked for while the profile's secret was still being read:
    // the attempt starts once the read has answered.
    bool connect_when_read = false;
    bool focus_host_pending = true;
    bool focus_password = false;
    bool focus_name = false;
    // The keyring target whose secret the loaded profile remembers, until the
    // dialog has started reading it; the read's answer while it runs.
    std::optional<std::string> secret_to_read;
    std::shared_ptr<Receiver<SecretLookup>> secret_read;
    // The key file picker while it is open over the dialog.
    std::shared_ptr<PickerWindow> key_picker;

    bool busy() const { return connect_result != nullptr; }
};

ConnectForm connect_form_new();
void connect_form_set_protocol(ConnectForm& form, RemoteProtocol protocol);
void connect_form_set_server(ConnectForm& form, const RemoteServer& server);
void connect_form_load_saved(ConnectForm& form, std::size_t index, const SavedConnection& saved);
void connect_form_reset(ConnectForm& form);
// Editing the host or port text, or switching protocol or authentication,
// empties a password that came from the keyring.
void connect_form_forget_stored_password(ConnectForm& form);
// The secret read from the keyring for the profile being edited.
void connect_form_secret_read(ConnectForm& form, std::optional<std::string> secret);
// The keyring could not be asked: a connection waiting for the secret does
// not start with an empty one, and says why.
void connect_form_secret_unreadable(ConnectForm& form, std::string_view reason);

Result<RemoteServer, std::string> connect_form_parse_address(const ConnectForm& form);
Result<SavedConnection, std::string> connect_form_to_saved(const ConnectForm& form);
ConnectForm connect_form_for_location(std::string_view location, const std::vector<SavedConnection>& saved);

void connect_dialog_saved_notice(ConnectForm& form, std::size_t index);
void connect_dialog_saved_removed(ConnectForm& form, std::size_t index);

// The port field's default for a protocol ("22", "21", "21", "445", "0").
std::string default_port_text(RemoteProtocol protocol);
// Decimal digits with an optional leading "+", 0-65535.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

}  // namespace varnwick
