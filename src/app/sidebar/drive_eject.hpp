#pragma once
// Ejecting a drive from the window: the tabs showing folders on it go to
// This PC first, the eject runs on a thread of its own (udisks may take
// seconds to flush the drive), and a failure comes back to the next frame as
// an error notification naming the drive.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

struct App;

// What the eject threads hand back; shared by the threads and the App.
struct DriveEjectResults {
    std::mutex mutex;
    std::vector<std::string> failures;  // finished texts for the notification
    // The eject itself; udisks by default, tests put their own in.
    std::function<Status(const std::string& root)> eject;
};

// Sends the tabs on the drive to This PC and starts the eject of `root`.
void eject_drive_command(App& app, const std::string& root);
// Shows the failures that came back since the last frame.
void take_drive_eject_results(App& app);

}  // namespace varnwick
