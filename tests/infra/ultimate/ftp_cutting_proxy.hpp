#pragma once
// A TCP relay on 127.0.0.1 between an FTP client and a real server that drops
// a control connection right after it has passed on the n-th command of one
// verb: the server has the command, the client never sees the reply. Data
// connections go to the server directly (its passive replies name its own
// port). Optionally every later connection is refused, as a device that went
// away would.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace varnwick::testing {

struct CutPlan {
    std::string verb;  // "RNFR", "RNTO", "DELE", …
    int nth = 1;
    bool refuse_afterwards = false;
};

class FtpCuttingProxy {
public:
    FtpCuttingProxy(std::uint16_t server_port, CutPlan plan);
    ~FtpCuttingProxy();
    FtpCuttingProxy(const FtpCuttingProxy&) = delete;
    FtpCuttingProxy& operator=(const FtpCuttingProxy&) = delete;

    std::uint16_t port() const { return port_; }
    bool has_cut() const { return cut_.load(); }

private:
    void run();

    std::uint16_t server_port_;
    CutPlan plan_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::thread thread_;
};

}  // namespace varnwick::testing
