#include "infra/drive_watcher.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "core/worker.hpp"
#include "infra/drives.hpp"
#include "platform/mount_watch.hpp"
#include "platform/mounts.hpp"

namespace varnwick {
namespace {

bool contains(const std::vector<std::string>& list, const std::string& s) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct WatchState {
    Sender<DriveChange> sender;
    std::shared_ptr<std::atomic<bool>> stop;
    std::chrono::milliseconds interval;
    RepaintNotifier repaint;
    DriveWatchSources sources;

    std::vector<std::string> drives;
    std::u16string fingerprint;

    std::vector<std::string> device_roots() {
        return sources.device_roots ? sources.device_roots() : std::vector<std::string>{};
    }

    // After the USB devices changed, the device layer may need a moment to
    // see it: ask it again a few times until its list changes.
    void follow_device_change() {
        if (!sources.device_fingerprint || !sources.refresh_devices) return;
        std::u16string now = sources.device_fingerprint();
        if (now == fingerprint) return;
        fingerprint = std::move(now);
        for (int attempt = 0; attempt < 6 && !stop->load(); ++attempt) {
            const auto before = device_roots();
            sources.refresh_devices();
            if (device_roots() != before) return;
            std::this_thread::sleep_for(sources.device_settle);
        }
    }

    std::vector<std::string> list(bool drives_changed) {
        if (drives_changed && sources.drive_roots) drives = sources.drive_roots();
        return concat(drives, device_roots());
    }

    void run() {
        if (sources.device_fingerprint) fingerprint = sources.device_fingerprint();
        // The drives as the program starts with them; a mount while the
        // devices wait for their first look is a change like any later one.
        if (sources.drive_roots) drives = sources.drive_roots();
        bool mounted_meanwhile = false;
        if (sources.refresh_devices && sources.first_device_look.count() > 0) {
            mounted_meanwhile = sources.wait(sources.first_device_look);
            if (stop->load()) return;
        }
        if (sources.refresh_devices) sources.refresh_devices();
        std::vector<std::string> devices = device_roots();
        std::vector<std::string> roots = concat(drives, devices);
        if (!devices.empty()) {
            if (!sender.send(DriveChange{devices, {}, true})) return;
            repaint.request();
        }
        for (;;) {
            if (stop->load()) return;
            const bool drives_changed = std::exchange(mounted_meanwhile, false) || sources.wait(interval);
            if (stop->load()) return;
            follow_device_change();
            std::vector<std::string> now = list(drives_changed);
            if (now == roots) continue;
            auto change = diff_drive_roots(roots, now);
            roots = std::move(now);
            if (!change) continue;
            if (!sender.send(std::move(*change))) return;
            repaint.request();
        }
    }
};

}  // namespace

DriveWatchSources default_drive_watch_sources() {
    DriveWatchSources s;
    s.drive_roots = [] {
        std::vector<std::string> roots;
        for (const auto& m : platform::read_user_mounts()) roots.push_back(m.mount_point);
        return roots;
    };
    s.device_fingerprint = drives_portable_device_list;
    // The first look loads the USB and MTP libraries (0.7 MB resident) and
    // walks the USB devices: the window's first frame does not wait for it
    // nor share the processor with it.
    s.first_device_look = std::chrono::seconds(1);
    // One mount-table watch per watcher thread.
    std::shared_ptr<platform::MountWatch> watch = platform::MountWatch::open();
    s.wake = [watch] {
        if (watch) watch->wake();
    };
    s.wait = [watch](std::chrono::milliseconds interval) {
        if (watch) return watch->wait(interval);
        // Without the mount table's change mark, every pass looks again.
        std::this_thread::sleep_for(interval);
        return true;
    };
    return s;
}

std::optional<DriveChange> diff_drive_roots(const std::vector<std::string>& before,
                                            const std::vector<std::string>& now) {
    DriveChange c;
    for (const auto& r : now)
        if (!contains(before, r)) c.added.push_back(r);
    for (const auto& r : before)
        if (!contains(now, r)) c.removed.push_back(r);
    if (c.added.empty() && c.removed.empty()) return std::nullopt;
    return c;
}

DriveWatcherHandle start_drive_watcher(std::chrono::milliseconds interval, RepaintNotifier repaint,
                                       DriveWatchSources sources) {
    auto channel = make_channel<DriveChange>();
    DriveWatcherHandle handle;
    handle.receiver = std::move(channel.receiver);
    handle.stop = std::make_shared<std::atomic<bool>>(false);
    auto state = std::make_shared<WatchState>(
        WatchState{std::move(channel.sender), handle.stop, interval, std::move(repaint), std::move(sources), {}, {}});
    auto thread = spawn_worker("drive-watch", kDefaultWorkerStack, [state] { state->run(); });
    if (thread.ok()) {
        // The program's exit ends the wait between passes instead of
        // waiting it out.
        finish_in_background(std::move(*thread), [stop = std::weak_ptr(handle.stop), wake = state->sources.wake] {
            if (auto flag = stop.lock()) flag->store(true);
            if (wake) wake();
        });
    }
    return handle;
}

}  // namespace varnwick
