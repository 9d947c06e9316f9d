/*
 * Wraps a StreamRead function in a C stream, passing its address as the cookie.
 */
#include "platform/read_stream.hpp"

#include <sys/types.h>

namespace varnwick::platform {
namespace {

ssize_t read_cookie(void* cookie, char* out, std::size_t n) { return (*static_cast<StreamRead*>(cookie))(out, n); }

}  // namespace

void StreamClose::operator()(std::FILE* stream) const { std::fclose(stream); }

ReadStream open_read_stream(StreamRead& read) {
    // The write, seek and close hooks stay null, so the stream cannot seek.
    cookie_io_functions_t functions{};
    functions.read = read_cookie;
    return ReadStream(::fopencookie(&read, "rb", functions));
}

}  // namespace varnwick::platform
