/*
 * Writes settings to disk on a worker thread, so that the thread calling save does not wait for
 * the file. save leaves a copy in a slot, the worker's run loop takes it, writes it and stores the
 * outcome, and take_result carries that outcome back into the caller's record. One mutex guards
 * the slot and the outcome, and one condition variable wakes both the worker and wait_idle.
 */
#include "infra/settings_saver.hpp"

#include <condition_variable>
#include <mutex>

#include "domain/message.hpp"
#include "infra/settings_file.hpp"

namespace varnwick {

struct SettingsSaver::Shared {
    std::mutex lock;
    std::condition_variable changed;
    // A single slot, not a queue: if saves 2 and 3 arrive while 1 is being written, 3 replaces 2
    // and only 1 and 3 reach the file.
    std::optional<Settings> pending;
    // Covers the time when the slot is already empty but the write is still running; without it
    // wait_idle would return too early.
    bool busy = false;
    bool stop = false;
    // The connections of the last save as written, and those it was given.
    struct Written {
        std::vector<SavedConnection> given;
        std::vector<SavedConnection> connections;
    };
    std::optional<Written> written;
    std::optional<Message> error;
    // What the file held after this process's last save: the baseline of the
    // next merge, which a record handed over before that save ended lacks.
    std::optional<std::vector<SavedConnection>> baseline;
    std::optional<std::string> path;
    RepaintNotifier repaint;

    Status write(Settings& copy) {
        if (!path) return Error(ErrorKind::NotFound, msg("Settings folder not found"));
        return run_guarded([&]() -> Status { return write_settings_file(copy, *path); });
    }

    void run() {
        for (;;) {
            Settings copy;
            {
                std::unique_lock guard(lock);
                changed.wait(guard, [&] { return pending || stop; });
                // The slot is checked rather than the stop flag, so a save still pending at
                // shutdown is written before the thread ends.
                if (!pending) return;
                copy = std::move(*pending);
                pending.reset();
                busy = true;
                if (baseline) copy.connection_baseline = *baseline;
            }
            // Kept aside because the write merges other instances' connections into the copy.
            std::vector<SavedConnection> given = copy.connections;
            // Runs without the lock, so save and take_result are not held up by the disk.
            Status saved = write(copy);
            {
                std::lock_guard guard(lock);
                busy = false;
                if (saved) {
                    baseline = copy.connection_baseline;
                    written = Written{std::move(given), std::move(copy.connections)};
                } else {
                    error = saved.error().message;
                }
            }
            changed.notify_all();
            repaint.request();
        }
    }
};

SettingsSaver::SettingsSaver(RepaintNotifier repaint) : SettingsSaver(std::move(repaint), settings_file_path()) {}

SettingsSaver::SettingsSaver(RepaintNotifier repaint, std::optional<std::string> path)
    : shared_(std::make_shared<Shared>()) {
    shared_->path = std::move(path);
    shared_->repaint = std::move(repaint);
    // The thread holds its own reference to the shared state. Path and notifier are set before it
    // starts, as the worker reads them without the lock.
    auto thread = spawn_worker("varnwick-settings", kDefaultWorkerStack, [shared = shared_] { shared->run(); });
    if (thread) thread_ = std::move(*thread);
}

SettingsSaver::~SettingsSaver() {
    {
        std::lock_guard guard(shared_->lock);
        shared_->stop = true;
    }
    shared_->changed.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SettingsSaver::save(const Settings& settings) {
    if (!thread_.joinable()) {
        // No thread could be made: save here rather than not at all.
        Settings copy = settings;
        Status saved = shared_->write(copy);
        std::lock_guard guard(shared_->lock);
        if (saved)
            shared_->written = Shared::Written{settings.connections, copy.connections};
        else
            shared_->error = saved.error().message;
        return;
    }
    {
        std::lock_guard guard(shared_->lock);
        shared_->pending = settings;
    }
    shared_->changed.notify_all();
}

std::optional<Message> SettingsSaver::take_result(Settings& settings) {
    std::lock_guard guard(shared_->lock);
    if (shared_->written) {
        // The merged list is taken over only if the caller's has not changed since: given [A] and
        // written [A, B], a record still at [A] becomes [A, B], while one edited to [A, C] keeps
        // its list.
        if (settings.connections == shared_->written->given) settings.connections = shared_->written->connections;
        settings.connection_baseline = shared_->written->connections;
        shared_->written.reset();
    }
    // Empties the stored error, so a failure is reported once.
    return std::exchange(shared_->error, std::nullopt);
}

void SettingsSaver::wait_idle() {
    std::unique_lock guard(shared_->lock);
    shared_->changed.wait(guard, [&] { return !shared_->pending && !shared_->busy; });
}

}  // namespace varnwick
