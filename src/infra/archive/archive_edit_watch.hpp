#pragma once
// A member of a writable archive opened in another program: its copy is
// handed to the program and watched. Every 750 ms the copy's time and size
// are looked at; once a change has held still for one whole interval the copy
// is hashed, and a content different from the last one reported is sent to
// the interface, which asks whether to save it back into the archive.
#include <chrono>
#include <optional>
#include <string>

#include "core/cancel.hpp"
#include "core/channel.hpp"
#include "core/repaint.hpp"
#include "domain/message.hpp"

namespace varnwick {

struct ArchiveEditMessage {
    enum class Kind { Opened, Changed, Failed } kind = Kind::Opened;
    std::string text;  // the copy's SHA-256 (Opened, Changed)
    Message failure = {};  // what went wrong (Failed)
};

// Sets the worker's flag when the watch goes (moved-from watches do not).
class WatchStopper {
public:
    explicit WatchStopper(CancelFlag flag) : flag_(std::move(flag)) {}
    WatchStopper(WatchStopper&& o) noexcept : flag_(o.flag_), armed_(o.armed_) { o.armed_ = false; }
    WatchStopper& operator=(WatchStopper&& o) noexcept;
    WatchStopper(const WatchStopper&) = delete;
    WatchStopper& operator=(const WatchStopper&) = delete;
    ~WatchStopper();
    const CancelFlag& flag() const { return flag_; }

private:
    CancelFlag flag_;
    bool armed_ = true;
};

struct ArchiveEditWatch {
    Receiver<ArchiveEditMessage> messages;
    std::string copy;
    std::string origin;    // the member inside its archive
    std::string baseline;  // the member's content as the program knows it
    std::optional<std::string> pending;
    WatchStopper stop;
    bool busy = false;  // a save of this copy is queued or running
};

struct ArchiveEditTiming {
    std::chrono::milliseconds interval{750};
};

// Starts the watch's worker, which opens the copy (with `editor_command`, or
// the copy's default program) and reports over the watch's channel.
ArchiveEditWatch start_archive_edit_worker(const std::string& origin, const std::string& copy,
                                           const RepaintNotifier& repaint,
                                           const std::optional<std::string>& editor_command,
                                           ArchiveEditTiming timing = {});

}  // namespace varnwick
