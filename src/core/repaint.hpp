#pragma once
// Lets any thread ask the window for the next frame at once. Safe to call
// before the window exists and after it is gone: then it does nothing.
#include <functional>
#include <memory>
#include <mutex>

namespace varnwick {

class RepaintNotifier {
public:
    RepaintNotifier();
    // Installs the window's wake-up; an empty function (or unhook) drops it.
    void attach(std::function<void()> wake) const;
    void unhook() const { attach({}); }
    void request() const;
    void operator()() const { request(); }

private:
    struct State {
        std::mutex mutex;
        std::function<void()> wake;
    };
    std::shared_ptr<State> s_;
};

}  // namespace varnwick
