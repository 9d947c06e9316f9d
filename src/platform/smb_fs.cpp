#include "platform/smb_fs.hpp"

#include <fcntl.h>
#include <libsmbclient.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "domain/unicode_text.hpp"
#include "platform/posix_error.hpp"
#include "platform/secret_store.hpp"
#include "platform/smbclient_library.hpp"

namespace varnwick {
namespace {

// Since a destructor is declared, the struct has no implicit move: moving one copies it, and each
// copy wipes its own password when it goes.
struct Credentials {
    std::string user;
    std::string password;
    ~Credentials() { wipe_secret(password); }
};

// Guards both tables below. It is not recursive, so code holding it must not call port_of or
// smb_set_credentials, which take it too.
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

// Absent credentials mean that a guest login is on trial. That differs from having no trial at
// all, where the stored tables decide.
struct TriedLogin {
    std::string server;  // lower case
    std::optional<Credentials> credentials;
    std::uint16_t port = 445;
};
// Per thread, so it needs no lock, and other threads keep using the stored login during a trial.
thread_local std::optional<TriedLogin> tried_login;

// The pointer aims into tried_login and is valid until this thread replaces or resets the trial.
const TriedLogin* tried_for(std::string_view server) {
    if (!tried_login || tried_login->server != ascii_lower(server)) return nullptr;
    return &*tried_login;
}

// The trial's port comes first, then the server's own entry, then the general port. With smb_port
// at 445 and an entry of 1445 for nas, asking for NAS gives 1445.
std::uint16_t port_of(std::string_view server) {
    if (const TriedLogin* tried = tried_for(server)) return tried->port;
    std::lock_guard lock(credentials_lock);
    const auto& table = port_table();
    const auto it = table.find(ascii_lower(server));
    return it == table.end() ? smb_port.load() : it->second;
}

void copy_out(const std::string& text, char* out, int size) {
    if (size <= 0) return;
    // One byte is kept for the terminator, so longer text is cut: with size 4, "share" becomes
    // "sha".
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The library calls this while a client call is connecting, on the thread that made the call, so
// that thread's trial is visible here.
void auth_callback(SMBCCTX*, const char* server, const char*, char* workgroup, int workgroup_len, char* user,
                   int user_len, char* password, int password_len) {
    std::lock_guard lock(credentials_lock);
    const Credentials* found = nullptr;
    if (const TriedLogin* tried = tried_for(server ? server : "")) {
        // A guest trial leaves found null and skips the table; otherwise a stored login would be
        // used in its place.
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
        // OFFICE\guest gives workgroup OFFICE and user guest. Only the first backslash splits;
        // without one the workgroup buffer stays as the library passed it.
        copy_out(name.substr(0, slash), workgroup, workgroup_len);
        name = name.substr(slash + 1);
    }
    copy_out(name, user, user_len);
    copy_out(found->password, password, password_len);
}

// The SMB client keeps process-wide state (configuration, name caches,
// memory pools) without locks of its own, whatever context a call uses: one
// call into it at a time.
std::recursive_mutex& client_mutex() {
    // Recursive because the operations take the lock and then call context(), whose first use on a
    // thread runs the ThreadContext constructor, which takes it again.
    static std::recursive_mutex lock;
    return lock;
}
std::unique_lock<std::recursive_mutex> client_lock() { return std::unique_lock(client_mutex()); }

// One client context per thread, made on first use and freed with the thread.
class ThreadContext {
public:
    ThreadContext() {
        auto lock = client_lock();
        ctx_ = smbc_new_context();
        if (!ctx_) return;
        smbc_setFunctionAuthDataWithContext(ctx_, auth_callback);
        smbc_setOptionNoAutoAnonymousLogin(ctx_, 1);
        smbc_setOptionUseKerberos(ctx_, 0);
        smbc_setOptionFallbackAfterKerberos(ctx_, 1);
        smbc_setPort(ctx_, smb_port.load());
        // A context that fails to initialise is freed at once, and ctx_ stays null for the rest of
        // the thread's life; nothing retries.
        if (!smbc_init_context(ctx_)) {
            smbc_free_context(ctx_, 1);
            ctx_ = nullptr;
        }
    }
    ~ThreadContext() {
        auto lock = client_lock();
        if (ctx_) smbc_free_context(ctx_, 1);
    }
    SMBCCTX* get() {
        // smb_set_port may have run on any thread since the last use; the new port is taken up
        // here.
        if (ctx_ && smbc_getPort(ctx_) != smb_port.load()) smbc_setPort(ctx_, smb_port.load());
        return ctx_;
    }

private:
    SMBCCTX* ctx_ = nullptr;
};

SMBCCTX* context() {
    thread_local ThreadContext ctx;
    return ctx.get();
}

// Works on one component at a time, so a slash or percent sign inside a name is not read as URL
// syntax: a space (0x20) becomes %20 and % becomes %25. Bytes from 0x80 up pass unchanged, which
// keeps UTF-8 names whole.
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

// Must follow the escaped server name, since append_escaped would turn the colon into %3A. Port
// 1445 adds :1445, port 445 adds nothing.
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

// Tells the causes of a null context apart: either the library did not open, or creating or
// initialising the context failed, which is reported as ENOMEM.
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
    // Wiped before the assignment, which might free the old buffer or overwrite only part of it
    // with a shorter password.
    wipe_secret(c.password);
    c.password = std::string(password);
}

// This drops the server's port as well, so smb_keep_tried_login has to set the port after calling
// it.
void smb_forget_credentials(std::string_view server) {
    std::lock_guard lock(credentials_lock);
    credential_table().erase(ascii_lower(server));
    port_table().erase(ascii_lower(server));
}

void smb_set_port(std::uint16_t port) { smb_port = port; }

void smb_set_server_port(std::string_view server, std::uint16_t port) {
    std::lock_guard lock(credentials_lock);
    // Both values remove the entry instead of storing it, so the server then follows smb_port.
    if (port == 0 || port == 445) {
        port_table().erase(ascii_lower(server));
    } else {
        port_table()[ascii_lower(server)] = port;
    }
}

void smb_drop_connections() {
    auto lock = client_lock();
    if (SMBCCTX* ctx = context()) smbc_getFunctionPurgeCachedServers(ctx)(ctx);
}

// For this thread the given login and port now replace the stored ones for the server. No
// user_password means a guest login, and port 0 means 445.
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
    // A connection still open under the earlier login would keep answering, and the new one would
    // not be tested.
    smb_drop_connections();
}

void smb_keep_tried_login() {
    if (!tried_login) return;
    TriedLogin tried = std::move(*tried_login);
    // The trial ends before the connections are dropped, so the next login works from the stored
    // tables.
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
    SMBCCTX* ctx = context();
    if (!ctx) return no_context_error();
    std::string url = "smb://";
    append_escaped(url, server);
    append_port(url, server);
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.c_str());
    if (!dir) return platform::error_from_errno(errno);
    std::vector<SmbShareInfo> shares;
    while (const smbc_dirent* e = smbc_getFunctionReaddir(ctx)(ctx, dir)) {
        // The name is copied because the entry lives in the client's own buffer, which the next
        // read may reuse.
        shares.push_back({std::string(e->name), e->smbc_type == SMBC_FILE_SHARE});
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    return shares;
}

Result<std::vector<SmbItem>> smb_list_dir(std::string_view unc) {
    auto lock = client_lock();
    SMBCCTX* ctx = context();
    if (!ctx) return no_context_error();
    const auto url = url_of(unc);
    if (!url) return platform::error_from_errno(EINVAL);
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url->c_str());
    if (!dir) return platform::error_from_errno(errno);
    std::vector<SmbItem> items;
    struct stat st {};
    // Each read also fills st, so the listing needs no separate stat call per item.
    while (const libsmb_file_info* e = smbc_getFunctionReaddirPlus2(ctx)(ctx, dir, &st)) {
        const std::string name = e->name ? e->name : "";
        if (name.empty() || name == "." || name == "..") continue;
        SmbItem item{name, info_of(st)};
        // Hidden comes from the attribute bits of the entry, not from a leading dot in its name.
        item.info.hidden = (e->attrs & 0x2) != 0;
        items.push_back(std::move(item));
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    return items;
}

namespace {

Result<struct stat> stat_of(std::string_view unc) {
    auto lock = client_lock();
    SMBCCTX* ctx = context();
    if (!ctx) return no_context_error();
    const auto url = url_of(unc);
    if (!url) return platform::error_from_errno(EINVAL);
    struct stat st {};
    if (smbc_getFunctionStat(ctx)(ctx, url->c_str(), &st) != 0) return platform::error_from_errno(errno);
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

// A destructor cannot report failure; a caller who needs the result of closing has to call close()
// itself.
SmbFile::~SmbFile() { (void)close(); }

Result<std::size_t> SmbFile::read(char* buffer, std::size_t length) {
    auto lock = client_lock();
    auto* ctx = static_cast<SMBCCTX*>(context_);
    if (!file_) return platform::error_from_errno(EBADF);
    // This is a single request: fewer bytes than asked for may come back, and 0 marks the end of
    // the file.
    const ssize_t n = smbc_getFunctionRead(ctx)(ctx, static_cast<SMBCFILE*>(file_), buffer, length);
    if (n < 0) return platform::error_from_errno(errno);
    return static_cast<std::size_t>(n);
}

Status SmbFile::write(const char* data, std::size_t length) {
    auto lock = client_lock();
    auto* ctx = static_cast<SMBCCTX*>(context_);
    if (!file_) return platform::error_from_errno(EBADF);
    while (length > 0) {
        // Part of the data may be accepted: if 60000 of 100000 bytes are taken, the next pass
        // offers the remaining 40000.
        const ssize_t n = smbc_getFunctionWrite(ctx)(ctx, static_cast<SMBCFILE*>(file_), data, length);
        if (n < 0) return platform::error_from_errno(errno);
        // A write without progress counts as an error, or the loop would never end.
        if (n == 0) return platform::error_from_errno(EIO);
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return {};
}

Status SmbFile::close() {
    auto lock = client_lock();
    if (!file_) return {};
    auto* ctx = static_cast<SMBCCTX*>(context_);
    const int closed = smbc_getFunctionClose(ctx)(ctx, static_cast<SMBCFILE*>(file_));
    // Cleared even when closing failed, so that a second close() or the destructor does not pass
    // the old handle to the library again.
    file_ = nullptr;
    if (closed != 0) return platform::error_from_errno(errno);
    return {};
}

Result<SmbFilePtr> smb_open_file(std::string_view unc, bool create_new) {
    auto lock = client_lock();
    SMBCCTX* ctx = context();
    if (!ctx) return no_context_error();
    const auto url = url_of(unc);
    if (!url) return platform::error_from_errno(EINVAL);
    // O_EXCL makes creation fail when the file already exists, so nothing is overwritten.
    const int flags = create_new ? O_WRONLY | O_CREAT | O_EXCL : O_RDONLY;
    SMBCFILE* file = smbc_getFunctionOpen(ctx)(ctx, url->c_str(), flags, 0666);
    if (!file) return platform::error_from_errno(errno);
    // The file keeps the context it was opened on, and later calls go through it whichever thread
    // makes them. It must be closed before the opening thread ends, because that frees the
    // context.
    return SmbFilePtr(new SmbFile(ctx, file));
}

namespace {

// Runs one path operation of the thread's client; errno tells why it failed.
template <class Call>
Status path_call(std::string_view unc, Call call) {
    auto lock = client_lock();
    SMBCCTX* ctx = context();
    if (!ctx) return no_context_error();
    const auto url = url_of(unc);
    if (!url) return platform::error_from_errno(EINVAL);
    if (call(ctx, url->c_str()) != 0) return platform::error_from_errno(errno);
    return {};
}

}  // namespace

Status smb_rename(std::string_view from, std::string_view to) {
    const auto target = url_of(to);
    if (!target) return platform::error_from_errno(EINVAL);
    return path_call(from, [&](SMBCCTX* ctx, const char* url) {
        return smbc_getFunctionRename(ctx)(ctx, url, ctx, target->c_str());
    });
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
        // The library takes the path as a non-const pointer, so it gets a copy.
        std::string path(url);
        return smbc_getFunctionStatVFS(ctx)(ctx, path.data(), &st);
    });
    if (!asked) return std::move(asked).take_error();
    // The SMB client counts in allocation units: f_bsize holds the bytes of a
    // sector and f_frsize the sectors of a unit (not the unit's bytes).
    const std::uint64_t unit = static_cast<std::uint64_t>(st.f_bsize) * std::max<std::uint64_t>(st.f_frsize, 1);
    // With 512-byte sectors and 8 sectors to a unit, a unit is 4096 bytes, and an f_bavail of 1000
    // gives 4096000 bytes. An f_frsize of 0 counts as 1, or both sizes would come out as 0.
    return SmbSpace{static_cast<std::uint64_t>(st.f_blocks) * unit, static_cast<std::uint64_t>(st.f_bavail) * unit};
}

bool smb_is_auth_error(const Error& error) { return error.kind == ErrorKind::PermissionDenied; }

}  // namespace varnwick
