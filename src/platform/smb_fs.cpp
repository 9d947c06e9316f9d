#include "platform/smb_fs.hpp"

#include <libsmbclient.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "domain/unicode_text.hpp"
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

void copy_out(const std::string& text, char* out, int size) {
    if (size <= 0) return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

void auth_callback(SMBCCTX*, const char* server, const char*, char* workgroup, int workgroup_len, char* user,
                   int user_len, char* password, int password_len) {
    std::lock_guard lock(credentials_lock);
    const auto& table = credential_table();
    const auto it = table.find(ascii_lower(server ? server : ""));
    if (it == table.end()) {
        copy_out("", user, user_len);
        copy_out("", password, password_len);
        return;
    }
    std::string name = it->second.user;
    // DOMAIN\user names their domain.
    if (const auto slash = name.find('\\'); slash != std::string::npos) {
        copy_out(name.substr(0, slash), workgroup, workgroup_len);
        name = name.substr(slash + 1);
    }
    copy_out(name, user, user_len);
    copy_out(it->second.password, password, password_len);
}

// One client context per thread, made on first use and freed with the thread.
class ThreadContext {
public:
    ThreadContext() {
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
        if (ctx_) smbc_free_context(ctx_, 1);
    }
    SMBCCTX* get() {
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

void append_port(std::string& url) {
    if (const std::uint16_t port = smb_port.load(); port != 445) url += ":" + std::to_string(port);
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
            if (first) append_port(url);
            first = false;
        }
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    }
    return url;
}

Error no_context_error() { return platform::error_from_errno(ENOMEM); }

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
}

void smb_forget_credentials(std::string_view server) {
    std::lock_guard lock(credentials_lock);
    credential_table().erase(ascii_lower(server));
}

void smb_set_port(std::uint16_t port) { smb_port = port; }

void smb_drop_connections() {
    if (SMBCCTX* ctx = context()) smbc_getFunctionPurgeCachedServers(ctx)(ctx);
}

Result<std::vector<SmbShareInfo>> smb_list_server(std::string_view server) {
    SMBCCTX* ctx = context();
    if (!ctx) return no_context_error();
    std::string url = "smb://";
    append_escaped(url, server);
    append_port(url);
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.c_str());
    if (!dir) return platform::error_from_errno(errno);
    std::vector<SmbShareInfo> shares;
    while (const smbc_dirent* e = smbc_getFunctionReaddir(ctx)(ctx, dir)) {
        shares.push_back({std::string(e->name), e->smbc_type == SMBC_FILE_SHARE});
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    return shares;
}

Result<std::vector<SmbItem>> smb_list_dir(std::string_view unc) {
    SMBCCTX* ctx = context();
    if (!ctx) return no_context_error();
    const auto url = url_of(unc);
    if (!url) return platform::error_from_errno(EINVAL);
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url->c_str());
    if (!dir) return platform::error_from_errno(errno);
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
    return items;
}

Result<EntryInfo> smb_stat(std::string_view unc) {
    SMBCCTX* ctx = context();
    if (!ctx) return no_context_error();
    const auto url = url_of(unc);
    if (!url) return platform::error_from_errno(EINVAL);
    struct stat st {};
    if (smbc_getFunctionStat(ctx)(ctx, url->c_str(), &st) != 0) return platform::error_from_errno(errno);
    return info_of(st);
}

bool smb_is_auth_error(const Error& error) { return error.kind == ErrorKind::PermissionDenied; }

}  // namespace varnwick
