#include "platform/library_on_demand.hpp"

#include <dlfcn.h>

namespace varnwick::platform {

void* symbol_on_demand(const char* soname, const char* name) {
    // Each forwarder asks once; the loader counts the opens of a library
    // already loaded, so no table of handles is needed.
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    return handle != nullptr ? ::dlsym(handle, name) : nullptr;
}

}  // namespace varnwick::platform
