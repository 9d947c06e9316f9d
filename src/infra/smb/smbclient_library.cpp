// The SMB client library pulls in about a hundred more libraries; linked
// in, they would all load, and relocate, at every start of the program, SMB
// or not. So the program is not linked against it: the functions of its
// context interface that the program calls are defined here, and each
// forwards to the library, which is opened on the first call.
#include "infra/smb/smbclient_library.hpp"

#include <dlfcn.h>
#include <libsmbclient.h>

#include <cerrno>
#include <string>

#include "domain/message.hpp"
#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

namespace varnwick::platform {
namespace {

struct Library {
    void* handle = nullptr;
    std::string failure;  // why it could not be opened
};

const Library& library() {
    static const Library opened = [] {
        Library lib;
        lib.handle = ::dlopen(VARNWICK_SONAME_SMBCLIENT, RTLD_NOW | RTLD_LOCAL);
        if (lib.handle == nullptr) {
            const char* why = ::dlerror();
            lib.failure = why != nullptr ? why : "";
        }
        return lib;
    }();
    return opened;
}

}  // namespace

void* smbclient_symbol(const char* name) {
    const Library& lib = library();
    return lib.handle != nullptr ? ::dlsym(lib.handle, name) : nullptr;
}

std::optional<Error> smbclient_load_error() {
    const Library& lib = library();
    if (lib.handle != nullptr) return std::nullopt;
    return Error(ErrorKind::Unsupported,
                 msg("SMB needs the library libsmbclient, which could not be loaded: {}", lib.failure));
}

}  // namespace varnwick::platform

// Looks the function up once and calls it; a function the library lacks (an
// older version) answers as if unset.
#define VARNWICK_SMBC_FORWARD(name, ...)                                                                     \
    VARNWICK_FORWARDED(VARNWICK_SONAME_SMBCLIENT, name);                                                      \
    using Fn = decltype(&::name);                                                                             \
    static const Fn library_fn = reinterpret_cast<Fn>(varnwick::platform::smbclient_symbol(#name));          \
    if (library_fn == nullptr) return varnwick::platform::unanswered(library_fn);                             \
    return library_fn(__VA_ARGS__)

extern "C" {

// Every client starts here; without the library there is no context, and
// the callers report smbclient_load_error().
SMBCCTX* smbc_new_context(void) {
    VARNWICK_FORWARDED(VARNWICK_SONAME_SMBCLIENT, smbc_new_context);
    using Fn = decltype(&::smbc_new_context);
    static const Fn fn = reinterpret_cast<Fn>(varnwick::platform::smbclient_symbol("smbc_new_context"));
    if (fn == nullptr) {
        errno = ELIBACC;
        return nullptr;
    }
    return fn();
}

// clang-format off
uint16_t smbc_getPort(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getPort, c); }
void smbc_setPort(SMBCCTX* c, uint16_t port) { VARNWICK_SMBC_FORWARD(smbc_setPort, c, port); }
void smbc_setOptionUseKerberos(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionUseKerberos, c, b); }
void smbc_setOptionFallbackAfterKerberos(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionFallbackAfterKerberos, c, b); }
void smbc_setOptionNoAutoAnonymousLogin(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionNoAutoAnonymousLogin, c, b); }
void smbc_setFunctionAuthDataWithContext(SMBCCTX* c, smbc_get_auth_data_with_context_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionAuthDataWithContext, c, fn); }
smbc_purge_cached_fn smbc_getFunctionPurgeCachedServers(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionPurgeCachedServers, c); }
smbc_open_fn smbc_getFunctionOpen(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionOpen, c); }
smbc_read_fn smbc_getFunctionRead(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRead, c); }
smbc_write_fn smbc_getFunctionWrite(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionWrite, c); }
smbc_lseek_fn smbc_getFunctionLseek(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionLseek, c); }
smbc_unlink_fn smbc_getFunctionUnlink(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionUnlink, c); }
smbc_rename_fn smbc_getFunctionRename(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRename, c); }
smbc_stat_fn smbc_getFunctionStat(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionStat, c); }
smbc_statvfs_fn smbc_getFunctionStatVFS(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionStatVFS, c); }
smbc_close_fn smbc_getFunctionClose(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionClose, c); }
smbc_opendir_fn smbc_getFunctionOpendir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionOpendir, c); }
smbc_closedir_fn smbc_getFunctionClosedir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionClosedir, c); }
smbc_readdir_fn smbc_getFunctionReaddir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionReaddir, c); }
smbc_readdirplus2_fn smbc_getFunctionReaddirPlus2(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionReaddirPlus2, c); }
smbc_mkdir_fn smbc_getFunctionMkdir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionMkdir, c); }
smbc_rmdir_fn smbc_getFunctionRmdir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRmdir, c); }
int smbc_free_context(SMBCCTX* context, int shutdown_ctx) { VARNWICK_SMBC_FORWARD(smbc_free_context, context, shutdown_ctx); }
SMBCCTX* smbc_init_context(SMBCCTX* context) { VARNWICK_SMBC_FORWARD(smbc_init_context, context); }
// clang-format on

}  // extern "C"
