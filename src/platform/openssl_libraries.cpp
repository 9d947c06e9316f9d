// OpenSSL's libraries cost every start about 1.7 MB resident, nearly all of it
// the pages their relocations touch, for the TLS of FTPS sessions and a few
// hashes that come later if at all: the functions the program calls are
// defined here and forward to the libraries, opened by the first call (see
// platform/library_on_demand.hpp). The names the headers define as macros
// come here as the functions they expand to (SSL_CTX_ctrl, SSL_ctrl,
// BIO_ctrl). Without a library no context, digest or random bytes are made:
// every entry point answers the failure its callers already handle, never a
// success with nothing filled in.
#include "platform/openssl_libraries.hpp"

#include <dlfcn.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "platform/library_on_demand.hpp"

// The file names the libraries are installed under. The TLS library names the
// crypto library as its own dependency, so the loader brings it along.
#define LIBCRYPTO "libcrypto.so.3"
#define LIBSSL "libssl.so.3"

extern "C" {

// clang-format off
long BIO_ctrl(BIO* bp, int cmd, long larg, void* parg) { VARNWICK_FORWARD(LIBCRYPTO, BIO_ctrl, bp, cmd, larg, parg); }
int BIO_free(BIO* a) { VARNWICK_FORWARD(LIBCRYPTO, BIO_free, a); }
BIO* BIO_new(const BIO_METHOD* type) { VARNWICK_FORWARD(LIBCRYPTO, BIO_new, type); }
int BIO_read(BIO* b, void* data, int dlen) { VARNWICK_FORWARD_OR(LIBCRYPTO, -1, BIO_read, b, data, dlen); }
const BIO_METHOD* BIO_s_mem(void) { VARNWICK_FORWARD(LIBCRYPTO, BIO_s_mem); }
void ERR_clear_error(void) { VARNWICK_FORWARD(LIBCRYPTO, ERR_clear_error); }
void ERR_error_string_n(unsigned long e, char* buf, size_t len) {
    if (len > 0) buf[0] = '\0';
    VARNWICK_FORWARD(LIBCRYPTO, ERR_error_string_n, e, buf, len);
}
unsigned long ERR_get_error(void) { VARNWICK_FORWARD(LIBCRYPTO, ERR_get_error); }
unsigned long ERR_peek_error(void) { VARNWICK_FORWARD(LIBCRYPTO, ERR_peek_error); }
const char* ERR_reason_error_string(unsigned long e) { VARNWICK_FORWARD(LIBCRYPTO, ERR_reason_error_string, e); }
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type, ENGINE* impl) { VARNWICK_FORWARD(LIBCRYPTO, EVP_Digest, data, count, md, size, type, impl); }
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) { VARNWICK_FORWARD(LIBCRYPTO, EVP_DigestFinal_ex, ctx, md, s); }
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) { VARNWICK_FORWARD(LIBCRYPTO, EVP_DigestInit_ex, ctx, type, impl); }
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) { VARNWICK_FORWARD(LIBCRYPTO, EVP_DigestUpdate, ctx, d, cnt); }
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) { VARNWICK_FORWARD(LIBCRYPTO, EVP_MD_CTX_free, ctx); }
EVP_MD_CTX* EVP_MD_CTX_new(void) { VARNWICK_FORWARD(LIBCRYPTO, EVP_MD_CTX_new); }
const EVP_MD* EVP_sha1(void) { VARNWICK_FORWARD(LIBCRYPTO, EVP_sha1); }
const EVP_MD* EVP_sha256(void) { VARNWICK_FORWARD(LIBCRYPTO, EVP_sha256); }
unsigned char* HMAC(const EVP_MD* evp_md, const void* key, int key_len, const unsigned char* data, size_t data_len, unsigned char* md, unsigned int* md_len) { VARNWICK_FORWARD(LIBCRYPTO, HMAC, evp_md, key, key_len, data, data_len, md, md_len); }
int RAND_bytes(unsigned char* buf, int num) { VARNWICK_FORWARD(LIBCRYPTO, RAND_bytes, buf, num); }
int X509_NAME_print_ex(BIO* out, const X509_NAME* nm, int indent, unsigned long flags) { VARNWICK_FORWARD_OR(LIBCRYPTO, -1, X509_NAME_print_ex, out, nm, indent, flags); }
X509* X509_STORE_CTX_get0_cert(const X509_STORE_CTX* ctx) { VARNWICK_FORWARD(LIBCRYPTO, X509_STORE_CTX_get0_cert, ctx); }
int X509_VERIFY_PARAM_set1_ip_asc(X509_VERIFY_PARAM* param, const char* ipasc) { VARNWICK_FORWARD(LIBCRYPTO, X509_VERIFY_PARAM_set1_ip_asc, param, ipasc); }
int X509_digest(const X509* data, const EVP_MD* type, unsigned char* md, unsigned int* len) { VARNWICK_FORWARD(LIBCRYPTO, X509_digest, data, type, md, len); }
void X509_free(X509* a) { VARNWICK_FORWARD(LIBCRYPTO, X509_free, a); }
X509_NAME* X509_get_subject_name(const X509* a) { VARNWICK_FORWARD(LIBCRYPTO, X509_get_subject_name, a); }
int X509_up_ref(X509* x) { VARNWICK_FORWARD(LIBCRYPTO, X509_up_ref, x); }
const char* X509_verify_cert_error_string(long n) { VARNWICK_FORWARD_OR(LIBCRYPTO, "certificate check unavailable", X509_verify_cert_error_string, n); }

long SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg) { VARNWICK_FORWARD(LIBSSL, SSL_CTX_ctrl, ctx, cmd, larg, parg); }
void SSL_CTX_free(SSL_CTX* ctx) { VARNWICK_FORWARD(LIBSSL, SSL_CTX_free, ctx); }
SSL_CTX* SSL_CTX_new(const SSL_METHOD* meth) { VARNWICK_FORWARD(LIBSSL, SSL_CTX_new, meth); }
int SSL_CTX_set_default_verify_paths(SSL_CTX* ctx) { VARNWICK_FORWARD(LIBSSL, SSL_CTX_set_default_verify_paths, ctx); }
void SSL_CTX_set_verify(SSL_CTX* ctx, int mode, SSL_verify_cb callback) { VARNWICK_FORWARD(LIBSSL, SSL_CTX_set_verify, ctx, mode, callback); }
void SSL_SESSION_free(SSL_SESSION* ses) { VARNWICK_FORWARD(LIBSSL, SSL_SESSION_free, ses); }
int SSL_connect(SSL* ssl) { VARNWICK_FORWARD_OR(LIBSSL, -1, SSL_connect, ssl); }
long SSL_ctrl(SSL* ssl, int cmd, long larg, void* parg) { VARNWICK_FORWARD(LIBSSL, SSL_ctrl, ssl, cmd, larg, parg); }
void SSL_free(SSL* ssl) { VARNWICK_FORWARD(LIBSSL, SSL_free, ssl); }
X509_VERIFY_PARAM* SSL_get0_param(SSL* ssl) { VARNWICK_FORWARD(LIBSSL, SSL_get0_param, ssl); }
SSL_SESSION* SSL_get1_session(SSL* ssl) { VARNWICK_FORWARD(LIBSSL, SSL_get1_session, ssl); }
int SSL_get_error(const SSL* s, int ret_code) { VARNWICK_FORWARD_OR(LIBSSL, SSL_ERROR_SSL, SSL_get_error, s, ret_code); }
long SSL_get_verify_result(const SSL* ssl) { VARNWICK_FORWARD_OR(LIBSSL, X509_V_ERR_UNSPECIFIED, SSL_get_verify_result, ssl); }
SSL* SSL_new(SSL_CTX* ctx) { VARNWICK_FORWARD(LIBSSL, SSL_new, ctx); }
int SSL_pending(const SSL* s) { VARNWICK_FORWARD(LIBSSL, SSL_pending, s); }
int SSL_read(SSL* ssl, void* buf, int num) { VARNWICK_FORWARD_OR(LIBSSL, -1, SSL_read, ssl, buf, num); }
int SSL_set1_host(SSL* s, const char* hostname) { VARNWICK_FORWARD(LIBSSL, SSL_set1_host, s, hostname); }
void SSL_set_bio(SSL* s, BIO* rbio, BIO* wbio) { VARNWICK_FORWARD(LIBSSL, SSL_set_bio, s, rbio, wbio); }
int SSL_set_fd(SSL* s, int fd) { VARNWICK_FORWARD(LIBSSL, SSL_set_fd, s, fd); }
int SSL_set_session(SSL* to, SSL_SESSION* session) { VARNWICK_FORWARD(LIBSSL, SSL_set_session, to, session); }
int SSL_shutdown(SSL* s) { VARNWICK_FORWARD_OR(LIBSSL, -1, SSL_shutdown, s); }
int SSL_write(SSL* ssl, const void* buf, int num) { VARNWICK_FORWARD_OR(LIBSSL, -1, SSL_write, ssl, buf, num); }
const SSL_METHOD* TLS_client_method(void) { VARNWICK_FORWARD(LIBSSL, TLS_client_method); }
// clang-format on

}  // extern "C"

namespace varnwick::platform {
namespace {

std::string openssl_open_problem(const char* soname) {
    // Kept open when it opens: the forwarders open it anyway.
    if (::dlopen(soname, RTLD_NOW | RTLD_LOCAL) != nullptr) return {};
    const char* why = ::dlerror();
    return why != nullptr ? why : soname;
}

}  // namespace

std::string crypto_library_problem() { return openssl_open_problem(LIBCRYPTO); }
std::string tls_library_problem() { return openssl_open_problem(LIBSSL); }

}  // namespace varnwick::platform

#undef LIBCRYPTO
#undef LIBSSL
