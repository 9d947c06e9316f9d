#include "platform/secret_store.hpp"

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <fmt/format.h>

#include <mutex>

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

std::string error_text(GError* error) {
    std::string text =
        error ? fmt::format("{} (os error {})", error->message, error->code) : std::string("keyring error");
    if (error) g_error_free(error);
    return text;
}

}  // namespace

std::string credential_target(std::string_view key) { return fmt::format("Varnwick:{}", key); }

std::optional<std::string> credential_read(std::string_view target) {
    keep_running_without_bus();
    const std::string t(target);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "target", t.c_str(), nullptr);
    if (error) g_error_free(error);
    if (!secret) return std::nullopt;
    std::string text(secret);
    secret_password_free(secret);  // wipes before it frees
    return text;
}

SecretLookup credential_lookup(std::string_view target) {
    keep_running_without_bus();
    const std::string t(target);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "target", t.c_str(), nullptr);
    SecretLookup answer;
    if (error) {
        if (secret) secret_password_free(secret);
        answer.failure = error_text(error);
        return answer;
    }
    if (!secret) return answer;
    answer.secret = std::string(secret);
    secret_password_free(secret);  // wipes before it frees
    return answer;
}

std::optional<std::string> credential_write(std::string_view target, std::string_view user, std::string_view secret) {
    // Storing matches on every attribute, so a secret filed under another user
    // name would stay beside the new one: clear the target first.
    if (auto failed = credential_delete(target)) return failed;
    const std::string t(target), u(user);
    std::string s(secret);
    GError* error = nullptr;
    const std::string label = t;
    const gboolean stored =
        secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(), nullptr,
                                   &error, "target", t.c_str(), "user", u.c_str(), nullptr);
    wipe_secret(s);
    if (!stored || error) return error_text(error);
    return std::nullopt;
}

std::optional<std::string> credential_delete(std::string_view target) {
    keep_running_without_bus();
    const std::string t(target);
    GError* error = nullptr;
    secret_password_clear_sync(credential_schema(), nullptr, &error, "target", t.c_str(), nullptr);
    if (error) return error_text(error);
    return std::nullopt;
}

void wipe_secret(std::string& text) {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace varnwick
