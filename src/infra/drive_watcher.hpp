#pragma once
// The drive watcher: one long-lived thread ("drive-watch") that notices drives
// (mount points) and portable devices coming and going and reports each change
// over a channel, asking the window for a repaint after each message.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/channel.hpp"
#include "core/repaint.hpp"

namespace varnwick {

struct DriveChange {
    std::vector<std::string> added;    // roots that appeared, in the order now listed
    std::vector<std::string> removed;  // roots that disappeared, in the order listed before
    bool initial = false;              // the first message: devices present at start
    friend bool operator==(const DriveChange&, const DriveChange&) = default;
};

// Where the watcher looks. The defaults read the mount table and wait on its
// change mark; tests hand in their own.
struct DriveWatchSources {
    // Drive roots (mount points) present now.
    std::function<std::vector<std::string>()> drive_roots;
    // Roots of portable (MTP) devices present now; unset: none. The
    // application sets it from the file services' remote backend.
    std::function<std::vector<std::string>()> device_roots;
    // A cheap fingerprint of the attached USB devices, read every pass; the
    // device layer is asked to look again (`refresh_devices`, slow) only when
    // it changed. Unset: devices are never looked for again.
    std::function<std::u16string()> device_fingerprint;
    std::function<void()> refresh_devices;
    // How long to wait before asking the device layer again when it does not
    // see the change yet (a device takes a moment to answer after arrival).
    std::chrono::milliseconds device_settle{500};
    // How long after the start the device layer is first asked (through
    // `wait`, so a stop or a mount change ends it early); zero: at once.
    std::chrono::milliseconds first_device_look{0};
    // Sleeps up to the interval, returning early when the mount table
    // changed; true when the drive roots may have changed (they are listed
    // again only then, the devices after every wait).
    std::function<bool(std::chrono::milliseconds)> wait;
    // Ends a wait early, from another thread, when the watcher stops; unset:
    // the watcher stops at its next pass.
    std::function<void()> wake;
};

DriveWatchSources default_drive_watch_sources();

struct DriveWatcherHandle {
    Receiver<DriveChange> receiver;
    std::shared_ptr<std::atomic<bool>> stop;

    DriveWatcherHandle() = default;
    DriveWatcherHandle(DriveWatcherHandle&&) = default;
    DriveWatcherHandle& operator=(DriveWatcherHandle&&) = default;
    // Dropping the handle stops the thread at its next pass.
    ~DriveWatcherHandle() {
        if (stop) stop->store(true);
    }
};

// Starts the thread; when it cannot be started the handle simply never
// receives anything.
DriveWatcherHandle start_drive_watcher(std::chrono::milliseconds interval, RepaintNotifier repaint,
                                       DriveWatchSources sources = default_drive_watch_sources());

// The change from `before` to `now`; nothing when the same roots are listed
// (also when only their order changed).
std::optional<DriveChange> diff_drive_roots(const std::vector<std::string>& before,
                                            const std::vector<std::string>& now);

}  // namespace varnwick
