/*
 * Builds whole-buffer transfers on the virtual read and write, which may move fewer bytes than
 * asked, and offers ways to end an upload now or later. The loops stop at the first error. A count
 * of zero ends them too, so a stalled stream cannot keep them spinning.
 */
#include "infra/remote/byte_stream.hpp"

#include "domain/message.hpp"

namespace varnwick {

Result<std::size_t> RemoteReader::read_to_end(std::string& out) {
    constexpr std::size_t kChunk = 64 * 1024;
    std::size_t total = 0;
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + kChunk);
        auto n = read(out.data() + at, kChunk);
        // Trims the chunk to what arrived, also on failure, so out keeps the bytes of earlier
        // successful reads and no padding.
        out.resize(at + (n ? *n : 0));
        if (!n) return std::move(n).take_error();
        if (*n == 0) return total;
        total += *n;
    }
}

Status RemoteReader::read_exact(char* buffer, std::size_t length) {
    while (length > 0) {
        auto n = read(buffer, length);
        if (!n) return std::move(n).take_error();
        if (*n == 0) {
            return Error(ErrorKind::UnexpectedEof, msg("The file ended before the expected size"));
        }
        buffer += *n;
        length -= *n;
    }
    return {};
}

Status RemoteWriter::write_all(std::string_view data) {
    while (!data.empty()) {
        auto n = write(data.data(), data.size());
        if (!n) return std::move(n).take_error();
        if (*n == 0) {
            return Error(ErrorKind::WriteZero, msg("The server accepted no more data"));
        }
        data.remove_prefix(*n);
    }
    return {};
}

Status finish_writer(RemoteWriterPtr writer) {
    if (!writer) return Error(ErrorKind::BrokenPipe, "");
    return writer->finish();
}

// This default finishes at once; the returned function only repeats the stored verdict.
std::function<Status()> RemoteWriter::finish_later() {
    Status finished = finish();
    return [finished] { return finished; };
}

std::function<Status()> finish_writer_later(RemoteWriterPtr writer) {
    if (!writer) return [] { return Status(Error(ErrorKind::BrokenPipe, "")); };
    std::function<Status()> ending = writer->finish_later();
    // std::function needs a copyable callable, so the writer moves into a shared_ptr, which keeps
    // it alive as long as a copy of the ending exists.
    return [held = std::shared_ptr<RemoteWriter>(std::move(writer)), ending] { return ending(); };
}

}  // namespace varnwick
