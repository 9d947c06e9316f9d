/*
 * Runs an FTP server inside the test process: one thread accepts connections and each control
 * connection gets a worker thread that reads command lines. A worker records each command, then
 * runs the test's handler for its verb or, without one, the default answer from the in-memory
 * tree. One mutex guards the tree, the handlers, the command log and the list of open sockets; it
 * is not recursive, so code that holds it must release it before a data transfer. Stopping sets a
 * flag, shuts the sockets down to wake blocked threads, then joins them.
 */
#include "infra/ftp/fake_ftp_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace varnwick::testing {
namespace {

int listen_on_loopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one and parallel tests do not collide;
    // getsockname below reads which it was.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE would
        // end the test process. A send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string parent_of(const std::string& path) {
    const auto slash = path.rfind('/');
    // "/pub/a" gives "/pub"; "/a" and a path without a slash both give "/".
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Without a slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

void FakeFtpServer::Session::reply(std::string_view line) {
    std::string wire(line);
    wire += "\r\n";
    server_->send_control(fd_, wire);
}

void FakeFtpServer::Session::send_raw(std::string_view bytes) { server_->send_control(fd_, bytes); }

void FakeFtpServer::send_control(int fd, std::string_view bytes) {
    const int pause = trickle_ms.load();
    if (pause <= 0) {
        write_all(fd, bytes);
        return;
    }
    for (const char c : bytes) {
        // The flag is tested for each byte and in each short nap, so a destructor waiting for a
        // lock held by this thread gets it soon.
        if (stopping_ || ::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
        // Handlers may hold the server's lock here: the pause takes none.
        for (int waited = 0; waited < pause && !stopping_; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

std::uint16_t FakeFtpServer::Session::listen_passive() {
    std::uint16_t port = 0;
    // A client may ask for a passive port twice without connecting; the older listener is dropped.
    // On failure passive_fd_ becomes -1 and the returned port is 0.
    if (passive_fd_ >= 0) ::close(passive_fd_);
    passive_fd_ = listen_on_loopback(port);
    return port;
}

int FakeFtpServer::Session::accept_data() {
    if (passive_fd_ < 0) return -1;
    pollfd p{passive_fd_, POLLIN, 0};
    int fd = -1;
    // The wait is bounded at five seconds, so a client that never connects cannot block the worker
    // for good. The listener serves one connection and is closed either way.
    if (::poll(&p, 1, 5000) == 1) fd = ::accept4(passive_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(passive_fd_);
    passive_fd_ = -1;
    if (fd >= 0) {
        std::lock_guard lock(server_->mutex_);
        // Registered so the destructor can shut it down and wake a worker blocked on it.
        server_->open_fds_.push_back(fd);
    }
    return fd;
}

void FakeFtpServer::Session::close_data(int fd) {
    if (fd < 0) return;
    {
        std::lock_guard lock(server_->mutex_);
        // Taken off the list before the close: the system may reuse the number at once, and the
        // destructor would then shut down a stranger's socket.
        std::erase(server_->open_fds_, fd);
    }
    ::close(fd);
}

// Only shuts the connection down, which ends the worker's next recv; serve still owns the
// descriptor and closes it.
void FakeFtpServer::Session::close() { ::shutdown(fd_, SHUT_RDWR); }

void FakeFtpServer::Session::hang() { server_->wait_stopped(std::chrono::hours(1)); }

FakeFtpServer::FakeFtpServer() {
    folders_.insert("/");
    // The listener must exist before the thread starts, since accept_loop uses it immediately.
    listen_fd_ = listen_on_loopback(port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

FakeFtpServer::~FakeFtpServer() {
    // Set before the sockets are shut down, so that the acceptor, once woken by an error, sees
    // that it should end.
    stopping_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    {
        std::lock_guard lock(mutex_);
        for (const int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // The lock taken above matters here too: a thread that saw the flag unset under the mutex is
    // waiting by now, so it cannot miss this call.
    stopped_.notify_all();
    // Joined before the workers are collected, as only the acceptor adds to them.
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        // Moved out so the joins run without the lock, which each worker needs to take its socket
        // off the list before it ends.
        workers.swap(workers_);
    }
    for (auto& t : workers) t.join();
}

RemoteServer FakeFtpServer::server(const std::string& user) const {
    return RemoteServer{user, "127.0.0.1", port_, RemoteProtocol::Ftp};
}

void FakeFtpServer::on(const std::string& verb, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[verb] = std::move(handler);
}

void FakeFtpServer::add_folder(const std::string& path) {
    std::lock_guard lock(mutex_);
    folders_.insert(path);
}

void FakeFtpServer::set_file(const std::string& path, std::string content) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(content);
}

std::optional<std::string> FakeFtpServer::file(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
}

void FakeFtpServer::set_listing(const std::string& folder, std::string text) {
    std::lock_guard lock(mutex_);
    folders_.insert(folder);
    listings_[folder] = std::move(text);
}

std::vector<std::string> FakeFtpServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int FakeFtpServer::count(const std::string& verb) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(received_.begin(), received_.end(), [&](const std::string& line) {
        // The verb must be followed by a blank or the line's end: "LIST" counts "LIST" and "LIST
        // /pub" but not "LISTS".
        return line.compare(0, verb.size(), verb) == 0 && (line.size() == verb.size() || line[verb.size()] == ' ');
    }));
}

bool FakeFtpServer::wait_stopped(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The predicate returns at once if the server has already stopped, and ignores spurious
    // wake-ups.
    return stopped_.wait_for(lock, timeout, [this] { return stopping_.load(); });
}

void FakeFtpServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            continue;
        }
        if (stopping_) {
            ::close(fd);
            return;
        }
        ++connections_;
        auto session = std::make_shared<Session>();
        // Both fields are set before the worker starts, because it replies with the greeting
        // first. The lambda's shared pointer keeps the session alive as long as the worker runs.
        session->server_ = this;
        session->fd_ = fd;
        std::lock_guard lock(mutex_);
        open_fds_.push_back(fd);
        workers_.emplace_back([this, session] { serve(session); });
    }
}

void FakeFtpServer::serve(std::shared_ptr<Session> session) {
    session->reply(greeting);
    std::string buffer;
    char chunk[4096];
    for (;;) {
        // One recv may bring half a line or several; complete lines are answered one by one and
        // the remainder stays in the buffer.
        const auto eol = buffer.find('\n');
        if (eol == std::string::npos) {
            const ssize_t n = ::recv(session->fd_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto blank = line.find(' ');
        std::string verb = line.substr(0, blank);
        // Verbs are matched and logged in upper case, the argument is kept as sent: "retr My File"
        // becomes "RETR" with "My File".
        for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::string argument = blank == std::string::npos ? std::string() : line.substr(blank + 1);
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            received_.push_back(verb + (blank == std::string::npos ? "" : " " + argument));
            // The handler is copied under the lock but called without it, so it may block,
            // transfer data or replace itself through on().
            if (auto it = handlers_.find(verb); it != handlers_.end()) handler = it->second;
        }
        if (handler) {
            handler(*session, argument);
        } else {
            answer_default(*session, verb, argument);
        }
        if (verb == "QUIT") break;
    }
    // Left over when the client asked for a passive port but no transfer followed.
    if (session->passive_fd_ >= 0) ::close(session->passive_fd_);
    {
        std::lock_guard lock(mutex_);
        std::erase(open_fds_, session->fd_);
    }
    ::close(session->fd_);
}

// Call without the mutex: accept_data and close_data take it. The 150 goes out before the wait for
// the data connection, the 226 after its close.
void FakeFtpServer::send_data(Session& session, const std::string& bytes) {
    session.reply("150 Opening data connection");
    const int fd = session.accept_data();
    write_all(fd, bytes);
    session.close_data(fd);
    session.reply("226 Transfer complete");
}

void FakeFtpServer::answer_default(Session& s, const std::string& verb, const std::string& arg) {
    // Held while short replies go out; the branches that transfer data release it first. A caller
    // must not hold it already.
    std::unique_lock lock(mutex_);
    if (verb == "USER") {
        s.reply("331 Password required");
    } else if (verb == "PASS") {
        s.logged_in = true;
        s.reply("230 Logged in");
    } else if (verb == "TYPE" || verb == "OPTS") {
        s.reply("200 OK");
    } else if (verb == "PWD") {
        s.reply(pwd_reply);
    } else if (verb == "FEAT") {
        std::string text = "211-Features:\r\n";
        for (const auto& f : features) text += " " + f + "\r\n";
        text += "211 End\r\n";
        s.send_raw(text);
    } else if (verb == "EPSV" || verb == "PASV") {
        const std::uint16_t port = s.listen_passive();
        if (verb == "EPSV") {
            s.reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
        } else {
            // PASV gives the port as two bytes: 50000 becomes 195,80, as 195 * 256 + 80 = 50000.
            s.reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(port / 256) + "," +
                    std::to_string(port % 256) + ")");
        }
    } else if (verb == "LIST" || verb == "MLSD") {
        if (auto it = listings_.find(arg); it != listings_.end()) {
            // Copied before the unlock, since a test may replace the listing during the transfer.
            // A listing set by a test wins over one built from the tree.
            const std::string text = it->second;
            lock.unlock();
            send_data(s, text);
        } else if (folders_.count(arg)) {
            std::string text;
            for (const auto& folder : folders_) {
                // The root is left out because parent_of("/") is "/" and it would list itself.
                // Only direct children match: "/pub/a/b" does not appear in "/pub".
                if (folder != "/" && parent_of(folder) == arg) {
                    text += "drwxr-xr-x 2 owner group 4096 Jan 01 2020 " + name_of(folder) + "\r\n";
                }
            }
            for (const auto& [path, content] : files_) {
                if (parent_of(path) == arg) {
                    text += "-rw-r--r-- 1 owner group " + std::to_string(content.size()) + " Jan 01 2020 " +
                            name_of(path) + "\r\n";
                }
            }
            lock.unlock();
            send_data(s, text);
        } else {
            s.reply("550 No such folder");
        }
    } else if (verb == "RETR") {
        if (auto it = files_.find(arg); it != files_.end()) {
            const std::string content = it->second;
            lock.unlock();
            send_data(s, content);
        } else {
            s.reply("550 No such file");
        }
    } else if (verb == "STOR") {
        lock.unlock();
        s.reply("150 Ready for data");
        const int fd = s.accept_data();
        std::string content;
        char chunk[65536];
        // The client marks the end of an upload by closing the data connection, which makes recv
        // return 0.
        for (ssize_t n; fd >= 0 && (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) {
            content.append(chunk, static_cast<std::size_t>(n));
        }
        s.close_data(fd);
        // Stored before the 226, so a test that has seen the upload succeed finds the file.
        set_file(arg, std::move(content));
        s.reply("226 Stored");
    } else if (verb == "CWD") {
        s.reply(folders_.count(arg) ? "250 OK" : "550 Not a folder");
    } else if (verb == "SIZE") {
        auto it = files_.find(arg);
        s.reply(it == files_.end() ? "550 No such file" : "213 " + std::to_string(it->second.size()));
    } else if (verb == "MKD") {
        if (folders_.count(arg) || files_.count(arg)) {
            s.reply("550 Exists");
        } else {
            folders_.insert(arg);
            s.reply("257 \"" + arg + "\" created");
        }
    } else if (verb == "RMD") {
        // erase returns how many entries it removed, so 0 selects the refusal; DELE works the same
        // way.
        s.reply(folders_.erase(arg) ? "250 Removed" : "550 No such folder");
    } else if (verb == "DELE") {
        s.reply(files_.erase(arg) ? "250 Deleted" : "550 No such file");
    } else if (verb == "RNFR") {
        // Kept in the session, so renames on two connections do not mix.
        s.rename_from = arg;
        s.reply(files_.count(arg) || folders_.count(arg) ? "350 Ready" : "550 No such file");
    } else if (verb == "RNTO") {
        if (auto it = files_.find(s.rename_from); it != files_.end()) {
            files_[arg] = it->second;
            files_.erase(s.rename_from);
        } else if (folders_.erase(s.rename_from)) {
            folders_.insert(arg);
        }
        s.reply("250 Renamed");
    } else if (verb == "QUIT") {
        s.reply("221 Bye");
    } else {
        s.reply("502 Not implemented");
    }
}

}  // namespace varnwick::testing
