#pragma once
// Saving the settings off the interface thread. A save waits for the disk and,
// while another instance holds the settings lock, for up to three seconds:
// neither may freeze the window. Saves asked for while one runs are folded
// into one, so only the newest record is written; a pending save is finished
// before the saver goes away.
#include <memory>
#include <optional>
#include <string>

#include "core/repaint.hpp"
#include "core/worker.hpp"
#include "domain/message.hpp"
#include "domain/settings.hpp"

namespace varnwick {

class SettingsSaver {
public:
    // Saves go to `path` (the program's own settings file by default); without
    // a path every save fails with "Settings folder not found".
    explicit SettingsSaver(RepaintNotifier repaint);
    SettingsSaver(RepaintNotifier repaint, std::optional<std::string> path);
    ~SettingsSaver();
    SettingsSaver(const SettingsSaver&) = delete;
    SettingsSaver& operator=(const SettingsSaver&) = delete;

    // Hands a copy of the record to the saving thread.
    void save(const Settings& settings);

    // On the interface thread, after a repaint: brings the saved connections
    // that the last finished save merged in from other instances into the
    // record (unless the record's connections changed since), and gives the
    // error of a failed save once.
    std::optional<Message> take_result(Settings& settings);

    // Returns once nothing is pending or being written.
    void wait_idle();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    WorkerThread thread_;
};

}  // namespace varnwick
