#pragma once
// The SMB client library is opened on first use (see smbclient_library.cpp),
// so a system without it still runs everything else.
#include <optional>

#include "domain/error.hpp"

namespace varnwick::platform {

// A function of the library; null when the library or the function is missing.
void* smbclient_symbol(const char* name);

// Why SMB cannot work on this system, in the interface language: the library
// could not be opened. Nothing when it is open (opening it if need be).
std::optional<Error> smbclient_load_error();

}  // namespace varnwick::platform
