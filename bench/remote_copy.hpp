/*
 * Both directions open the remote end before the local file, so a failed open returns with the
 * local side untouched, then pass one reused buffer between a remote stream and a local one until
 * the source runs dry.
 */
#pragma once
// Whole-file copies through the remote layer's streams, in chunks of 256 KiB,
// as the transfer worker makes them. Each gives nothing or the failure's text.
#include <fstream>
#include <optional>
#include <string>

#include "infra/remote/remote_handle.hpp"
#include "infra/remote_access/remote_access.hpp"

namespace varnwick::bench {

inline constexpr std::size_t kCopyChunk = 256 * 1024;

inline std::optional<std::string> download_to(const RemoteHandle& file, const std::string& local) {
    auto reader = remote_open_reader(file);
    if (!reader) return reader.error().text;
    std::ofstream out(local, std::ios::binary);
    std::string chunk(kCopyChunk, '\0');
    // A read may fill less than the chunk, so only the bytes it reports are written; zero bytes
    // mark the end of the file.
    for (;;) {
        auto n = (*reader)->read(chunk.data(), chunk.size());
        if (!n) return n.error().text;
        if (*n == 0) return std::nullopt;
        out.write(chunk.data(), static_cast<std::streamsize>(*n));
    }
}

inline std::optional<std::string> upload_from(const std::string& local, const RemoteHandle& file) {
    auto writer = remote_open_writer(file);
    if (!writer) return writer.error().text;
    std::ifstream in(local, std::ios::binary);
    std::string chunk(kCopyChunk, '\0');
    // The last, short read fails the stream yet still delivers bytes, which gcount keeps: 600 KiB
    // goes out as 256, 256 and 88.
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
        Status st = (*writer)->write_all(std::string_view(chunk.data(), static_cast<std::size_t>(in.gcount())));
        if (!st) return st.error().text;
    }
    // A failure may surface only on finishing, so success waits for it.
    if (Status st = finish_writer(std::move(writer).value()); !st) return st.error().text;
    return std::nullopt;
}

}  // namespace varnwick::bench
