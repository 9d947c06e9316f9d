/*
 * Serves folders, sizes and errors from maps a test fills, and lets the test hold a call at a
 * gate, slow it or make it fail. A listing goes through its gate and delay before it looks at
 * cancellation and takes the mutex, so a test can change the folders or cancel the call while it
 * is held. Watches work apart from the folders: changing an item notifies nobody, and a test calls
 * the handlers itself through the watch starter. A watch handle shares a slot with the starter and
 * switches it off when destroyed.
 */
#pragma once
// An in-memory file system behind the FsProvider interface, with switches to
// make it slow, fail or hang on purpose.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/fs_provider.hpp"
#include "domain/path_text.hpp"

namespace varnwick::testing {

// Blocks callers until opened.
class Gate {
public:
    void close() {
        std::lock_guard lk(m_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lk(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    // Returns at once while the gate is open. close() wakes nobody: it holds callers that arrive
    // later, and those woken that have not yet seen the gate open.
    void pass() {
        std::unique_lock lk(m_);
        cv_.wait(lk, [&] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
};

struct FakeItem {
    std::string name;
    bool dir = false;
    std::uint64_t size = 0;
    bool hidden = false;
    std::int64_t modified = 0;
};

class FakeProvider final : public FsProvider {
public:
    // "/a/" and "/a" are one folder.
    static std::string key(std::string path) {
        while (path.size() > 1 && path.front() == '/' && path.back() == '/') path.pop_back();
        // "/a//" ends as "/a" and "/" stays, but a path that begins with a scheme such as "ftp:"
        // keeps its slash.
        return path;
    }

    // Folders by path; a folder's items are listed in insertion order.
    void add(const std::string& folder, FakeItem item) {
        // The path is stored as spelled while listings look it up through key(), so "/a/" must be
        // passed here as "/a".
        std::lock_guard lk(m_);
        folders_[folder].push_back(item);
        // A subfolder gets its own empty list so that it can be opened at once; one that already
        // has items keeps them.
        if (item.dir) folders_.try_emplace(path_join(folder, item.name));
    }
    void add_folder(const std::string& folder) {
        std::lock_guard lk(m_);
        folders_.try_emplace(folder);
    }
    void remove(const std::string& folder, const std::string& name) {
        std::lock_guard lk(m_);
        // Only the item goes: the list of a removed subfolder stays reachable by its path.
        std::erase_if(folders_[folder], [&](const FakeItem& i) { return i.name == name; });
    }
    void set_folder_size(const std::string& path, FolderSize size) {
        std::lock_guard lk(m_);
        sizes_[path] = size;
    }
    void set_check_error(const std::string& path, std::string error) {
        std::lock_guard lk(m_);
        check_errors_[path] = std::move(error);
    }
    void fail_listing(const std::string& path, bool fail) {
        std::lock_guard lk(m_);
        failing_[path] = fail;
    }

    // Mutable because the provider's const calls wait on the gates and count themselves.
    mutable Gate list_gate;
    mutable Gate check_gate;
    mutable Gate size_gate;
    mutable std::atomic<int> list_calls{0};
    mutable std::atomic<int> check_calls{0};
    std::atomic<bool> throw_in_size{false};
    // A plain value that listing threads read, so set it before a listing starts.
    std::chrono::milliseconds list_delay{0};

    Result<std::vector<FileEntry>> list_folder_fresh(const Location& location,
                                                     const CancelFlag& cancel) const override {
        return list_folder(location, cancel, true);
    }
    Result<std::vector<FileEntry>> list_folder(const Location& location, const CancelFlag& cancel,
                                               bool) const override {
        // Counted before the gate, so a test also sees calls that are still held or end up
        // cancelled.
        list_calls++;
        list_gate.pass();
        if (list_delay.count() > 0) std::this_thread::sleep_for(list_delay);
        // Checked after the waits, so a listing cancelled while it was held reports that instead
        // of items.
        if (cancel.is_cancelled()) return cancelled_error();
        std::lock_guard lk(m_);
        if (failing_.count(location) && failing_.at(location))
            return Error(ErrorKind::NotConnected, "connection dropped");
        auto it = folders_.find(key(location));
        if (it == folders_.end()) return Error(ErrorKind::NotFound, "not found");
        std::vector<FileEntry> out;
        for (const auto& i : it->second)
            out.push_back(entry_from_info(i.name, i.name, path_join(location, i.name), info_of(i)));
        return out;
    }
    std::optional<EntryInfo> metadata(const Location& path) const override {
        std::lock_guard lk(m_);
        auto parent = path_parent(path);
        auto name = path_file_name(path);
        if (!parent || !name) return std::nullopt;
        auto it = folders_.find(std::string(*parent));
        if (it == folders_.end()) return std::nullopt;
        for (const auto& i : it->second)
            if (i.name == *name) return info_of(i);
        return std::nullopt;
    }
    std::optional<Message> check_folder(const Location& location) const override {
        check_calls++;
        check_gate.pass();
        std::lock_guard lk(m_);
        // A set error wins over an existing folder, so a folder that lists well can still fail its
        // check.
        if (auto it = check_errors_.find(location); it != check_errors_.end()) return Message::outside(it->second);
        if (!folders_.count(key(location))) return Message::outside(location + ": not found");
        return std::nullopt;
    }
    std::vector<Location> list_drives() const override { return {"/", "/media/stick"}; }
    std::optional<VolumeSpace> volume_space(const Location& location) const override {
        if (location == "/media/stick") return std::nullopt;
        return VolumeSpace{1000, 400};
    }
    std::optional<FolderSize> folder_size(const Location& location, const CancelFlag& cancel) const override {
        size_gate.pass();
        // Comes before the cancel check, so a cancelled call throws too.
        if (throw_in_size) throw std::runtime_error("walker broke");
        if (cancel.is_cancelled()) return std::nullopt;
        std::lock_guard lk(m_);
        auto it = sizes_.find(location);
        // A path without a set size gives {0, 1}; the empty result is kept for cancellation.
        return it == sizes_.end() ? FolderSize{0, 1} : it->second;
    }

private:
    static EntryInfo info_of(const FakeItem& i) {
        EntryInfo info;
        info.is_dir = i.dir;
        info.size = i.size;
        info.hidden = i.hidden;
        info.attributes = std::string();
        if (i.modified) info.modified = i.modified;
        return info;
    }

    mutable std::mutex m_;
    std::map<std::string, std::vector<FakeItem>> folders_;
    std::map<std::string, FolderSize> sizes_;
    std::map<std::string, std::string> check_errors_;
    std::map<std::string, bool> failing_;
};

}  // namespace varnwick::testing

namespace varnwick::testing {

// Hands out watches whose change handler a test can call.
class FakeWatchStarter final : public FolderWatchStarter {
public:
    // Owned by the starter and the handle together, so the handler stays callable by change() even
    // if the watch is dropped meanwhile.
    struct Slot {
        std::string location;
        std::function<void()> handler;
        std::atomic<bool> alive{true};  // a listing thread may drop its watch
    };
    std::unique_ptr<FolderWatch> folder_watch_start(const Location& location,
                                                    std::function<void()> on_change) const override {
        auto slot = std::make_shared<Slot>();
        slot->location = location;
        slot->handler = std::move(on_change);
        std::lock_guard lk(m_);
        slots_.push_back(slot);
        return std::make_unique<Handle>(slot);
    }
    // Calls the handlers of the live watches of `location`; how many there were.
    int change(const std::string& location) const {
        std::vector<std::shared_ptr<Slot>> live;
        {
            std::lock_guard lk(m_);
            for (auto& s : slots_)
                if (s->alive && s->location == location) live.push_back(s);
        }
        // Called without the mutex, because a handler that starts a watch takes the same mutex. A
        // watch dropped after the copy was made is still called.
        for (auto& s : live) s->handler();
        return static_cast<int>(live.size());
    }
    int live_watches() const {
        std::lock_guard lk(m_);
        int n = 0;
        for (auto& s : slots_) n += s->alive;
        return n;
    }

private:
    struct Handle final : FolderWatch {
        explicit Handle(std::shared_ptr<Slot> s) : slot(std::move(s)) {}
        ~Handle() override { slot->alive = false; }
        std::shared_ptr<Slot> slot;
    };
    mutable std::mutex m_;
    mutable std::vector<std::shared_ptr<Slot>> slots_;
};

}  // namespace varnwick::testing
