#pragma once
// Byte streams to and from a remote file. A reader gives the file from its
// start to its end; a writer makes a new file from its start, and the upload
// is complete only when finish succeeded: earlier writes prove nothing.
// Each stream belongs to the one worker thread that opened it.
#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "domain/result.hpp"

namespace varnwick {

// The most one read or write passes at once.
inline constexpr std::size_t kMaxStreamChunk = 2'147'483'647;

class RemoteReader {
public:
    virtual ~RemoteReader() = default;
    // Up to `length` bytes; 0 only at the end of the file (or for length 0).
    // After an error the reader is good only for being dropped.
    virtual Result<std::size_t> read(char* buffer, std::size_t length) = 0;

    // Appends everything that is left; the count appended.
    Result<std::size_t> read_to_end(std::string& out);
    // Fills the whole buffer, or fails with UnexpectedEof.
    Status read_exact(char* buffer, std::size_t length);
};

class RemoteWriter {
public:
    virtual ~RemoteWriter() = default;
    // Sends some of the bytes: how many were taken (possibly fewer).
    virtual Result<std::size_t> write(const char* data, std::size_t length) = 0;
    // Pushes out what is held back; may report an error of an earlier write.
    virtual Status flush() = 0;
    // Ends the upload and gives the server's verdict. Nothing may be called
    // afterwards but the destructor; use finish_writer to give the writer up.
    virtual Status finish() = 0;
    // The same, where the server's last answers are still on their way: what
    // it returns waits for them and gives the verdict, so that the caller
    // may start the next upload meanwhile. Writers that cannot tell the
    // sending from the waiting finish here. The writer must live until the
    // ending ran; finish_writer_later sees to that.
    virtual std::function<Status()> finish_later();
    // Room in the writer's own memory for its next bytes, or none. A writer
    // that holds on to what it is given (blocks queued for writes in flight)
    // takes bytes read straight into the room without copying them: a write
    // of the room's own address. The room is good until the next call.
    virtual std::span<char> room() { return {}; }

    // Writes the whole buffer; a write that takes nothing fails with WriteZero.
    Status write_all(std::string_view data);
};

using RemoteReaderPtr = std::unique_ptr<RemoteReader>;
using RemoteWriterPtr = std::unique_ptr<RemoteWriter>;

// Finishes the upload and releases the writer.
Status finish_writer(RemoteWriterPtr writer);
// Ends the upload as finish_later does; the writer goes once the ending ran.
std::function<Status()> finish_writer_later(RemoteWriterPtr writer);

}  // namespace varnwick
