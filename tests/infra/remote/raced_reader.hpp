#pragma once

#include <algorithm>
#include <functional>
#include <utility>

#include "infra/remote/byte_stream.hpp"

namespace varnwick::test {

// A reader whose first read lets another client take the target's name;
// with `fail` it then breaks off, as a local disk error would.
class RacedReader final : public RemoteReader {
public:
    RacedReader(std::function<void()> race, bool fail) : race_(std::move(race)), fail_(fail) {}
    Result<std::size_t> read(char* buffer, std::size_t length) override {
        if (race_) {
            std::exchange(race_, nullptr)();
            const std::size_t n = std::min<std::size_t>(length, 1000);
            std::fill_n(buffer, n, 'u');
            return n;
        }
        if (fail_) return Error(ErrorKind::Other, "read failed");
        return std::size_t{0};
    }

private:
    std::function<void()> race_;
    bool fail_;
};

}  // namespace varnwick::test
