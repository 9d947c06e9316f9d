#include "infra/smb/smb_fs.hpp"

#include <fcntl.h>
#include <libsmbclient.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/smb/smb_call_watch.hpp"
#include "infra/smb/smbclient_library.hpp"
#include "platform/posix_error.hpp"
#include "platform/secret_store.hpp"

namespace varnwick {
namespace {

struct Credentials {
    std::string user;
    std::string password;
    ~Credentials() { wipe_secret(password); }
};

std::mutex credentials_lock;
std::map<std::string, Credentials>& credential_table() {
    static std::map<std::string, Credentials> table;
    return table;
}
std::atomic<std::uint16_t> smb_port{445};
std::map<std::string, std::uint16_t>& port_table() {
    static std::map<std::string, std::uint16_t> table;
    return table;
}

struct TriedLogin {
    std::string server;  // lower case
    std::optional<Credentials> credentials;
    std::uint16_t port = 445;
};
thread_local std::optional<TriedLogin> tried_login;

const TriedLogin* tried_for(std::string_view server) {
    if (!tried_login || tried_login->server != ascii_lower(server)) return nullptr;
    return &*tried_login;
}

std::uint16_t port_of(std::string_view server) {
    if (const TriedLogin* tried = tried_for(server)) return tried->port;
    std::lock_guard lock(credentials_lock);
    const auto& table = port_table();
    const auto it = table.find(ascii_lower(server));
    return it == table.end() ? smb_port.load() : it->second;
}

void copy_out(const std::string& text, char* out, int size) {
    if (size <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void auth_callback(SMBCCTX*, const char* server, const char*, char* workgroup, int workgroup_len, char* user,
                   int user_len, char* password, int password_len) {
    std::lock_guard lock(credentials_lock);
    const Credentials* found = nullptr;
    if (const TriedLogin* tried = tried_for(server ? server : "")) {
        if (tried->credentials) found = &*tried->credentials;
    } else {
        const auto& table = credential_table();
        const auto it = table.find(ascii_lower(server ? server : ""));
        if (it != table.end()) found = &it->second;
    }
    if (!found) {
        copy_out("", user, user_len);
        copy_out("", password, password_len);
        return;
    }
    std::string name = found->user;
    // DOMAIN\user names their domain.
    if (const auto slash = name.find('\\'); slash != std::string::npos) {
        copy_out(name.substr(0, slash), workgroup, workgroup_len);
        name = name.substr(slash + 1);
    }
    copy_out(name, user, user_len);
    copy_out(found->password, password, password_len);
}

// The SMB client keeps process-wide state (configuration, the modules that
// sign a login in) that is set up as contexts are made and at the first
// login, without locks of its own: those calls go one at a time. After that
// each context works on its own connections and its own per-thread scratch
// memory (see install_thread_support), so several threads transfer files
// side by side.
std::recursive_mutex& client_mutex() {
    static std::recursive_mutex lock;
    return lock;
}
std::unique_lock<std::recursive_mutex> client_lock() { return std::unique_lock(client_mutex()); }

// The hooks through which the SMB client's utility library keeps its scratch
// memory per thread and guards its one-time set-ups; the library keeps the
// pointer, so the table lives as long as the program.
struct SmbThreadFunctions {
    int (*create_mutex)(const char* name, void** lock, const char* location);
    void (*destroy_mutex)(void* lock, const char* location);
    int (*lock_mutex)(void* lock, int lock_type, const char* location);
    int (*create_tls)(const char* name, void** key, const char* location);
    void (*destroy_tls)(void** key, const char* location);
    int (*set_tls)(void* key, const void* value, const char* location);
    void* (*get_tls)(void* key, const char* location);
};
constexpr int kSmbThreadLock = 1;

const SmbThreadFunctions smb_thread_functions{
    [](const char*, void** lock, const char*) {
        auto* mutex = new (std::nothrow) pthread_mutex_t;
        if (!mutex) return ENOMEM;
        pthread_mutex_init(mutex, nullptr);
        *lock = mutex;
        return 0;
    },
    [](void* lock, const char*) {
        pthread_mutex_destroy(static_cast<pthread_mutex_t*>(lock));
        delete static_cast<pthread_mutex_t*>(lock);
    },
    [](void* lock, int lock_type, const char*) {
        auto* mutex = static_cast<pthread_mutex_t*>(lock);
        return lock_type == kSmbThreadLock ? pthread_mutex_lock(mutex) : pthread_mutex_unlock(mutex);
    },
    [](const char*, void** key, const char*) {
        auto* made = new (std::nothrow) pthread_key_t;
        if (!made) return ENOMEM;
        if (const int failed = pthread_key_create(made, nullptr); failed != 0) {
            delete made;
            return failed;
        }
        *key = made;
        return 0;
    },
    [](void** key, const char*) {
        auto* made = static_cast<pthread_key_t*>(*key);
        pthread_key_delete(*made);
        delete made;
        *key = nullptr;
    },
    [](void* key, const void* value, const char*) {
        return key ? pthread_setspecific(*static_cast<pthread_key_t*>(key), value) : EINVAL;
    },
    // The client asks for a value before it made the key: nothing is set yet.
    [](void* key, const char*) { return key ? pthread_getspecific(*static_cast<pthread_key_t*>(key)) : nullptr; },
};

// Must run before the client's first call. Without the hooks (a library that
// lacks them) every call goes one at a time.
bool install_thread_support() {
    static const bool installed = [] {
        using SetFunctions = int (*)(const SmbThreadFunctions*);
        auto set = reinterpret_cast<SetFunctions>(platform::smbclient_symbol("smb_thread_set_functions"));
        return set != nullptr && set(&smb_thread_functions) == 0;
    }();
    return installed;
}

// Each call of the SMB client that waits for an answer makes an event loop
// of its own and drops it after. Its default kind is built on an epoll
// instance, which costs three more system calls per request (make it, add
// the socket, close it) and about a fifth of the client's CPU for a folder of
// small files; the plain poll kind waits on the one socket with one call.
// Set once, before the first loop is made.
void use_poll_event_loops() {
    static const bool set = [] {
        using SetDefault = void (*)(const char*);
        auto set_default = reinterpret_cast<SetDefault>(platform::smbclient_symbol("tevent_set_default_backend"));
        if (set_default != nullptr) set_default("poll");
        return true;
    }();
    (void)set;
}

std::atomic<unsigned> login_generation{0};
// Set once any context has logged in: the client's one-time set-ups are done.
std::atomic<bool> client_ready{false};

// Contexts whose threads ended, kept logged in for the next thread: a folder
// copy starts fresh worker threads and should not log in again for each.
struct IdleContext {
    SMBCCTX* ctx = nullptr;
    bool connected = false;
    unsigned generation = 0;  // of the credentials it logged in with
    std::shared_ptr<platform::SmbContextSockets> sockets;
};
std::mutex idle_contexts_lock;
std::vector<IdleContext>& idle_contexts() {
    static auto* idle = new std::vector<IdleContext>;  // workers may outlive statics
    return *idle;
}

// One client context per thread, made on first use (or taken from those of
// ended threads) and put back when the thread ends.
class ThreadContext {
public:
    ThreadContext() {
        {
            std::lock_guard idle_lock(idle_contexts_lock);
            auto& idle_ones = idle_contexts();
            if (!idle_ones.empty()) {
                // A logged-in one first: a server that allows few connections
                // may have none left for a fresh login.
                auto pick = std::find_if(idle_ones.rbegin(), idle_ones.rend(),
                                         [](const IdleContext& c) { return c.connected; });
                const auto taken = pick == idle_ones.rend() ? idle_ones.end() - 1 : std::next(pick).base();
                const IdleContext idle = *taken;
                idle_ones.erase(taken);
                ctx_ = idle.ctx;
                connected_ = idle.connected;
                generation_ = idle.generation;
                sockets_ = idle.sockets;
                // Credentials or ports changed since: the next call logs in anew.
                if (connected_ && generation_ != login_generation.load()) drop();
                return;
            }
        }
        threaded_ = install_thread_support();
        auto lock = client_lock();
        use_poll_event_loops();
        ctx_ = smbc_new_context();
        if (!ctx_) return;
        smbc_setFunctionAuthDataWithContext(ctx_, auth_callback);
        smbc_setOptionNoAutoAnonymousLogin(ctx_, 1);
        smbc_setOptionUseKerberos(ctx_, 0);
        smbc_setOptionFallbackAfterKerberos(ctx_, 1);
        smbc_setPort(ctx_, smb_port.load());
        if (!smbc_init_context(ctx_)) {
            smbc_free_context(ctx_, 1);
            ctx_ = nullptr;
        }
    }
    ~ThreadContext() {
        if (!ctx_) return;
        if (threaded_) {
            std::lock_guard idle_lock(idle_contexts_lock);
            idle_contexts().push_back({ctx_, connected_, generation_, sockets_});
            return;
        }
        auto lock = client_lock();
        smbc_free_context(ctx_, 1);
    }
    SMBCCTX* get() {
        if (ctx_ && smbc_getPort(ctx_) != smb_port.load()) smbc_setPort(ctx_, smb_port.load());
        return ctx_;
    }
    // Until the first login is done calls go one at a time; so do all of
    // them when the client cannot keep per-thread state.
    std::unique_lock<std::recursive_mutex> lock_for_call() {
        if (threaded_ && client_ready.load()) return {};
        return client_lock();
    }
    void call_succeeded() {
        if (!connected_) generation_ = login_generation.load();
        connected_ = true;
        client_ready = true;
    }
    void drop() {
        auto lock = client_lock();
        if (ctx_) smbc_getFunctionPurgeCachedServers(ctx_)(ctx_);
        connected_ = false;
    }
    const std::shared_ptr<platform::SmbContextSockets>& sockets() const { return sockets_; }

private:
    std::shared_ptr<platform::SmbContextSockets> sockets_ = std::make_shared<platform::SmbContextSockets>();
    SMBCCTX* ctx_ = nullptr;
    bool threaded_ = true;
    bool connected_ = false;
    unsigned generation_ = 0;
};

ThreadContext& thread_context() {
    thread_local ThreadContext ctx;
    return ctx;
}


// The server of a share path: "srv" of \\srv\share\….
std::string_view server_of(std::string_view unc) {
    std::string_view rest = unc.substr(std::min<std::size_t>(unc.size(), 2));
    return rest.substr(0, rest.find('\\'));
}

// One call of this thread's client to a server: alone where the client
// needs that, and watched for the thread's Cancel (see smb_call_watch.hpp).
class ClientCall {
public:
    ClientCall(ThreadContext& client, std::uint16_t port)
        : lock_(client.lock_for_call()), watch_(client.sockets(), port) {}
    // The call's failure from errno. A server that turns a new connection
    // away for the connections it has (NT_STATUS_INSUFFICIENT_RESOURCES at
    // the tree connect) reaches us as EINVAL, which a call of ours to a
    // connection it makes has no other reason to give.
    Error failure(int err) const;
    // The same for a call on the path `unc`, whose "invalid argument" may
    // also mean a name the share refuses.
    Error failure_on(SMBCCTX* ctx, int err, std::string_view unc) const;

private:
    std::unique_lock<std::recursive_mutex> lock_;
    platform::SmbCallWatch watch_;
};

void append_escaped(std::string& url, std::string_view part) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (const unsigned char c : part) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
}

void append_port(std::string& url, std::string_view server) {
    if (const std::uint16_t port = port_of(server); port != 445) url += ":" + std::to_string(port);
}

// \\server\share\a → smb://server/share/a, each component escaped.
std::optional<std::string> url_of(std::string_view unc) {
    if (unc.size() < 3 || unc[0] != '\\' || unc[1] != '\\') return std::nullopt;
    std::string url = "smb://";
    std::string_view rest = unc.substr(2);
    bool first = true;
    while (!rest.empty()) {
        const auto cut = rest.find('\\');
        const std::string_view part = rest.substr(0, cut);
        if (!part.empty()) {
            if (!first) url += '/';
            append_escaped(url, part);
            if (first) append_port(url, part);
            first = false;
        }
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return url;
}

// What the SMB client's error numbers mean here, in the program's own kinds
// and words where it knows what happened; the system's text otherwise.
Error smb_failure(int err) {
    switch (err) {
        case EPIPE:
        case ECONNRESET:
        case ECONNABORTED:
        case ENOTCONN:
            return Error(ErrorKind::ConnectionReset, msg("The server closed the connection"));
        case ETIMEDOUT:
            return Error(ErrorKind::TimedOut, msg("The server did not answer in time"));
        default:
            return platform::error_from_errno(err);
    }
}


Error not_an_smb_path_error() { return platform::error_from_errno(EINVAL); }

// Where the path of an SMB call is checked: its URL, or why there is none.
Result<std::string> checked_url(std::string_view unc) {
    if (!is_valid_utf8(unc)) return smb_name_not_text_error();
    auto url = url_of(unc);
    if (!url) return not_an_smb_path_error();
    return std::move(*url);
}

// The share part of a path, "\\server\share".
std::string_view share_of(std::string_view unc) {
    const auto server_end = unc.find('\\', 2);
    if (server_end == std::string_view::npos) return unc;
    const auto share_end = unc.find('\\', server_end + 1);
    return share_end == std::string_view::npos ? unc : unc.substr(0, share_end);
}

// The share refused the connection without saying why: a server answers so
// when it allows a share only so many connections at once.
Error share_refused_error() {
    return Error(
        ErrorKind::TooManyOpen,
        msg("The server refused another connection to the share (it may allow only a few at once)"));
}

Error name_refused_error() {
    return Error(ErrorKind::InvalidInput, msg("The server does not allow this name"));
}

// The failure of a call on `unc` with the client's error number. The client
// says "invalid argument" both for a name the share refuses and for a share
// that refused the connection: a look at the share tells the two apart.
Error path_failure(SMBCCTX* ctx, int err, std::string_view unc) {
    if (err != EINVAL) return smb_failure(err);
    const std::string_view share = share_of(unc);
    if (share.size() >= unc.size() - (unc.ends_with('\\') ? 1 : 0)) return share_refused_error();
    const auto share_url = url_of(share);
    struct stat st {};
    if (!share_url || smbc_getFunctionStat(ctx)(ctx, share_url->c_str(), &st) != 0) {
        const int share_err = errno;
        return share_err == EINVAL ? share_refused_error() : smb_failure(share_err);
    }
    return name_refused_error();
}

Error ClientCall::failure(int err) const {
    return err == EINVAL && watch_.connecting() ? share_refused_error() : smb_failure(err);
}

Error ClientCall::failure_on(SMBCCTX* ctx, int err, std::string_view unc) const {
    return err == EINVAL && watch_.connecting() ? share_refused_error() : path_failure(ctx, err, unc);
}

Error no_context_error() {
    if (auto missing = platform::smbclient_load_error()) return *std::move(missing);
    return platform::error_from_errno(ENOMEM);
}

EntryInfo info_of(const struct stat& st) {
    EntryInfo info;
    info.is_dir = S_ISDIR(st.st_mode);
    info.size = info.is_dir ? 0 : static_cast<std::uint64_t>(st.st_size);
    info.modified = file_time_from_unix(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec));
    info.accessed = file_time_from_unix(st.st_atim.tv_sec, static_cast<std::uint32_t>(st.st_atim.tv_nsec));
    return info;
}

}  // namespace

void smb_set_credentials(std::string_view server, std::string_view user, std::string_view password) {
    std::lock_guard lock(credentials_lock);
    Credentials& c = credential_table()[ascii_lower(server)];
    c.user = std::string(user);
    wipe_secret(c.password);
    c.password = std::string(password);
    ++login_generation;
}

void smb_forget_credentials(std::string_view server) {
    std::lock_guard lock(credentials_lock);
    credential_table().erase(ascii_lower(server));
    port_table().erase(ascii_lower(server));
    ++login_generation;
}

void smb_set_port(std::uint16_t port) { smb_port = port; }

void smb_set_server_port(std::string_view server, std::uint16_t port) {
    std::lock_guard lock(credentials_lock);
    if (port == 0 || port == 445) {
        port_table().erase(ascii_lower(server));
    } else {
        port_table()[ascii_lower(server)] = port;
    }
    ++login_generation;
}

void smb_drop_connections() { thread_context().drop(); }

void smb_try_login(std::string_view server, std::optional<std::pair<std::string, std::string>> user_password,
                   std::uint16_t port) {
    TriedLogin tried{ascii_lower(server), std::nullopt, port == 0 ? std::uint16_t{445} : port};
    if (user_password) {
        tried.credentials.emplace();
        tried.credentials->user = std::move(user_password->first);
        tried.credentials->password = std::move(user_password->second);
        wipe_secret(user_password->second);
    }
    tried_login = std::move(tried);
    smb_drop_connections();
}

void smb_keep_tried_login() {
    if (!tried_login) return;
    TriedLogin tried = std::move(*tried_login);
    tried_login.reset();
    if (tried.credentials) {
        smb_set_credentials(tried.server, tried.credentials->user, tried.credentials->password);
    } else {
        smb_forget_credentials(tried.server);
    }
    smb_set_server_port(tried.server, tried.port);
    smb_drop_connections();
}

void smb_drop_tried_login() {
    tried_login.reset();
    smb_drop_connections();
}

Result<std::vector<SmbShareInfo>> smb_list_server(std::string_view server) {
    auto lock = client_lock();
    ThreadContext& client = thread_context();
    SMBCCTX* ctx = client.get();
    if (!ctx) return no_context_error();
    std::string url = "smb://";
    append_escaped(url, server);
    append_port(url, server);
    const ClientCall call(client, port_of(server));
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.c_str());
    if (!dir) return call.failure(errno);
    std::vector<SmbShareInfo> shares;
    while (const smbc_dirent* e = smbc_getFunctionReaddir(ctx)(ctx, dir)) {
        shares.push_back({std::string(e->name), e->smbc_type == SMBC_FILE_SHARE});
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    return shares;
}

Result<std::vector<SmbItem>> smb_list_dir(std::string_view unc) {
    ThreadContext& client = thread_context();
    const ClientCall call(client, port_of(server_of(unc)));
    SMBCCTX* ctx = client.get();
    if (!ctx) return no_context_error();
    const auto url = checked_url(unc);
    if (!url) return url.error();
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url->c_str());
    if (!dir) return call.failure_on(ctx, errno, unc);
    std::vector<SmbItem> items;
    struct stat st {};
    while (const libsmb_file_info* e = smbc_getFunctionReaddirPlus2(ctx)(ctx, dir, &st)) {
        const std::string name = e->name ? e->name : "";
        if (name.empty() || name == "." || name == "..") continue;
        SmbItem item{name, info_of(st)};
        item.info.hidden = (e->attrs & 0x2) != 0;
        items.push_back(std::move(item));
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    client.call_succeeded();
    return items;
}

namespace {

Result<struct stat> stat_of(std::string_view unc) {
    ThreadContext& client = thread_context();
    const ClientCall call(client, port_of(server_of(unc)));
    SMBCCTX* ctx = client.get();
    if (!ctx) return no_context_error();
    const auto url = checked_url(unc);
    if (!url) return url.error();
    struct stat st {};
    if (smbc_getFunctionStat(ctx)(ctx, url->c_str(), &st) != 0) return call.failure_on(ctx, errno, unc);
    client.call_succeeded();
    return st;
}

}  // namespace

Result<EntryInfo> smb_stat(std::string_view unc) {
    auto st = stat_of(unc);
    if (!st) return std::move(st).take_error();
    return info_of(*st);
}

Result<SmbFileId> smb_file_id(std::string_view unc) {
    auto st = stat_of(unc);
    if (!st) return std::move(st).take_error();
    return SmbFileId{static_cast<std::uint64_t>(st->st_dev), static_cast<std::uint64_t>(st->st_ino)};
}

SmbFile::~SmbFile() { (void)close(); }

Result<std::size_t> SmbFile::read(char* buffer, std::size_t length) {
    const ClientCall call(thread_context(), port_);
    auto* ctx = static_cast<SMBCCTX*>(context_);
    if (!file_) return platform::error_from_errno(EBADF);
    const ssize_t n = smbc_getFunctionRead(ctx)(ctx, static_cast<SMBCFILE*>(file_), buffer, length);
    if (n < 0) return call.failure(errno);
    return static_cast<std::size_t>(n);
}

Status SmbFile::write(const char* data, std::size_t length) {
    const ClientCall call(thread_context(), port_);
    auto* ctx = static_cast<SMBCCTX*>(context_);
    if (!file_) return platform::error_from_errno(EBADF);
    while (length > 0) {
        const ssize_t n = smbc_getFunctionWrite(ctx)(ctx, static_cast<SMBCFILE*>(file_), data, length);
        if (n < 0) return call.failure(errno);
        if (n == 0) return platform::error_from_errno(EIO);
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return {};
}

Status SmbFile::write_at(std::uint64_t offset, const char* data, std::size_t length) {
    {
        const ClientCall call(thread_context(), port_);
        auto* ctx = static_cast<SMBCCTX*>(context_);
        if (!file_) return platform::error_from_errno(EBADF);
        // Only sets the position the next write starts from; no request is sent.
        if (smbc_getFunctionLseek(ctx)(ctx, static_cast<SMBCFILE*>(file_), static_cast<off_t>(offset), SEEK_SET) < 0) {
            return call.failure(errno);
        }
    }
    return write(data, length);
}

Status SmbFile::close() {
    if (!file_) return {};
    const ClientCall call(thread_context(), port_);
    auto* ctx = static_cast<SMBCCTX*>(context_);
    const int closed = smbc_getFunctionClose(ctx)(ctx, static_cast<SMBCFILE*>(file_));
    file_ = nullptr;
    if (closed != 0) return call.failure(errno);
    return {};
}

Result<SmbFilePtr> smb_open_file(std::string_view unc, bool create_new) {
    return SmbFile::open_with(unc, create_new ? O_WRONLY | O_CREAT | O_EXCL : O_RDONLY);
}

Result<SmbFilePtr> smb_open_for_writing(std::string_view unc) { return SmbFile::open_with(unc, O_WRONLY); }

Result<SmbFilePtr> SmbFile::open_with(std::string_view unc, int flags) {
    ThreadContext& client = thread_context();
    const std::uint16_t port = port_of(server_of(unc));
    const ClientCall call(client, port);
    SMBCCTX* ctx = client.get();
    if (!ctx) return no_context_error();
    const auto url = checked_url(unc);
    if (!url) return url.error();
    SMBCFILE* file = smbc_getFunctionOpen(ctx)(ctx, url->c_str(), flags, 0666);
    if (!file) return call.failure_on(ctx, errno, unc);
    client.call_succeeded();
    return SmbFilePtr(new SmbFile(ctx, file, port));
}

namespace {

// Runs one path operation of the thread's client; errno tells why it failed.
// `name_to_blame`: the path whose name an "invalid argument" refers to, when
// it is not `unc` (the new name of a rename).
template <class Call>
Status path_call(std::string_view unc, Call call, std::string_view name_to_blame = {}) {
    ThreadContext& client = thread_context();
    const ClientCall watched(client, port_of(server_of(unc)));
    SMBCCTX* ctx = client.get();
    if (!ctx) return no_context_error();
    const auto url = checked_url(unc);
    if (!url) return url.error();
    if (call(ctx, url->c_str()) != 0) return watched.failure_on(ctx, errno, name_to_blame.empty() ? unc : name_to_blame);
    client.call_succeeded();
    return {};
}

}  // namespace

Result<std::uint32_t> smb_mode(std::string_view unc) {
    auto st = stat_of(unc);
    if (!st) return std::move(st).take_error();
    return static_cast<std::uint32_t>(st->st_mode & 07777);
}

Status smb_rename(std::string_view from, std::string_view to) {
    const auto target = checked_url(to);
    if (!target) return target.error();
    return path_call(
        from, [&](SMBCCTX* ctx, const char* url) { return smbc_getFunctionRename(ctx)(ctx, url, ctx, target->c_str()); },
        to);
}

Status smb_unlink(std::string_view unc) {
    return path_call(unc, [](SMBCCTX* ctx, const char* url) { return smbc_getFunctionUnlink(ctx)(ctx, url); });
}

Status smb_mkdir(std::string_view unc) {
    return path_call(unc, [](SMBCCTX* ctx, const char* url) { return smbc_getFunctionMkdir(ctx)(ctx, url, 0777); });
}

Status smb_rmdir(std::string_view unc) {
    return path_call(unc, [](SMBCCTX* ctx, const char* url) { return smbc_getFunctionRmdir(ctx)(ctx, url); });
}

Result<SmbSpace> smb_space(std::string_view unc) {
    struct statvfs st {};
    Status asked = path_call(unc, [&](SMBCCTX* ctx, const char* url) {
        std::string path(url);
        return smbc_getFunctionStatVFS(ctx)(ctx, path.data(), &st);
    });
    if (!asked) return std::move(asked).take_error();
    // The SMB client counts in allocation units: f_bsize holds the bytes of a
    // sector and f_frsize the sectors of a unit (not the unit's bytes).
    const std::uint64_t unit = static_cast<std::uint64_t>(st.f_bsize) * std::max<std::uint64_t>(st.f_frsize, 1);
    return SmbSpace{static_cast<std::uint64_t>(st.f_blocks) * unit, static_cast<std::uint64_t>(st.f_bavail) * unit};
}

bool smb_is_auth_error(const Error& error) { return error.kind == ErrorKind::PermissionDenied; }

// A path that cannot name anything on a server: SMB carries names as
// UTF-16, which bytes that are not UTF-8 cannot become.
Error smb_name_not_text_error() {
    return Error(ErrorKind::InvalidInput, msg("SMB cannot carry this name: it is not valid text"));
}

}  // namespace varnwick
