#pragma once
// A C stream (FILE*) whose bytes come from a function of ours, for a library
// that reads only from such a stream (libpng's simplified reader).
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>

namespace varnwick::platform {

struct StreamClose {
    void operator()(std::FILE* stream) const;
};
using ReadStream = std::unique_ptr<std::FILE, StreamClose>;

// Fills up to `n` bytes at `out`; returns how many, 0 at the end, or -1 when
// the read failed.
using StreamRead = std::function<long(char* out, std::size_t n)>;

// `read` must outlive the stream. Null when no stream can be made.
ReadStream open_read_stream(StreamRead& read);

}  // namespace varnwick::platform
