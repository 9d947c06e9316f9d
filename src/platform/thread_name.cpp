/*
 * Cuts the name to 15 bytes before setting it, because pthread_setname_np refuses longer names
 * instead of shortening them.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

#include <string>

#include "domain/unicode_text.hpp"

namespace varnwick::platform {

void name_this_thread(std::string_view name) {
    const std::string kept(utf8_prefix(name, 15));
    pthread_setname_np(pthread_self(), kept.c_str());
}

}  // namespace varnwick::platform
