// The HTTP library brings its TLS, LDAP, SASL, SSH and IDN libraries, fifteen
// in all, for the update check and the device's web interface, which most
// sessions never use: the functions the program calls are defined here and
// forward to the library, opened by the first call (see
// platform/library_on_demand.hpp). Without it no handle is made, which the
// callers report as a network failure.
#include <curl/curl.h>

#include <cstdarg>

#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

#define CURL_SO VARNWICK_SONAME_CURL

extern "C" {

// clang-format off
CURLcode curl_global_init(long flags) { VARNWICK_FORWARD_OR(CURL_SO, CURLE_FAILED_INIT, curl_global_init, flags); }
CURL* curl_easy_init(void) { VARNWICK_FORWARD(CURL_SO, curl_easy_init); }
CURLcode curl_easy_perform(CURL* curl) { VARNWICK_FORWARD_OR(CURL_SO, CURLE_FAILED_INIT, curl_easy_perform, curl); }
void curl_easy_cleanup(CURL* curl) { VARNWICK_FORWARD(CURL_SO, curl_easy_cleanup, curl); }
void curl_easy_reset(CURL* curl) { VARNWICK_FORWARD(CURL_SO, curl_easy_reset, curl); }
const char* curl_easy_strerror(CURLcode code) { VARNWICK_FORWARD_OR(CURL_SO, "the HTTP library " CURL_SO " is not available", curl_easy_strerror, code); }
curl_slist* curl_slist_append(curl_slist* list, const char* text) { VARNWICK_FORWARD(CURL_SO, curl_slist_append, list, text); }
void curl_slist_free_all(curl_slist* list) { VARNWICK_FORWARD(CURL_SO, curl_slist_free_all, list); }
// clang-format on

// The value after the option is read as the library itself reads it: its type
// follows from the option's number.
CURLcode(curl_easy_setopt)(CURL* curl, CURLoption option, ...) {
    using Fn = CURLcode (*)(CURL*, CURLoption, ...);
    VARNWICK_LIBRARY_FUNCTION(Fn, CURL_SO, curl_easy_setopt);
    if (library_fn == nullptr) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        result = library_fn(curl, option, va_arg(args, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        result = library_fn(curl, option, va_arg(args, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Callback = void (*)();
        result = library_fn(curl, option, va_arg(args, Callback));
    } else if (option < CURLOPTTYPE_BLOB) {
        result = library_fn(curl, option, va_arg(args, curl_off_t));
    } else {
        result = library_fn(curl, option, va_arg(args, void*));
    }
    va_end(args);
    return result;
}

// Every kind of information is answered through a pointer.
CURLcode(curl_easy_getinfo)(CURL* curl, CURLINFO info, ...) {
    using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
    VARNWICK_LIBRARY_FUNCTION(Fn, CURL_SO, curl_easy_getinfo);
    if (library_fn == nullptr) return CURLE_FAILED_INIT;
    va_list args;
    va_start(args, info);
    void* answer = va_arg(args, void*);
    va_end(args);
    return library_fn(curl, info, answer);
}

}  // extern "C"
