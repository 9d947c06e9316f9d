#pragma once
// Attached MTP devices: the process-wide list, found again only on request
// (the drive watcher after the set of USB devices changed, or an operation
// on a device that is not listed), and the way to reach one. Each opened
// device has a thread of its own: libmtp is single-threaded per device and
// opening is slow, so a device is opened once, on its thread, and every
// operation on it runs there in turn.
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/worker.hpp"
#include "domain/remote.hpp"
#include "domain/result.hpp"
#include "infra/mtp/mtp_backend.hpp"
#include "infra/remote/remote_handle.hpp"

namespace varnwick {

struct MtpDevice {
    std::string name;  // the host part of its locations; never empty, no "/" or "\"
    std::string key;   // the backend's handle

    bool operator==(const MtpDevice&) const = default;
};

// Puts a backend in place of the current one (the program's is libmtp),
// closing every opened device and forgetting the list and the cached paths.
void mtp_set_backend(std::shared_ptr<MtpBackend> backend);

std::vector<MtpDevice> mtp_enumerate_devices();
void mtp_refresh_devices();
std::vector<MtpDevice> mtp_device_list();

// A device name and a host match when equal with ASCII letters in any case.
bool mtp_names_match(std::string_view a, std::string_view b);
bool mtp_is_connected(const RemoteServer& server);
// The first listed device of that name, after one refresh when none is.
Result<MtpDevice> mtp_find_device(const RemoteServer& server);
// A handle for the path; the device itself is not asked.
Result<RemoteHandle> mtp_open_device(RemoteServer server, std::string path);
Location mtp_device_root(const MtpDevice& device);
std::vector<Location> mtp_device_roots();

// "Device “{}” is not connected", NotConnected.
Error mtp_not_connected_error(std::string_view host);

// Runs `task` on the device's thread with its connection (opened first when
// needed) and waits for it. A task must not ask for its own device again.
using MtpTask = std::function<void(Result<MtpConnection*>)>;
void mtp_post(const MtpDevice& device, MtpTask task);

template <class T, class F>
Result<T> mtp_run(const MtpDevice& device, F&& body) {
    std::promise<Result<T>> done;
    auto result = done.get_future();
    mtp_post(device, [&](Result<MtpConnection*> connection) {
        if (!connection) {
            done.set_value(connection.error());
            return;
        }
        done.set_value(run_guarded([&]() -> Result<T> { return body(*connection.value()); }));
    });
    return result.get();
}

}  // namespace varnwick
