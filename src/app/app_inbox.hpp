#pragma once
// The inbox through which other threads hand requests to the frame loop: the
// folders a second start handed over, the request to bring the window forward
// and the request to exit. Locked on both sides; the frame takes everything at
// once.
#include <mutex>
#include <string>
#include <vector>

namespace varnwick {

class TrayInbox {
public:
    struct Contents {
        std::vector<std::string> paths;  // in arrival order, raw bytes
        bool show = false;
        bool exit = false;
    };

    // A hand-over: an empty path only brings the window forward.
    void push_path(std::string path) {
        std::lock_guard lk(m_);
        c_.show = true;
        if (!path.empty()) c_.paths.push_back(std::move(path));
    }
    void request_show() {
        std::lock_guard lk(m_);
        c_.show = true;
    }
    void request_exit() {
        std::lock_guard lk(m_);
        c_.show = true;
        c_.exit = true;
    }
    Contents take() {
        std::lock_guard lk(m_);
        Contents out = std::move(c_);
        c_ = Contents{};
        return out;
    }

private:
    std::mutex m_;
    Contents c_;
};

}  // namespace varnwick
