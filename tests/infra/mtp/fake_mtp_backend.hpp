#pragma once
// An in-memory MTP device world for tests: devices with storages, folders
// and files (two of one name allowed, as on a real device), faults to switch
// on, and counters of what the device was asked. The test thread inspects
// it while the device threads work on it, so every access takes the lock.
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "infra/mtp/mtp_backend.hpp"

namespace varnwick::test {

struct FakeMtpDevice {
    std::string key;
    std::string name;
    bool attached = true;
    bool held_elsewhere = false;  // another program has it open
    bool reads_parts = true;
    bool moves = true;
    bool fail_sends = false;  // a send breaks off half-way and keeps what arrived
    bool fail_removes = false;
    std::vector<MtpStorage> storages;
    std::map<std::uint32_t, MtpObject> objects;  // by id, in creation order of ids
    std::map<std::uint32_t, std::string> content;
    std::uint32_t next_id = 100;

    // What the device was asked.
    int opens = 0;
    int children_calls = 0;
    std::set<std::thread::id> threads;  // the threads that used a connection
};

class FakeMtpBackend final : public MtpBackend {
public:
    std::vector<MtpRawDevice> detect() override;
    Result<std::unique_ptr<MtpConnection>> open(const std::string& key) override;

    // Set-up and inspection, from the test thread.
    FakeMtpDevice& add_device(const std::string& name, const std::string& key);
    std::uint32_t add_storage(const std::string& key, std::uint32_t id, const std::string& description,
                              std::uint64_t capacity = 1000, std::uint64_t free = 400);
    std::uint32_t add_folder(const std::string& key, std::uint32_t storage, std::uint32_t parent,
                             const std::string& name);
    std::uint32_t add_file(const std::string& key, std::uint32_t storage, std::uint32_t parent, const std::string& name,
                           const std::string& bytes);
    // The names in a folder in the device's order.
    std::vector<std::string> names_in(const std::string& key, std::uint32_t storage, std::uint32_t parent);
    // The id of the first item of that exact name in the folder; 0 when none.
    std::uint32_t id_of(const std::string& key, std::uint32_t storage, std::uint32_t parent, const std::string& name);
    std::string content_of(const std::string& key, std::uint32_t id);
    bool exists(const std::string& key, std::uint32_t id);
    // Runs `change` on the device under the lock.
    template <class F>
    auto with(const std::string& key, F&& change) {
        std::lock_guard lock(mutex_);
        return change(*devices_.at(key));
    }

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeMtpDevice>> devices_;
    std::vector<std::string> order_;  // detection order
    int detects = 0;
};

}  // namespace varnwick::test
