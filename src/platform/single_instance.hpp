#pragma once
// One running instance per user. The first instance holds an exclusive lock on
// "instance.lock" and listens on the Unix socket "instance.sock", both in a
// private (0700) folder under $XDG_RUNTIME_DIR. A later start that finds the
// lock taken hands its start folder over the socket and exits when the
// running instance accepted it.
//
// Wire format, client to server: the tag 0x574E5256 (u32, little end first),
// the path length in bytes (u32, same order), then the path as raw bytes (no
// conversion: names that are not UTF-8 arrive unchanged). The server answers
// with the u32 value 1 for every message that carries the tag. Only peers of
// the same user id are served.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "domain/result.hpp"

namespace varnwick {

inline constexpr std::uint32_t kHandOverTag = 0x574E5256;
// Longest path accepted over the socket.
inline constexpr std::uint32_t kHandOverMaxBytes = 64 * 1024;

// The private folder of the instance files: $XDG_RUNTIME_DIR/varnwick when that
// variable holds an absolute path, else /tmp/varnwick-<uid>. Created with mode
// 0700; refused when it exists but belongs to another user or is not a folder.
Result<std::string> instance_folder();

// The process-wide instance lock. Held (its descriptor kept open) until the
// object is destroyed, normally at process end.
class InstanceLock {
public:
    // Opens and tries the lock; `already_running()` tells whether another
    // process holds it. Fails only when the lock file cannot be opened.
    static Result<InstanceLock> acquire(const std::string& folder);

    InstanceLock(InstanceLock&& o) noexcept;
    InstanceLock& operator=(InstanceLock&& o) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    bool already_running() const { return !owned_; }

private:
    InstanceLock(int fd, bool owned) : fd_(fd), owned_(owned) {}
    int fd_ = -1;
    bool owned_ = false;
};

struct HandOverTiming {
    int attempts = 30;
    std::chrono::milliseconds interval{100};
    std::chrono::milliseconds reply_timeout{3000};
};

// Sends the path (empty: only bring the window forward) to the running
// instance. True only when it answered 1. Retries the connection up to
// `attempts` times, `interval` apart, while nobody listens yet.
bool hand_over_path(const std::string& folder, const std::string& path_bytes, const HandOverTiming& timing = {});

// The receiving side: a thread that serves the socket until destroyed.
class HandOverListener {
public:
    using OnPath = std::function<void(std::string path_bytes)>;

    // Replaces a stale socket left by an instance that ended without cleaning
    // up; the caller must hold the instance lock so that no live instance owns
    // it. `on_path` runs on the listener's thread.
    static Result<std::unique_ptr<HandOverListener>> start(const std::string& folder, OnPath on_path);
    ~HandOverListener();
    HandOverListener(const HandOverListener&) = delete;
    HandOverListener& operator=(const HandOverListener&) = delete;

    struct State;

private:
    explicit HandOverListener(std::unique_ptr<State> s);
    std::unique_ptr<State> s_;
};

}  // namespace varnwick
