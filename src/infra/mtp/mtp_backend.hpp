#pragma once
// The device side of MTP as this program needs it: which devices are
// attached, and the few object operations on one opened device. libmtp
// serves it in the program (libmtp_backend), an in-memory device in tests.
// A connection is used by one thread only: the device's own thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"

namespace varnwick {

// The parent id of the objects at the top of a storage.
inline constexpr std::uint32_t kMtpStorageTop = 0xFFFFFFFFu;

// One attached device as found without opening it.
struct MtpRawDevice {
    std::string key;   // how the backend opens it again (stable while attached)
    std::string name;  // the name shown for it
};

struct MtpStorage {
    std::uint32_t id = 0;
    std::string description;
    std::uint64_t capacity = 0;
    std::uint64_t free = 0;
};

struct MtpObject {
    std::uint32_t id = 0;
    std::uint32_t parent = kMtpStorageTop;
    std::uint32_t storage = 0;
    std::string name;
    bool is_folder = false;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;  // seconds since 1970, when the device tells
};

// One opened device. Every call may block on USB for a long time.
class MtpConnection {
public:
    virtual ~MtpConnection() = default;
    virtual Result<std::vector<MtpStorage>> storages() = 0;
    // The objects whose parent is `parent` (kMtpStorageTop: the storage's top).
    virtual Result<std::vector<MtpObject>> children(std::uint32_t storage, std::uint32_t parent) = 0;
    // NotFound when the object is gone.
    virtual Result<MtpObject> object(std::uint32_t id) = 0;
    virtual Result<std::uint32_t> make_folder(std::uint32_t storage, std::uint32_t parent, const std::string& name) = 0;
    virtual Status remove(std::uint32_t id) = 0;
    virtual Status set_name(std::uint32_t id, const std::string& name) = 0;
    // Unsupported when the device cannot move objects.
    virtual Status move(std::uint32_t id, std::uint32_t storage, std::uint32_t parent) = 0;
    // A new file object made from the local file; its id.
    virtual Result<std::uint32_t> send_file(std::uint32_t storage, std::uint32_t parent, const std::string& name,
                                            const std::string& local_path) = 0;
    // Whether read_part works on this device.
    virtual bool reads_parts() = 0;
    // Up to `length` bytes from `offset`; 0 only at the end.
    virtual Result<std::size_t> read_part(std::uint32_t id, std::uint64_t offset, char* buffer, std::size_t length) = 0;
    // The whole file into a new local file.
    virtual Status fetch_file(std::uint32_t id, const std::string& local_path) = 0;
};

class MtpBackend {
public:
    virtual ~MtpBackend() = default;
    // The devices attached now; empty on any failure. Any thread.
    virtual std::vector<MtpRawDevice> detect() = 0;
    // Opens a device; fails when it is gone or another program holds it.
    // Called on the device's own thread.
    virtual Result<std::unique_ptr<MtpConnection>> open(const std::string& key) = 0;
};

}  // namespace varnwick
