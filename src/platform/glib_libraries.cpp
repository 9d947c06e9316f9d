// The keyring library and GLib under it (GIO and GObject, with the crypto,
// mount, SELinux and regular-expression libraries they pull in) are only
// needed once a saved connection's secret is read or written, or "Open with"
// reads the desktop's application entries: the functions the program calls
// are defined here and forward to the libraries, opened by the first call
// (see platform/library_on_demand.hpp). Without them a keyring call fails with
// its reason, a desktop entry cannot be read, and a command line cannot be
// split, which the callers already report.
//
// The library's variadic calls cannot be forwarded; the program calls their
// counterparts that take the attributes as a table.
#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>
#include <libsecret/secret.h>

#include <string>

#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

#define SECRET VARNWICK_SONAME_SECRET
#define GLIB VARNWICK_SONAME_GLIB
#define GOBJECT VARNWICK_SONAME_GOBJECT
#define GIO VARNWICK_SONAME_GIO

namespace {

// The failure of a call whose library cannot be opened, told as the library
// would tell its own (when GLib itself is there to carry the reason).
template <class R>
R unopened(GError** error, const char* soname, R answer) {
    if (error != nullptr && *error == nullptr) {
        // The message is the library's name alone: the caller words the sentence.
        *error = g_error_new_literal(g_quark_from_static_string("varnwick-library-on-demand"), 0, soname);
    }
    return answer;
}

}  // namespace

extern "C" {

// clang-format off
GType secret_service_get_type(void) { VARNWICK_FORWARD(SECRET, secret_service_get_type); }
SecretService* secret_service_open_sync(GType service_gtype, const gchar* service_bus_name, SecretServiceFlags flags, GCancellable* cancellable, GError** error) { VARNWICK_FORWARD_OR(SECRET, unopened<SecretService*>(error, SECRET, nullptr), secret_service_open_sync, service_gtype, service_bus_name, flags, cancellable, error); }
GList* secret_service_get_collections(SecretService* self) { VARNWICK_FORWARD(SECRET, secret_service_get_collections, self); }
gboolean secret_collection_load_items_sync(SecretCollection* self, GCancellable* cancellable, GError** error) { VARNWICK_FORWARD_OR(SECRET, unopened<gboolean>(error, SECRET, FALSE), secret_collection_load_items_sync, self, cancellable, error); }
GList* secret_collection_get_items(SecretCollection* self) { VARNWICK_FORWARD(SECRET, secret_collection_get_items, self); }
GHashTable* secret_item_get_attributes(SecretItem* self) { VARNWICK_FORWARD(SECRET, secret_item_get_attributes, self); }
gboolean secret_item_delete_sync(SecretItem* self, GCancellable* cancellable, GError** error) { VARNWICK_FORWARD_OR(SECRET, unopened<gboolean>(error, SECRET, FALSE), secret_item_delete_sync, self, cancellable, error); }
gboolean secret_password_storev_sync(const SecretSchema* schema, GHashTable* attributes, const gchar* collection, const gchar* label, const gchar* password, GCancellable* cancellable, GError** error) { VARNWICK_FORWARD_OR(SECRET, unopened<gboolean>(error, SECRET, FALSE), secret_password_storev_sync, schema, attributes, collection, label, password, cancellable, error); }
gchar* secret_password_lookupv_sync(const SecretSchema* schema, GHashTable* attributes, GCancellable* cancellable, GError** error) { VARNWICK_FORWARD_OR(SECRET, unopened<gchar*>(error, SECRET, nullptr), secret_password_lookupv_sync, schema, attributes, cancellable, error); }
void secret_password_free(gchar* password) { VARNWICK_FORWARD(SECRET, secret_password_free, password); }
gboolean secret_item_get_locked(SecretItem* self) { VARNWICK_FORWARD(SECRET, secret_item_get_locked, self); }
GQuark secret_error_get_quark(void) { VARNWICK_FORWARD(SECRET, secret_error_get_quark); }

GDBusConnection* g_bus_get_sync(GBusType bus_type, GCancellable* cancellable, GError** error) { VARNWICK_FORWARD_OR(GIO, unopened<GDBusConnection*>(error, GIO, nullptr), g_bus_get_sync, bus_type, cancellable, error); }
GQuark g_dbus_error_quark(void) { VARNWICK_FORWARD(GIO, g_dbus_error_quark); }
GQuark g_io_error_quark(void) { VARNWICK_FORWARD(GIO, g_io_error_quark); }
void g_dbus_connection_set_exit_on_close(GDBusConnection* connection, gboolean exit_on_close) { VARNWICK_FORWARD(GIO, g_dbus_connection_set_exit_on_close, connection, exit_on_close); }

void g_object_unref(gpointer object) { VARNWICK_FORWARD(GOBJECT, g_object_unref, object); }

GQuark g_quark_from_static_string(const gchar* string) { VARNWICK_FORWARD(GLIB, g_quark_from_static_string, string); }
GError* g_error_new_literal(GQuark domain, gint code, const gchar* message) { VARNWICK_FORWARD(GLIB, g_error_new_literal, domain, code, message); }
void g_error_free(GError* error) { VARNWICK_FORWARD(GLIB, g_error_free, error); }
void g_free(gpointer mem) { VARNWICK_FORWARD(GLIB, g_free, mem); }
void g_strfreev(gchar** str_array) { VARNWICK_FORWARD(GLIB, g_strfreev, str_array); }
void g_list_free_full(GList* list, GDestroyNotify free_func) { VARNWICK_FORWARD(GLIB, g_list_free_full, list, free_func); }
GHashTable* g_hash_table_new(GHashFunc hash_func, GEqualFunc key_equal_func) { VARNWICK_FORWARD(GLIB, g_hash_table_new, hash_func, key_equal_func); }
gboolean g_hash_table_insert(GHashTable* hash_table, gpointer key, gpointer value) { VARNWICK_FORWARD(GLIB, g_hash_table_insert, hash_table, key, value); }
gpointer g_hash_table_lookup(GHashTable* hash_table, gconstpointer key) { VARNWICK_FORWARD(GLIB, g_hash_table_lookup, hash_table, key); }
void g_hash_table_unref(GHashTable* hash_table) { VARNWICK_FORWARD(GLIB, g_hash_table_unref, hash_table); }
guint g_str_hash(gconstpointer v) { VARNWICK_FORWARD(GLIB, g_str_hash, v); }
// The header also makes this a macro (the comparison written out) for calls.
gboolean(g_str_equal)(gconstpointer v1, gconstpointer v2) { VARNWICK_FORWARD(GLIB, g_str_equal, v1, v2); }
gboolean g_shell_parse_argv(const gchar* command_line, gint* argcp, gchar*** argvp, GError** error) { VARNWICK_FORWARD_OR(GLIB, FALSE, g_shell_parse_argv, command_line, argcp, argvp, error); }
gchar* g_filename_to_uri(const gchar* filename, const gchar* hostname, GError** error) { VARNWICK_FORWARD(GLIB, g_filename_to_uri, filename, hostname, error); }

GKeyFile* g_key_file_new(void) { VARNWICK_FORWARD(GLIB, g_key_file_new); }
void g_key_file_free(GKeyFile* key_file) { VARNWICK_FORWARD(GLIB, g_key_file_free, key_file); }
gboolean g_key_file_load_from_file(GKeyFile* key_file, const gchar* file, GKeyFileFlags flags, GError** error) { VARNWICK_FORWARD_OR(GLIB, FALSE, g_key_file_load_from_file, key_file, file, flags, error); }
gchar* g_key_file_get_string(GKeyFile* key_file, const gchar* group_name, const gchar* key, GError** error) { VARNWICK_FORWARD(GLIB, g_key_file_get_string, key_file, group_name, key, error); }
gchar* g_key_file_get_locale_string(GKeyFile* key_file, const gchar* group_name, const gchar* key, const gchar* locale, GError** error) { VARNWICK_FORWARD(GLIB, g_key_file_get_locale_string, key_file, group_name, key, locale, error); }
gboolean g_key_file_get_boolean(GKeyFile* key_file, const gchar* group_name, const gchar* key, GError** error) { VARNWICK_FORWARD(GLIB, g_key_file_get_boolean, key_file, group_name, key, error); }
gchar** g_key_file_get_string_list(GKeyFile* key_file, const gchar* group_name, const gchar* key, gsize* length, GError** error) { VARNWICK_FORWARD(GLIB, g_key_file_get_string_list, key_file, group_name, key, length, error); }
// clang-format on

}  // extern "C"
