#pragma once
// Names the calling thread for debuggers and `ps -L`; the kernel keeps the
// first 15 bytes, cut so that no UTF-8 sequence is split.
#include <string_view>

namespace varnwick::platform {

void name_this_thread(std::string_view name);

}  // namespace varnwick::platform
