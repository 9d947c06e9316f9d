#pragma once
// A scriptable FTP server on 127.0.0.1 for what real servers will not do on
// request: a 421 in the middle of a session, a transfer aborted half-way,
// replies cut into pieces, odd listing lines, a server that stops answering.
// It serves a small in-memory tree with sensible replies by default; a test
// replaces the reply to any command with a handler of its own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "domain/remote.hpp"

namespace varnwick::testing {

class FakeFtpServer {
public:
    // One control connection as the handlers see it.
    class Session {
    public:
        void reply(std::string_view line);      // sends the line and CRLF
        void send_raw(std::string_view bytes);  // sends exactly these bytes
        // Listens for the next data connection; its port.
        std::uint16_t listen_passive();
        // The data connection the client opened after EPSV or PASV; -1 when none came.
        int accept_data();
        void close_data(int fd);
        // Drops the control connection at once.
        void close();
        // Stops answering: blocks until the server is stopped.
        void hang();
        FakeFtpServer& server() { return *server_; }
        bool logged_in = false;

    private:
        friend class FakeFtpServer;
        FakeFtpServer* server_ = nullptr;
        int fd_ = -1;
        int passive_fd_ = -1;
        std::string rename_from;
    };
    using Handler = std::function<void(Session&, const std::string& argument)>;

    FakeFtpServer();
    ~FakeFtpServer();
    FakeFtpServer(const FakeFtpServer&) = delete;
    FakeFtpServer& operator=(const FakeFtpServer&) = delete;

    std::uint16_t port() const { return port_; }
    RemoteServer server(const std::string& user = "tester") const;

    // Replaces the reply to a command verb ("LIST", "RETR"...).
    void on(const std::string& verb, Handler handler);
    // The default reply to a verb, for handlers that change it only sometimes.
    void answer_default(Session& session, const std::string& verb, const std::string& argument);

    // The served tree. A listing set for a folder is sent as it is for LIST
    // and MLSD; folders without one list their files in Unix form.
    void add_folder(const std::string& path);
    void set_file(const std::string& path, std::string content);
    std::optional<std::string> file(const std::string& path) const;
    void set_listing(const std::string& folder, std::string text);

    std::string greeting = "220 Fake FTP ready";
    // When set, every reply goes out one byte at a time with this pause
    // after each byte: a server that trickles but never falls silent.
    std::atomic<int> trickle_ms{0};
    std::vector<std::string> features = {"UTF8", "EPSV"};
    std::string pwd_reply = "257 \"/\" is the current folder";

    // Every command line received, in order, over all connections.
    std::vector<std::string> received() const;
    int count(const std::string& verb) const;
    int connections() const { return connections_.load(); }

private:
    void accept_loop();
    void serve(std::shared_ptr<Session> session);
    void send_data(Session& session, const std::string& bytes);
    void send_control(int fd, std::string_view bytes);
    bool wait_stopped(std::chrono::milliseconds timeout);

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<std::thread> workers_;
    std::vector<int> open_fds_;
    std::map<std::string, Handler> handlers_;
    std::map<std::string, std::string> files_;
    std::set<std::string> folders_;
    std::map<std::string, std::string> listings_;
    std::vector<std::string> received_;
};

}  // namespace varnwick::testing
