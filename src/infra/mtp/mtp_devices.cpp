/*
 * Keeps the list of attached devices and a thread for each device in use. mtp_post finds or starts
 * the thread for a device's key and queues the task; that thread opens the connection when a task
 * first needs it, keeps it, and runs tasks one at a time in the order they came. A refresh or a
 * new backend replaces the list, then stops the threads whose device is not in it. mtp_post takes
 * the backend mutex while holding the threads mutex, so nesting them the other way round could
 * deadlock.
 */
#include "infra/mtp/mtp_devices.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "core/worker.hpp"
#include "domain/unicode_text.hpp"
#include "infra/mtp/libmtp_backend.hpp"
#include "infra/mtp/mtp_id_cache.hpp"

namespace varnwick {
namespace {

Error open_failed_error(std::string_view name) {
    return Error(ErrorKind::ConnectionRefused,
                 msg("The device “{}” could not be opened. Another program may be using it (for example the "
                     "desktop's own connection to phones); close it and try again.",
                     name));
}

// The thread of one device and the tasks waiting for it. The thread holds the
// only connection; it ends when the device leaves the list or the backend is
// replaced, answering what is still queued as not connected.
class DeviceThread : public std::enable_shared_from_this<DeviceThread> {
public:
    DeviceThread(std::shared_ptr<MtpBackend> backend, MtpDevice device)
        : backend_(std::move(backend)), device_(std::move(device)) {}

    // The lambda's shared pointer keeps the object alive until run() returns, even after the map
    // has dropped it. The object must already belong to a shared_ptr here.
    bool start() {
        auto self = shared_from_this();
        auto thread = spawn_worker("mtp-device", kDefaultWorkerStack, [self] { self->run(); });
        if (!thread) return false;
        finish_in_background(std::move(*thread));
        return true;
    }

    // False when the thread has stopped and will take no more.
    bool post(MtpTask& task) {
        std::lock_guard lock(mutex_);
        // A refused task is not moved from, so mtp_post can offer it to a new thread.
        if (stopping_) return false;
        tasks_.push_back(std::move(task));
        wake_.notify_one();
        return true;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_one();
    }

private:
    void run() {
        for (;;) {
            MtpTask task;
            {
                std::unique_lock lock(mutex_);
                // Waking with an empty queue means stop() was called. If two tasks are waiting at
                // that moment, both are answered as not connected before the loop ends; a task
                // dropped without an answer would leave its mtp_run caller stuck.
                wake_.wait(lock, [&] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) break;
                task = std::move(tasks_.front());
                tasks_.pop_front();
                if (stopping_) {
                    lock.unlock();
                    task(mtp_not_connected_error(device_.name));
                    continue;
                }
            }
            run_task(task);
        }
        // Closed here so that the device is released on the thread that used it.
        connection_.reset();
    }

    void run_task(MtpTask& task) {
        // A failed open is not remembered: connection_ stays empty and the next task tries again.
        if (!connection_) {
            auto opened = run_guarded([&] { return backend_->open(device_.key); });
            if (!opened) {
                task(opened.error().kind == ErrorKind::NotFound ? mtp_not_connected_error(device_.name)
                                                                : open_failed_error(device_.name));
                return;
            }
            connection_ = std::move(opened).value();
        }
        task(connection_.get());
    }

    std::shared_ptr<MtpBackend> backend_;
    MtpDevice device_;
    std::unique_ptr<MtpConnection> connection_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<MtpTask> tasks_;
    bool stopping_ = false;
};

struct MtpState {
    std::mutex backend_mutex;
    std::shared_ptr<MtpBackend> backend;

    std::shared_mutex list_mutex;
    std::vector<MtpDevice> list;

    std::mutex threads_mutex;
    std::map<std::string, std::shared_ptr<DeviceThread>> threads;  // by device key
};

MtpState& state() {
    static MtpState* s = new MtpState;  // never destroyed: device threads may outlive static destruction
    return *s;
}

std::shared_ptr<MtpBackend> backend() {
    auto& s = state();
    std::lock_guard lock(s.backend_mutex);
    // Made on first use; after a null backend was set, the next call brings libmtp back.
    if (!s.backend) s.backend = libmtp_backend_new();
    return s.backend;
}

// Compares keys, not names, so a device that came back under a new key loses its old thread. It
// does not wait: a stopped thread finishes its current task and empties its queue by itself.
void stop_threads_except(const std::vector<MtpDevice>& keep) {
    auto& s = state();
    std::lock_guard lock(s.threads_mutex);
    for (auto it = s.threads.begin(); it != s.threads.end();) {
        const bool listed =
            std::any_of(keep.begin(), keep.end(), [&](const MtpDevice& d) { return d.key == it->first; });
        if (listed) {
            ++it;
            continue;
        }
        it->second->stop();
        it = s.threads.erase(it);
    }
}

std::optional<MtpDevice> first_named(const std::vector<MtpDevice>& list, std::string_view host) {
    for (const auto& d : list)
        if (mtp_names_match(d.name, host)) return d;
    return std::nullopt;
}

}  // namespace

void mtp_set_backend(std::shared_ptr<MtpBackend> new_backend) {
    auto& s = state();
    {
        // The backend is swapped before the threads are stopped, so one started later gets the new
        // one; old threads keep the former backend alive through their own pointer.
        std::lock_guard lock(s.backend_mutex);
        s.backend = std::move(new_backend);
    }
    {
        std::unique_lock lock(s.list_mutex);
        s.list.clear();
    }
    stop_threads_except({});
    mtp_cache_clear();
}

std::vector<MtpDevice> mtp_enumerate_devices() {
    std::vector<MtpDevice> out;
    auto found = run_guarded([&]() -> Result<std::vector<MtpRawDevice>> { return backend()->detect(); });
    if (!found) return out;
    for (auto& raw : found.value()) {
        // The name becomes the host of a location, where a slash would end it early: a device
        // called "A/B" is left out.
        if (raw.name.empty() || raw.name.find_first_of("/\\") != std::string::npos) continue;
        out.push_back(MtpDevice{std::move(raw.name), std::move(raw.key)});
    }
    return out;
}

void mtp_refresh_devices() {
    auto found = mtp_enumerate_devices();
    {
        std::unique_lock lock(state().list_mutex);
        state().list = found;
    }
    // An empty result, after a failed detection too, stops every device thread.
    stop_threads_except(found);
}

std::vector<MtpDevice> mtp_device_list() {
    std::shared_lock lock(state().list_mutex);
    return state().list;
}

bool mtp_names_match(std::string_view a, std::string_view b) { return ascii_equal_ignore_case(a, b); }

bool mtp_is_connected(const RemoteServer& server) { return first_named(mtp_device_list(), server.host).has_value(); }

Error mtp_not_connected_error(std::string_view host) {
    return Error(ErrorKind::NotConnected, msg("Device “{}” is not connected", host));
}

Result<MtpDevice> mtp_find_device(const RemoteServer& server) {
    if (auto d = first_named(mtp_device_list(), server.host)) return *d;
    mtp_refresh_devices();
    if (auto d = first_named(mtp_device_list(), server.host)) return *d;
    return mtp_not_connected_error(server.host);
}

Result<RemoteHandle> mtp_open_device(RemoteServer server, std::string path) {
    if (!mtp_is_connected(server)) {
        mtp_refresh_devices();
        if (!mtp_is_connected(server)) return mtp_not_connected_error(server.host);
    }
    RemoteHandle handle;
    handle.kind = RemoteKind::Mtp;
    handle.server = std::move(server);
    handle.path = std::move(path);
    return handle;
}

Location mtp_device_root(const MtpDevice& device) {
    RemoteServer server;
    server.protocol = RemoteProtocol::Mtp;
    server.host = device.name;
    return remote_url_with_path(server, "/");
}

std::vector<Location> mtp_device_roots() {
    std::vector<Location> roots;
    for (const auto& d : mtp_device_list()) roots.push_back(mtp_device_root(d));
    return roots;
}

void mtp_post(const MtpDevice& device, MtpTask task) {
    auto& s = state();
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::shared_ptr<DeviceThread> thread;
        {
            // Held from look-up to start, so two callers with the same key share one thread and
            // with it one connection.
            std::lock_guard lock(s.threads_mutex);
            auto& slot = s.threads[device.key];
            if (!slot) {
                auto made = std::make_shared<DeviceThread>(backend(), device);
                if (!made->start()) {
                    // The look-up has already put an empty slot in the map; left there,
                    // stop_threads_except would call through a null pointer.
                    s.threads.erase(device.key);
                    break;
                }
                slot = made;
            }
            thread = slot;
        }
        if (thread->post(task)) return;
        // It stopped between the look-up and the post: forget it and start anew.
        std::lock_guard lock(s.threads_mutex);
        // Another caller may have put a fresh thread under the key by now, and that one must stay.
        auto it = s.threads.find(device.key);
        if (it != s.threads.end() && it->second == thread) s.threads.erase(it);
    }
    // Reached when a thread could not be started or two in a row had stopped. The task then gets
    // its error on the caller's thread, so mtp_run still returns.
    task(Error(ErrorKind::Other, internal_error_text("no thread for the device")));
}

}  // namespace varnwick
