#pragma once
// OpenSSL's two libraries are opened on first use (platform/openssl_libraries.cpp).

#include <string>

namespace varnwick::platform {

// Why the library cannot be opened (the loader's words), or nothing when it can.
std::string crypto_library_problem();
std::string tls_library_problem();

}  // namespace varnwick::platform
