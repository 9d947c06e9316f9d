/*
 * Fills, changes and validates the record behind the connect dialog, without network or keyring
 * calls. A form starts blank, from a saved profile or from a location; loading a profile that
 * remembers its password only names the keyring target, and the answer comes back through
 * connect_form_secret_read or connect_form_secret_unreadable. Both connecting and saving take
 * their server from connect_form_parse_address, so what is typed in the address can override the
 * protocol, user and port fields. The password_from_store flag tells a keyring password from a
 * typed one, so that only the former is dropped when the server changes.
 */
#include "app/connect/connect_form.hpp"

#include "app/connect/location_texts.hpp"
#include "app/language.hpp"
#include "app/language_format.hpp"
#include "domain/place.hpp"
#include "domain/unicode_text.hpp"
#include "platform/secret_store.hpp"

namespace varnwick {
namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode_space(text)); }

std::string enter_server_text() { return std::string(tr("Enter the server")); }

std::string http_port_key(const SavedConnection& saved) { return saved_connection_key(saved); }

}  // namespace

// The old text is wiped before the copy, since plain string assignment could leave parts of it in
// the buffer. The self check matters: without it the wipe would destroy the source as well.
SecretField& SecretField::operator=(const SecretField& o) {
    if (this != &o) {
        clear();
        text = o.text;
    }
    return *this;
}

// Moving a short string usually copies its characters and leaves them in the source, so the source
// is wiped too.
SecretField& SecretField::operator=(SecretField&& o) noexcept {
    if (this != &o) {
        clear();
        text = std::move(o.text);
        o.clear();
    }
    return *this;
}

SecretField::~SecretField() { clear(); }

void SecretField::clear() { wipe_secret(text); }

std::string default_port_text(RemoteProtocol protocol) {
    switch (protocol) {
        case RemoteProtocol::Sftp:
            return "22";
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            return "21";
        case RemoteProtocol::Smb:
            return "445";
        default:
            return "0";
    }
}

// The limit of five characters after the sign keeps the value at 99999 or less, so the sum cannot
// overflow. "+22" gives 22, "70000" fails the range check, and "000022" is refused for its length.
// Zero is accepted here; callers that need a real port refuse it themselves.
std::optional<std::uint16_t> parse_port_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.size() > 5) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

ConnectForm connect_form_new() { return ConnectForm{}; }

// A password the user typed is left alone; only one filled from the keyring belongs to the earlier
// server.
void connect_form_forget_stored_password(ConnectForm& form) {
    if (!form.password_from_store) return;
    form.password_from_store = false;
    form.password.clear();
}

void connect_form_set_protocol(ConnectForm& form, RemoteProtocol protocol) {
    // Must run before the protocol and mode are overwritten below, as it compares with the old
    // values. Leaving Ultimate mode counts as a change even when the protocol stays FTP.
    if (protocol != form.protocol || form.ultimate_mode) connect_form_forget_stored_password(form);
    const std::string port = trimmed(form.port_text);
    const auto current_default = parse_port_text(default_port_text(form.protocol));
    // A port the user chose survives the switch. From SFTP to FTP, "22", "+22" or an empty field
    // becomes "21", while "2222" stays. Comparing parsed numbers rather than text is what lets
    // "+22" count as the default.
    if (port.empty() || parse_port_text(port) == current_default) form.port_text = default_port_text(protocol);
    form.protocol = protocol;
    form.ultimate_mode = false;
    if (protocol != RemoteProtocol::Sftp) form.use_key_file = false;
}

void connect_form_set_server(ConnectForm& form, const RemoteServer& server) {
    form.protocol = server.protocol;
    // An SMB server's port rides in its address: the form shows no port for SMB.
    form.host_text = server.protocol == RemoteProtocol::Smb ? smb_input_address(server) : server.host;
    form.port_text = std::to_string(server.port);
    form.user = server.user;
    form.ultimate_mode = false;
    if (server.protocol != RemoteProtocol::Sftp) form.use_key_file = false;
}

// Everything goes back to its default except the target location, so picking another profile still
// leads to the folder that was asked for. A running attempt or keyring read is dropped with the
// old form.
void connect_form_reset(ConnectForm& form) {
    ConnectForm fresh = connect_form_new();
    fresh.target_location = std::move(form.target_location);
    form = std::move(fresh);
}

// The reset comes first so that no password, error or option of the previous profile remains. An
// address that cannot be parsed leaves the default protocol, host and port in place, while name
// and key file are still filled in.
void connect_form_load_saved(ConnectForm& form, std::size_t index, const SavedConnection& saved) {
    connect_form_reset(form);
    form.focus_host_pending = false;
    form.editing = index;
    form.name = saved.name;
    if (auto server = remote_server_from_url(saved.address)) connect_form_set_server(form, *server);
    if (saved.ultimate_http_port && form.protocol == RemoteProtocol::Ftp) {
        form.ultimate_mode = true;
        form.http_port_text = std::to_string(*saved.ultimate_http_port);
    }
    form.key_file = saved.key_file;
    form.use_key_file = form.protocol == RemoteProtocol::Sftp && !form.key_file.empty();
    form.remember_password = saved.remember_password;
    // With a remembered password the focus waits for the keyring's answer, which moves it to the
    // password field if that is still empty.
    if (form.remember_password) form.secret_to_read = credential_target(http_port_key(saved));
    form.focus_password = !form.remember_password;
}

void connect_form_secret_read(ConnectForm& form, std::optional<std::string> secret) {
    form.secret_read.reset();
    // A password typed while the read was running wins over the stored one.
    if (secret && !secret->empty() && form.password.text.empty()) {
        form.password.text = std::move(*secret);
        form.password_from_store = true;
    }
    // Wipes a secret that was not used, and whatever the move left behind. The optional stays
    // engaged after the move, so the check for a missing secret below still tells "none found"
    // from "found".
    if (secret) wipe_secret(*secret);
    form.focus_password = form.password.text.empty();
    // Opened for a folder of a profile whose remembered secret is not in the
    // keyring: ask for it rather than try without.
    if (form.password.text.empty()) form.connect_on_open = false;
    // Connect was asked for a profile that remembers its password, and the
    // keyring holds none: logging in without it would only be refused.
    if (!secret && form.connect_when_read) {
        form.connect_when_read = false;
        form.error_text = std::string(tr("The keyring holds no saved password for this connection: enter it"));
        form.notice_text.reset();
    }
}

void connect_form_secret_unreadable(ConnectForm& form, std::string_view reason) {
    form.secret_read.reset();
    // The failure is shown only when a connection was waiting for the secret; otherwise the user
    // is just sent to the password field.
    if (form.connect_on_open || form.connect_when_read) {
        form.error_text = trf("Could not read the saved password: {}", reason);
        form.notice_text.reset();
    }
    form.connect_on_open = false;
    form.connect_when_read = false;
    form.focus_password = true;
}

Result<RemoteServer, std::string> connect_form_parse_address(const ConnectForm& form) {
    const auto smb = [](std::string_view host, std::string_view user) -> Result<RemoteServer, std::string> {
        auto server = smb_server_from_input(host, user);
        if (!server) return std::string(word(server.error().message));
        return std::move(server).value();
    };
    // SMB input goes to its own parser as typed, before the slash trimming and port splitting
    // below, which are meant for the other protocols.
    if (form.protocol == RemoteProtocol::Smb) return smb(form.host_text, form.user);

    std::string host_text = trimmed(form.host_text);
    while (!host_text.empty() && host_text.back() == '/') host_text.pop_back();
    std::string user = trimmed(form.user);
    std::string port_text = trimmed(form.port_text);
    RemoteProtocol protocol = form.protocol;

    // A view into host_text, which must not change from here on.
    std::string_view authority = host_text;
    if (const auto sep = host_text.find("://"); sep != std::string::npos) {
        const std::string scheme = host_text.substr(0, sep);
        const RemoteProtocol by_scheme = remote_protocol_of_scheme(scheme);
        if (by_scheme == RemoteProtocol::Smb) return smb(form.host_text, form.user);
        if (by_scheme == RemoteProtocol::None) {
            return trf("Unknown protocol “{}”", scheme);
        }
        protocol = by_scheme;
        authority = std::string_view(host_text).substr(sep + 3);
        authority = authority.substr(0, authority.find('/'));
    }

    std::string host;
    if (protocol == RemoteProtocol::Mtp) {
        // A device has no port: whatever the port field holds is not asked.
        if (trim_unicode_space(authority).empty()) return enter_server_text();
        return RemoteServer{"", trimmed(authority), 0, RemoteProtocol::Mtp};
    }
    // An address that names a user, such as "ann@files:2121", replaces both the user and the port
    // field when it parses.
    const auto with_user =
        authority.find('@') != std::string_view::npos ? remote_server_parse(protocol, authority) : std::nullopt;
    if (with_user) {
        user = with_user->user;
        host = with_user->host;
        port_text = std::to_string(with_user->port);
        if (host.empty()) return enter_server_text();
    } else {
        // Only a single colon followed by a valid port is split off. "files:2121" gives host
        // "files" and port 2121, overriding the port field; "::1" has several colons and
        // "files:abc" no number, so both stay whole as the host.
        const auto colon = authority.rfind(':');
        if (colon != std::string_view::npos && authority.find(':') == colon &&
            parse_port_text(authority.substr(colon + 1))) {
            host = std::string(authority.substr(0, colon));
            port_text = std::string(authority.substr(colon + 1));
        } else {
            host = std::string(authority);
        }
        if (host.empty()) return enter_server_text();
    }
    // SFTP has to be given a user; the other protocols that get here log in as anonymous.
    if (user.empty()) {
        if (protocol == RemoteProtocol::Sftp) {
            return std::string(tr("Enter the user name"));
        }
        user = "anonymous";
    }
    const auto port = parse_port_text(port_text);
    if (!port || *port == 0) return std::string(tr("Invalid port"));
    return RemoteServer{std::move(user), std::move(host), *port, protocol};
}

// The checks use the parsed server's protocol rather than the form's, because a scheme in the
// address may have changed it. The password is not part of the profile; only the wish to remember
// it is.
Result<SavedConnection, std::string> connect_form_to_saved(const ConnectForm& form) {
    auto server = connect_form_parse_address(form);
    if (!server) return std::move(server).take_error();
    SavedConnection saved;
    if (form.ultimate_mode) {
        if (server->protocol != RemoteProtocol::Ftp) {
            return std::string(tr("Ultimate file browsing requires an FTP address"));
        }
        const auto http = parse_port_text(trimmed(form.http_port_text));
        if (!http || *http == 0) return std::string(tr("Invalid HTTP port"));
        saved.ultimate_http_port = *http;
    } else if (server->protocol == RemoteProtocol::Sftp && form.use_key_file) {
        saved.key_file = trimmed(form.key_file);
        if (saved.key_file.empty()) return std::string(tr("Choose the key file"));
    }
    saved.name = trimmed(form.name);
    saved.address = remote_server_url(*server);
    saved.remember_password = form.remember_password;
    return saved;
}

ConnectForm connect_form_for_location(std::string_view location, const std::vector<SavedConnection>& saved) {
    ConnectForm form = connect_form_new();
    if (const ClassifiedPlace place = classify_place(location); place.kind == LocationKind::SmbServer) {
        const std::string wanted = "\\\\" + place.smb_server;
        // A profile is loaded only if it is the sole match. With two profiles for one server,
        // perhaps with different users, the choice is left to the user and only the address is
        // filled in.
        std::optional<std::size_t> match;
        std::size_t count = 0;
        for (std::size_t i = 0; i < saved.size(); ++i) {
            const auto s = remote_server_from_url(saved[i].address);
            if (s && s->protocol == RemoteProtocol::Smb && ascii_equal_ignore_case(s->host, wanted)) {
                match = i;
                ++count;
            }
        }
        if (count == 1) {
            connect_form_load_saved(form, *match, saved[*match]);
        } else {
            connect_form_set_protocol(form, RemoteProtocol::Smb);
            form.host_text = wanted;
        }
        return form;
    }
    const auto server = location_server(location);
    if (!server) return form;
    // A profile without an Ultimate port is preferred, and the first such match is taken. A
    // profile whose address cannot be parsed does not match, since server holds a value here.
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < saved.size() && !found; ++i) {
        if (!saved[i].ultimate_http_port && remote_server_from_url(saved[i].address) == server) found = i;
    }
    // Only Ultimate profiles can match now, as a plain one would have been found above. They may
    // differ just in their HTTP port, which the location does not tell, so more than one match
    // selects none.
    if (!found) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (remote_server_from_url(saved[i].address) == server) {
                found = i;
                ++count;
            }
        }
        if (count != 1) found.reset();
    }
    if (found) {
        // Loading resets the form, so connect_on_open has to be set after it.
        connect_form_load_saved(form, *found, saved[*found]);
        // Connects at once when the keyring gives a password, or with a key
        // file that needs no remembered passphrase.
        form.connect_on_open = form.remember_password || (form.use_key_file && !saved[*found].remember_password);
    } else {
        connect_form_set_server(form, *server);
    }
    form.target_location = Location(location);
    return form;
}

// The form now edits the stored profile, so saving again replaces it instead of adding another.
void connect_dialog_saved_notice(ConnectForm& form, std::size_t index) {
    form.editing = index;
    form.notice_text = std::string(tr("Connection saved"));
    form.error_text.reset();
}

// Removing an entry shifts those after it down by one: with entry 3 being edited, removing entry 1
// makes it entry 2. If the edited profile itself was removed, the form starts afresh. The pending
// deletion is an index into the same list, so it is dropped too.
void connect_dialog_saved_removed(ConnectForm& form, std::size_t index) {
    if (form.editing == index) {
        connect_form_reset(form);
    } else if (form.editing && *form.editing > index) {
        --*form.editing;
    }
    form.pending_delete.reset();
}

}  // namespace varnwick
