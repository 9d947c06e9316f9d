#pragma once
// Starts the C64 Ultimate simulator (ultimate_simulator.py beside this file)
// on 127.0.0.1 with a free port and stops it by its PID. Its /sim/ requests
// set the device's state and faults and read what arrived; see the script.
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace varnwick::test {

struct UltimateSimulatorReply {
    int status = 0;
    std::string body;
};

class UltimateSimulator {
public:
    // Nothing when the script could not be started or did not report ready
    // within 20 s. An empty password turns the password check off.
    static std::optional<UltimateSimulator> start(const std::filesystem::path& storage, const std::string& password = {}) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
        std::filesystem::path script = std::filesystem::path(VARNWICK_SOURCE_DIR) / "tests/support/ultimate_simulator.py";
        std::string storage_text = storage.string();
        std::vector<std::string> args{"python3", script.string(), "--port", "0", "--storage", storage_text};
        if (!password.empty()) {
            args.push_back("--password");
            args.push_back(password);
        }
        pid_t pid = fork();
        if (pid < 0) {
            close(out[0]);
            close(out[1]);
            return std::nullopt;
        }
        if (pid == 0) {
            // Gone with the test process, also when it dies.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            // The system's interpreter: a per-user one may be out of an
            // ordinary user's reach, and starts slower.
            execv("/usr/bin/python3", argv.data());
            execvp("python3", argv.data());
            _exit(127);
        }
        close(out[1]);
        UltimateSimulator sim;
        sim.pid_ = pid;
        std::string line;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        close(out[0]);
        if (line.rfind("ready ", 0) != 0) return std::nullopt;
        sim.port_ = static_cast<std::uint16_t>(std::stoi(line.substr(6)));
        return sim;
    }

    UltimateSimulator(UltimateSimulator&& o) noexcept : pid_(std::exchange(o.pid_, -1)), port_(o.port_) {}
    UltimateSimulator& operator=(UltimateSimulator&&) = delete;
    ~UltimateSimulator() { stop(); }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string host() const { return "127.0.0.1"; }

    // Every device request so far, oldest first: method, target (as sent),
    // path and query (decoded), password, accept, content_type,
    // content_disposition, body_size, body_sha256, json (keyboard input) and
    // t (arrival, seconds).
    nlohmann::json log() const { return nlohmann::json::parse(request("GET", "/sim/log").body); }
    void clear_log() const { request("POST", "/sim/log/clear"); }
    nlohmann::json state() const { return nlohmann::json::parse(request("GET", "/sim/state").body); }
    // Merged into the simulator's state, objects member by member; a list
    // (such as "drives", the drive list exactly as the device reports it)
    // replaces the old one. Knobs besides the device's own state:
    // "sticky_drives" (letters of drives that keep their old image after a
    // mount or remove), "short_names" (mounted images reported by 8.3 name),
    // "menu_open" (the Ultimate menu is on screen).
    void set_state(const nlohmann::json& patch) const { request("POST", "/sim/state", patch.dump()); }
    // One fault for the next `times` requests whose decoded path starts with
    // `path` ("/v1/drives"). kind: delay_head, delay_body (seconds), drop,
    // truncate, oversize (size), raw (status, body, headers: this reply
    // instead, the request not carried out). "after": let that many matching
    // requests through first; "query" ({"address": "ffd7"}): only requests
    // with these query values.
    void add_fault(const nlohmann::json& fault) const { request("POST", "/sim/fault", fault.dump()); }
    void clear_faults() const { request("POST", "/sim/fault/clear"); }
    std::string memory(std::uint16_t address, std::size_t length) const {
        char target[80];
        std::snprintf(target, sizeof target, "/sim/memory?address=%04x&length=%zu", address, length);
        return request("GET", target).body;
    }
    // The UDP streams (ultimate_simulator_streams.py): knobs merged into the
    // current ones (nullptr sets them all back), and per stream its target
    // (null once stopped), packets and frames sent and the last number sent.
    void set_stream_knobs(const nlohmann::json& knobs) const { set_state({{"stream_knobs", knobs}}); }
    nlohmann::json streams() const { return nlohmann::json::parse(request("GET", "/sim/streams").body); }
    void set_memory(std::uint16_t address, std::string_view bytes) const {
        char target[64];
        std::snprintf(target, sizeof target, "/sim/memory?address=%04x", address);
        request("POST", target, bytes);
    }

    // One plain HTTP/1.0 request to the simulator, for its /sim/ requests.
    UltimateSimulatorReply request(std::string_view method, std::string_view target, std::string_view body = {}) const {
        UltimateSimulatorReply reply;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return reply;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return reply;
        }
        std::string req = std::string(method) + " " + std::string(target) + " HTTP/1.0\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
        std::size_t sent = 0;
        while (sent < req.size()) {
            ssize_t n = send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        std::string raw;
        char buf[65536];
        for (;;) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            raw.append(buf, static_cast<std::size_t>(n));
        }
        close(fd);
        auto head_end = raw.find("\r\n\r\n");
        if (raw.size() > 12) reply.status = std::atoi(raw.c_str() + 9);
        if (head_end != std::string::npos) reply.body = raw.substr(head_end + 4);
        return reply;
    }

private:
    UltimateSimulator() = default;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace varnwick::test
