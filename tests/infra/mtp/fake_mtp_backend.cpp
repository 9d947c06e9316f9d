/*
 * Answers MTP calls from maps in memory instead of a real device. The backend's open hands out a
 * FakeConnection that shares the device record with the backend, so what a test changes or
 * switches on takes effect at the connection's next call. Connection calls and the backend's own
 * functions take the same mutex, one for all devices. A device must be added before its storages,
 * folders and files, because those functions look the key up with at(), which throws for an
 * unknown one.
 */
#include "fake_mtp_backend.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace varnwick::test {
namespace {

// Holds no state of its own beyond the link to the world and the device. Calls that reach the
// device's data check attached each time, so unplugging it makes the next such call fail with
// NotConnected even on an open connection.
class FakeConnection final : public MtpConnection {
public:
    FakeConnection(FakeMtpBackend& world, std::shared_ptr<FakeMtpDevice> device)
        : world_(world), d_(std::move(device)) {}

    Result<std::vector<MtpStorage>> storages() override {
        auto lock = enter();
        if (!d_->attached) return gone();
        return d_->storages;
    }
    Result<std::vector<MtpObject>> children(std::uint32_t storage, std::uint32_t parent) override {
        auto lock = enter();
        if (!d_->attached) return gone();
        // Counted after the attached check, so calls refused because the device is gone do not add
        // to it.
        ++d_->children_calls;
        std::vector<MtpObject> out;
        // A scan over the whole device in id order. An unknown parent yields an empty list, not an
        // error.
        for (const auto& [id, o] : d_->objects)
            if (o.storage == storage && o.parent == parent) out.push_back(o);
        return out;
    }
    Result<MtpObject> object(std::uint32_t id) override {
        auto lock = enter();
        if (!d_->attached) return gone();
        auto it = d_->objects.find(id);
        if (it == d_->objects.end()) return Error(ErrorKind::NotFound, "no object");
        return it->second;
    }
    Result<std::uint32_t> make_folder(std::uint32_t storage, std::uint32_t parent, const std::string& name) override {
        auto lock = enter();
        if (!d_->attached) return gone();
        // Each call takes a fresh id and does not look for an existing folder of that name, so two
        // of one name can stand side by side.
        const std::uint32_t id = d_->next_id++;
        d_->objects[id] = MtpObject{id, parent, storage, name, true, 0, 1700000000};
        return id;
    }
    Status remove(std::uint32_t id) override {
        auto lock = enter();
        if (!d_->attached) return gone();
        if (d_->fail_removes) return Error(ErrorKind::Other, "MTP: remove refused");
        // Removing an id that does not exist succeeds, since erasing a missing key does nothing.
        remove_tree(id);
        return {};
    }
    Status set_name(std::uint32_t id, const std::string& name) override {
        auto lock = enter();
        if (!d_->attached) return gone();
        auto it = d_->objects.find(id);
        if (it == d_->objects.end()) return Error(ErrorKind::NotFound, "no object");
        it->second.name = name;
        return {};
    }
    Status move(std::uint32_t id, std::uint32_t storage, std::uint32_t parent) override {
        auto lock = enter();
        if (!d_->attached) return gone();
        if (!d_->moves) return Error(ErrorKind::Unsupported, "cannot move");
        auto it = d_->objects.find(id);
        if (it == d_->objects.end()) return Error(ErrorKind::NotFound, "no object");
        // Just the place of the object changes; its id and content stay.
        it->second.storage = storage;
        it->second.parent = parent;
        return {};
    }
    Result<std::uint32_t> send_file(std::uint32_t storage, std::uint32_t parent, const std::string& name,
                                    const std::string& local_path) override {
        // The local file is read before the lock is taken, so disk access does not hold up the
        // test thread or other connections.
        std::ifstream in(local_path, std::ios::binary);
        if (!in) return Error(ErrorKind::NotFound, "no local file");
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto lock = enter();
        if (!d_->attached) return gone();
        const std::uint32_t id = d_->next_id++;
        std::string data = bytes.str();
        // A broken send keeps the first half, rounded down: of 5 bytes, 2 remain. The object is
        // stored with that shorter size and the call still returns an error, so the caller is left
        // with a partial file on the device.
        if (d_->fail_sends) data.resize(data.size() / 2);
        d_->objects[id] = MtpObject{id, parent, storage, name, false, data.size(), 1700000000};
        d_->content[id] = data;
        if (d_->fail_sends) return Error(ErrorKind::Other, "MTP: send broke off");
        return id;
    }
    // Answers from the switch alone, whether or not the device is attached.
    bool reads_parts() override {
        auto lock = enter();
        return d_->reads_parts;
    }
    Result<std::size_t> read_part(std::uint32_t id, std::uint64_t offset, char* buffer, std::size_t length) override {
        auto lock = enter();
        if (!d_->attached) return gone();
        if (!d_->reads_parts) return Error(ErrorKind::Unsupported, "no partial reads");
        auto it = d_->content.find(id);
        if (it == d_->content.end()) return Error(ErrorKind::NotFound, "no object");
        // Reading at or past the end gives 0 bytes. The check also keeps the unsigned subtraction
        // below from wrapping. With 10 bytes stored, offset 8 and length 5 give 2.
        if (offset >= it->second.size()) return std::size_t{0};
        const std::size_t n = std::min<std::size_t>(length, it->second.size() - offset);
        std::memcpy(buffer, it->second.data() + offset, n);
        return n;
    }
    Status fetch_file(std::uint32_t id, const std::string& local_path) override {
        std::string data;
        {
            // The bytes are copied under the lock and written to disk after it is released.
            auto lock = enter();
            if (!d_->attached) return gone();
            auto it = d_->content.find(id);
            if (it == d_->content.end()) return Error(ErrorKind::NotFound, "no object");
            data = it->second;
        }
        std::ofstream out(local_path, std::ios::binary);
        out << data;
        return out ? Status() : Status(Error(ErrorKind::Other, "cannot write"));
    }

private:
    // Every connection method starts here and must keep the returned lock in a named variable
    // until it is done with the device; a discarded result would unlock at once. The calling
    // thread is recorded too, which lets tests prove that one thread serves a device.
    std::unique_lock<std::mutex> enter() {
        std::unique_lock lock(world_.mutex_);
        d_->threads.insert(std::this_thread::get_id());
        return lock;
    }
    static Error gone() { return Error(ErrorKind::NotConnected, "MTP: device gone"); }
    // Deletes the children first, then the object. The caller must already hold the mutex, which
    // is not recursive.
    void remove_tree(std::uint32_t id) {
        std::vector<std::uint32_t> kids;
        // The children are gathered before any is erased, because the recursive calls erase from
        // this same map and could invalidate the iterator.
        for (const auto& [k, o] : d_->objects)
            if (o.parent == id) kids.push_back(k);
        for (auto k : kids) remove_tree(k);
        d_->objects.erase(id);
        d_->content.erase(id);
    }

    // A plain reference, so the backend has to outlive its connections. The device is shared and
    // needs no such care.
    FakeMtpBackend& world_;
    std::shared_ptr<FakeMtpDevice> d_;
};

}  // namespace

std::vector<MtpRawDevice> FakeMtpBackend::detect() {
    std::lock_guard lock(mutex_);
    ++detects;
    std::vector<MtpRawDevice> out;
    // Goes through order_, since the map would list devices by key instead of in the order they
    // were added.
    for (const auto& key : order_) {
        const auto& d = devices_.at(key);
        if (d->attached) out.push_back(MtpRawDevice{d->key, d->name});
    }
    return out;
}

Result<std::unique_ptr<MtpConnection>> FakeMtpBackend::open(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = devices_.find(key);
    // A detached device looks the same as an unknown one. One held elsewhere gives a different
    // error, and opens counts successes only.
    if (it == devices_.end() || !it->second->attached) return Error(ErrorKind::NotFound, "no device");
    if (it->second->held_elsewhere) return Error(ErrorKind::ConnectionRefused, "busy");
    ++it->second->opens;
    return std::unique_ptr<MtpConnection>(std::make_unique<FakeConnection>(*this, it->second));
}

// The returned reference is used outside the lock, so it suits set-up before device threads run;
// later changes belong in with(). Keys should be unique: a repeated key replaces the device and
// enters order_ twice.
FakeMtpDevice& FakeMtpBackend::add_device(const std::string& name, const std::string& key) {
    std::lock_guard lock(mutex_);
    auto d = std::make_shared<FakeMtpDevice>();
    d->key = key;
    d->name = name;
    devices_[key] = d;
    order_.push_back(key);
    return *d;
}

std::uint32_t FakeMtpBackend::add_storage(const std::string& key, std::uint32_t id, const std::string& description,
                                          std::uint64_t capacity, std::uint64_t free) {
    std::lock_guard lock(mutex_);
    devices_.at(key)->storages.push_back(MtpStorage{id, description, capacity, free});
    return id;
}

std::uint32_t FakeMtpBackend::add_folder(const std::string& key, std::uint32_t storage, std::uint32_t parent,
                                         const std::string& name) {
    std::lock_guard lock(mutex_);
    auto& d = *devices_.at(key);
    const std::uint32_t id = d.next_id++;
    d.objects[id] = MtpObject{id, parent, storage, name, true, 0, 1700000000};
    return id;
}

std::uint32_t FakeMtpBackend::add_file(const std::string& key, std::uint32_t storage, std::uint32_t parent,
                                       const std::string& name, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    auto& d = *devices_.at(key);
    // Ids start at 100, so a real object never gets 0, the value id_of returns for no match.
    const std::uint32_t id = d.next_id++;
    d.objects[id] = MtpObject{id, parent, storage, name, false, bytes.size(), 1700000000};
    d.content[id] = bytes;
    return id;
}

std::vector<std::string> FakeMtpBackend::names_in(const std::string& key, std::uint32_t storage, std::uint32_t parent) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [id, o] : devices_.at(key)->objects)
        if (o.storage == storage && o.parent == parent) out.push_back(o.name);
    return out;
}

std::uint32_t FakeMtpBackend::id_of(const std::string& key, std::uint32_t storage, std::uint32_t parent,
                                    const std::string& name) {
    std::lock_guard lock(mutex_);
    // Items are visited by ascending id, so of two with the same name the older one is found.
    for (const auto& [id, o] : devices_.at(key)->objects)
        if (o.storage == storage && o.parent == parent && o.name == name) return id;
    return 0;
}

std::string FakeMtpBackend::content_of(const std::string& key, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    auto& c = devices_.at(key)->content;
    auto it = c.find(id);
    // A folder, an unknown id and an empty file all give an empty string; exists tells whether the
    // id is there.
    return it == c.end() ? std::string() : it->second;
}

bool FakeMtpBackend::exists(const std::string& key, std::uint32_t id) {
    std::lock_guard lock(mutex_);
    return devices_.at(key)->objects.count(id) != 0;
}

}  // namespace varnwick::test
