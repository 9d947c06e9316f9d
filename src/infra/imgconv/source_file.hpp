#pragma once
// A source picture file as the decoders read it: only a regular file is
// opened (a FIFO or device never hangs the reader), nothing beyond the size
// it had when opened is read, and a cancel ends the next read.
#include <cstdint>
#include <string>
#include <vector>

#include "core/cancel.hpp"
#include "domain/result.hpp"
#include "infra/preview/image_source.hpp"
#include "platform/random_read.hpp"

namespace varnwick {

class FileImageSource final : public ImageSource {
public:
    static Result<FileImageSource> open(const std::string& path, const CancelFlag& cancel);
    std::uint64_t size() const override { return size_; }

private:
    FileImageSource(platform::RandomReadFile file, const CancelFlag& cancel);
    Result<std::size_t> fetch(std::uint64_t offset, std::span<std::uint8_t> out) override;
    Result<std::size_t> read_direct(std::uint64_t offset, std::span<std::uint8_t> out);

    platform::RandomReadFile file_;
    CancelFlag cancel_;
    std::uint64_t size_;
    // The decoders' small reads of headers and chunks come from one block.
    std::vector<std::uint8_t> block_;
    std::uint64_t block_offset_ = 0;
};

}  // namespace varnwick
