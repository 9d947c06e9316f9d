#pragma once
// Our own writer of new 7z archives for Pack: file data packed with LZMA2 on
// every core, files whose data does not compress stored as they are (a block
// of their own), then the header with names, sizes, CRCs, times and Unix
// modes. One sequential pass over the output; the signature header at the
// start is written last.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/file_entry.hpp"
#include "domain/result.hpp"
#include "infra/archive/lzma2_parallel.hpp"
#include "infra/archive/sevenz_header.hpp"
#include "infra/archive/zip_writer.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {

class SevenZipWriter {
public:
    // Compression as xz's presets; the level Pack has always used is 6.
    static constexpr std::uint32_t kDefaultLevel = 6;

    explicit SevenZipWriter(platform::Fd output, std::uint32_t level = kDefaultLevel, unsigned threads = 0);
    SevenZipWriter(SevenZipWriter&&) noexcept;
    SevenZipWriter& operator=(SevenZipWriter&&) noexcept;
    ~SevenZipWriter();

    // A folder entry (mode 0755).
    Status add_folder(std::string_view name, OptFileTime modified);
    // A file entry (mode 0644) from `source`, read until its end; a source
    // that grows past the size it had is "File grew during archiving".
    Status add_file(std::string_view name, int source, OptFileTime modified, const ChunkReport& report);
    // The header and the signature header; closes the output.
    Status finish();

private:
    enum class Method { None, Lzma2, Copy };
    Status put(std::span<const std::uint8_t> bytes);
    // Ends the block being written, if any, and starts one of `method`.
    Status switch_to(Method method);
    Status end_folder();

    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace varnwick
