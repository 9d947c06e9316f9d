// The SSH library brings Kerberos and the resolver with it, eight libraries
// and about 1 MB resident at every start for a server kind many sessions
// never open: the functions the SFTP client calls are defined here and
// forward to the library, opened by the first call (see
// platform/library_on_demand.hpp). Without it no session starts: ssh_new
// answers null, which the connection reports.
#include <libssh/libssh.h>

#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

// The library that each forwarder below names as its first argument. Where a forwarder gives a
// second value before the function's name, that is the answer when the call cannot be forwarded.
// It is needed wherever zero would read as success, since SSH_OK is 0.
#define SSH VARNWICK_SONAME_SSH

extern "C" {

// clang-format off
int ssh_channel_close(ssh_channel channel) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_channel_close, channel); }
void ssh_channel_free(ssh_channel channel) { VARNWICK_FORWARD(SSH, ssh_channel_free, channel); }
int ssh_channel_is_closed(ssh_channel channel) { VARNWICK_FORWARD(SSH, ssh_channel_is_closed, channel); }
int ssh_channel_is_eof(ssh_channel channel) { VARNWICK_FORWARD(SSH, ssh_channel_is_eof, channel); }
ssh_channel ssh_channel_new(ssh_session session) { VARNWICK_FORWARD(SSH, ssh_channel_new, session); }
int ssh_channel_open_session(ssh_channel channel) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_channel_open_session, channel); }
// SftpChannel::receive takes 0 as "nothing yet" and keeps the connection, while SSH_ERROR makes it
// fail every waiting request; the fallback therefore has to be the error.
int ssh_channel_read_nonblocking(ssh_channel channel, void *dest, uint32_t count, int is_stderr) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_channel_read_nonblocking, channel, dest, count, is_stderr); }
int ssh_channel_read_timeout(ssh_channel channel, void *dest, uint32_t count, int is_stderr, int timeout_ms) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_channel_read_timeout, channel, dest, count, is_stderr, timeout_ms); }
int ssh_channel_request_subsystem(ssh_channel channel, const char *subsystem) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_channel_request_subsystem, channel, subsystem); }
// The result is unsigned, so SSH_ERROR would turn into a huge window. Zero means no room, and
// SftpChannel::wants_write then does not ask poll for output.
uint32_t ssh_channel_window_size(ssh_channel channel) { VARNWICK_FORWARD_OR(SSH, 0, ssh_channel_window_size, channel); }
// A result of 0 only ends the loop in SftpChannel::write_out until a later round, so the fallback
// must be SSH_ERROR for the failure to be noticed.
int ssh_channel_write(ssh_channel channel, const void *data, uint32_t len) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_channel_write, channel, data, len); }
int ssh_connect(ssh_session session) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_connect, session); }
void ssh_disconnect(ssh_session session) { VARNWICK_FORWARD(SSH, ssh_disconnect, session); }
// Freeing the session also frees its channels, so a channel pointer must not be used after this
// call; SftpChannel::release_connection clears both pointers together.
void ssh_free(ssh_session session) { VARNWICK_FORWARD(SSH, ssh_free, session); }
// Callers turn the result into a message, so the fallback is a text instead of null. It is a
// literal, and libssh's own text belongs to the session: neither is to be freed by the caller.
const char* ssh_get_error(void *error) { VARNWICK_FORWARD_OR(SSH, "the SSH library is missing", ssh_get_error, error); }
socket_t ssh_get_fd(ssh_session session) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_get_fd, session); }
int ssh_get_server_publickey(ssh_session session, ssh_key *key) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_get_server_publickey, session, key); }
int ssh_init(void) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_init); }
// Zero means not connected, which SftpChannel::service treats as a lost connection, so no separate
// fallback is needed.
int ssh_is_connected(ssh_session session) { VARNWICK_FORWARD(SSH, ssh_is_connected, session); }
void ssh_key_free(ssh_key key) { VARNWICK_FORWARD(SSH, ssh_key_free, key); }
enum ssh_keytypes_e ssh_key_type(const ssh_key key) { VARNWICK_FORWARD(SSH, ssh_key_type, key); }
// The plain form is enough here because null is already libssh's own sign that no session could be
// made.
ssh_session ssh_new(void) { VARNWICK_FORWARD(SSH, ssh_new); }
int ssh_options_set(ssh_session session, enum ssh_options_e type, const void *value) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_options_set, session, type, value); }
// On success the caller owns the text placed in b64_key and gives it back through
// ssh_string_free_char.
int ssh_pki_export_pubkey_base64(const ssh_key key, char **b64_key) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_pki_export_pubkey_base64, key, b64_key); }
int ssh_pki_import_privkey_file(const char *filename, const char *passphrase, ssh_auth_callback auth_fn, void *auth_data, ssh_key *pkey) { VARNWICK_FORWARD_OR(SSH, SSH_ERROR, ssh_pki_import_privkey_file, filename, passphrase, auth_fn, auth_data, pkey); }
void ssh_set_blocking(ssh_session session, int blocking) { VARNWICK_FORWARD(SSH, ssh_set_blocking, session, blocking); }
void ssh_string_free_char(char *s) { VARNWICK_FORWARD(SSH, ssh_string_free_char, s); }
// SSH_AUTH_SUCCESS is 0, so the fallback keeps a failed forward from passing as a completed login.
// While this answers SSH_AUTH_INFO, the caller reads the prompts, sets an answer for each and
// calls it again.
int ssh_userauth_kbdint(ssh_session session, const char *user, const char *submethods) { VARNWICK_FORWARD_OR(SSH, SSH_AUTH_ERROR, ssh_userauth_kbdint, session, user, submethods); }
int ssh_userauth_kbdint_getnprompts(ssh_session session) { VARNWICK_FORWARD(SSH, ssh_userauth_kbdint_getnprompts, session); }
// The prompt's index counts from 0 and stays below the number from
// ssh_userauth_kbdint_getnprompts. The text belongs to the session; echo tells whether the typed
// answer may be shown.
const char* ssh_userauth_kbdint_getprompt(ssh_session session, unsigned int i, char *echo) { VARNWICK_FORWARD(SSH, ssh_userauth_kbdint_getprompt, session, i, echo); }
int ssh_userauth_kbdint_setanswer(ssh_session session, unsigned int i, const char *answer) { VARNWICK_FORWARD(SSH, ssh_userauth_kbdint_setanswer, session, i, answer); }
int ssh_userauth_password(ssh_session session, const char *username, const char *password) { VARNWICK_FORWARD_OR(SSH, SSH_AUTH_ERROR, ssh_userauth_password, session, username, password); }
// The private key stays the caller's and is released with ssh_key_free after the attempt, whatever
// its result.
int ssh_userauth_publickey(ssh_session session, const char *username, const ssh_key privkey) { VARNWICK_FORWARD_OR(SSH, SSH_AUTH_ERROR, ssh_userauth_publickey, session, username, privkey); }
// clang-format on

}  // extern "C"
