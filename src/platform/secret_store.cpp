#include "platform/secret_store.hpp"

#include <libsecret/secret.h>
#include <string.h>

#include <fmt/format.h>

#include <initializer_list>
#include <mutex>
#include <utility>
#include <vector>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

// Items are found by their target alone, whatever program wrote them.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = {
        "org.varnwick.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// The program outlives its session bus: losing the bus must fail keyring
// calls, not end the process (the bus connection's default).
void keep_running_without_bus() {
    static std::once_flag once;
    std::call_once(once, [] {
        GError* error = nullptr;
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
        if (error) g_error_free(error);
    });
}

Message locked_text() { return msg("the keyring is locked"); }

// What went wrong, in the words of this program where it knows them; the
// keyring's own message (without the D-Bus error name in front) otherwise.
// A GError's code is no system error number and is not shown.
Message error_text(GError* error) {
    if (!error) return msg("the keyring could not be asked");
    Message text;
    if (error->domain == secret_error_get_quark() && error->code == SECRET_ERROR_IS_LOCKED) {
        text = locked_text();
    } else if (error->domain == g_dbus_error_quark() &&
               (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
                error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED)) {
        text = msg("no keyring service runs in this session");
    } else if (error->domain == g_io_error_quark()) {
        text = msg("{}: {}", msg("the session's message bus cannot be reached"),
                   Message::outside(error->message ? error->message : ""));
    } else if (error->domain == g_quark_from_static_string("varnwick-library-on-demand")) {
        // From the loader of the keyring library: the message names the library.
        text = msg("the library {} could not be loaded", Message::outside(error->message ? error->message : ""));
    } else {
        std::string_view message = error->message ? error->message : "";
        // "GDBus.Error:org.freedesktop.Secret.Error.NoSuchObject: No such item"
        if (message.starts_with("GDBus.Error:")) {
            if (const auto colon = message.find(": "); colon != std::string_view::npos) {
                message.remove_prefix(colon + 2);
            }
        }
        // The service's own words name the fault; they follow a sentence of ours.
        text = message.empty() ? msg("the keyring refused")
                               : msg("the keyring refused: {}", Message::outside(std::string(message)));
    }
    g_error_free(error);
    return text;
}

// The attributes an item is stored and looked up by, as a table of the
// strings given (which it does not own; they must outlive it). Empty when
// GLib cannot be opened.
class Attributes {
public:
    Attributes(std::initializer_list<std::pair<const char*, const std::string*>> pairs)
        : table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        if (!table_) return;
        for (const auto& [name, value] : pairs) {
            g_hash_table_insert(table_, const_cast<char*>(name), const_cast<char*>(value->c_str()));
        }
    }
    ~Attributes() {
        if (table_) g_hash_table_unref(table_);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table() const { return table_; }

private:
    GHashTable* table_;
};

// Target names are case-blind, as the saved connections compare their keys:
// an item is filed under the ASCII lower case of its target.
std::string filed_target(std::string_view target) { return ascii_lower(target); }

// Every item of ours whose target names `target` in any letter case (also
// items filed before names were case-blind), with its user name.
struct FoundItem {
    SecretItem* item;
    std::string target, user;
};

class FoundItems {
public:
    explicit FoundItems(std::string_view target) {
        // A search must name attribute values, and the old letter cases are
        // not known: the items of every collection are looked at.
        GError* error = nullptr;
        // A private connection of its own: the shared one keeps item lists
        // from before other calls changed them.
        service_ = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_LOAD_COLLECTIONS, nullptr,
                                            &error);
        if (!service_) {
            error_ = error_text(error);
            return;
        }
        collections_ = secret_service_get_collections(service_);
        const std::string wanted = filed_target(target);
        for (GList* c = collections_; c; c = c->next) {
            auto* collection = static_cast<SecretCollection*>(c->data);
            if (!secret_collection_load_items_sync(collection, nullptr, &error)) {
                error_ = error_text(error);
                return;
            }
            GList* items = secret_collection_get_items(collection);
            lists_.push_back(items);
            for (GList* l = items; l; l = l->next) {
                auto* item = static_cast<SecretItem*>(l->data);
                GHashTable* attributes = secret_item_get_attributes(item);
                const auto* t = static_cast<const char*>(g_hash_table_lookup(attributes, "target"));
                const auto* u = static_cast<const char*>(g_hash_table_lookup(attributes, "user"));
                if (t && std::string_view(t).size() == wanted.size() && filed_target(t) == wanted) {
                    items_.push_back({item, t, u ? u : ""});
                }
                g_hash_table_unref(attributes);
            }
        }
    }
    ~FoundItems() {
        for (GList* items : lists_) g_list_free_full(items, g_object_unref);
        g_list_free_full(collections_, g_object_unref);
        if (service_) g_object_unref(service_);
    }
    FoundItems(const FoundItems&) = delete;
    FoundItems& operator=(const FoundItems&) = delete;

    const std::optional<Message>& error() const { return error_; }
    const std::vector<FoundItem>& items() const { return items_; }

private:
    SecretService* service_ = nullptr;
    GList* collections_ = nullptr;
    std::vector<GList*> lists_;
    std::vector<FoundItem> items_;
    std::optional<Message> error_;
};

std::optional<Message> delete_item(SecretItem* item) {
    GError* error = nullptr;
    if (!secret_item_delete_sync(item, nullptr, &error) || error) return error_text(error);
    return std::nullopt;
}

}  // namespace

std::string credential_target(std::string_view key) { return fmt::format("Varnwick:{}", key); }

std::optional<std::string> credential_read(std::string_view target) { return credential_lookup(target).secret; }

SecretLookup credential_lookup(std::string_view target) {
    keep_running_without_bus();
    SecretLookup answer;
    // Filed under the lower case first; then an item filed before names were
    // case-blind.
    const std::string filed = filed_target(target), exact(target);
    for (const std::string* name : {&filed, &exact}) {
        if (name == &exact && exact == filed) break;
        const Attributes attributes{{"target", name}};
        if (!attributes.table()) {
            answer.failure = error_text(nullptr);
            return answer;
        }
        GError* error = nullptr;
        gchar* secret = secret_password_lookupv_sync(credential_schema(), attributes.table(), nullptr, &error);
        if (error) {
            if (secret) secret_password_free(secret);
            answer.failure = error_text(error);
            return answer;
        }
        if (secret) {
            answer.secret = std::string(secret);
            secret_password_free(secret);  // wipes before it frees
            return answer;
        }
    }
    // The lookup asks the keyring to unlock a locked item (the desktop's
    // prompt); refused, or where no prompt can be shown, it comes back with
    // nothing and no error. A locked item is a keyring failure, not a
    // password that was never stored: the caller must not try without one.
    FoundItems found(target);
    if (found.error()) {
        answer.failure = found.error();
        return answer;
    }
    for (const FoundItem& f : found.items()) {
        if (secret_item_get_locked(f.item)) {
            answer.failure = locked_text();
            break;
        }
    }
    return answer;
}

std::optional<Message> credential_write(std::string_view target, std::string_view user, std::string_view secret) {
    keep_running_without_bus();
    // The new secret is stored first (an item of the same target and user is
    // replaced in place); only then go the items of other user names and
    // other letter cases, so that a failed store loses nothing.
    const std::string t = filed_target(target), u(user);
    std::string s(secret);
    GError* error = nullptr;
    const std::string label(target);
    const Attributes attributes{{"target", &t}, {"user", &u}};
    const gboolean stored = attributes.table() && secret_password_storev_sync(credential_schema(), attributes.table(),
                                                                              SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                                              s.c_str(), nullptr, &error);
    wipe_secret(s);
    if (!stored || error) return error_text(error);
    FoundItems found(target);
    if (found.error()) return found.error();
    for (const FoundItem& f : found.items()) {
        if (f.target == t && f.user == u) continue;
        if (auto failed = delete_item(f.item)) return failed;
    }
    return std::nullopt;
}

std::optional<Message> credential_delete(std::string_view target) {
    keep_running_without_bus();
    FoundItems found(target);
    if (found.error()) return found.error();
    for (const FoundItem& f : found.items()) {
        if (auto failed = delete_item(f.item)) return failed;
    }
    return std::nullopt;
}

void wipe_secret(std::string& text) {
    if (!text.empty()) ::explicit_bzero(text.data(), text.size());
    text.clear();
}

}  // namespace varnwick
