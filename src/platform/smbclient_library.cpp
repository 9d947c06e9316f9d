// The SMB client library pulls in about a hundred more libraries; linked
// in, they would all load, and relocate, at every start of the program, SMB
// or not. So the program is not linked against it: the functions of its
// context interface that the program may call are defined here, and each
// forwards to the library, which is opened on the first call.
#include "platform/smbclient_library.hpp"

#include <dlfcn.h>
#include <libsmbclient.h>

#include <cerrno>
#include <string>

#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "library_sonames.hpp"
#include "platform/library_on_demand.hpp"

namespace varnwick::platform {
namespace {

// The outcome of the one attempt to open the library: a handle, or a null handle with the reason.
// The handle is never closed, which keeps the function pointers cached by the forwarders valid.
struct Library {
    void* handle = nullptr;
    std::string failure;  // why it could not be opened
};

const Library& library() {
    // A local static is initialised once even when several threads arrive together; the others
    // wait. A failed attempt is remembered too, so a library installed later is found only after a
    // restart.
    static const Library opened = [] {
        Library lib;
        // RTLD_NOW resolves the library's symbols at once, so one with something missing fails
        // here, where the reason can be reported, and not in the middle of a later call.
        // RTLD_LOCAL keeps its symbols, and those of the libraries it brings in, from being used
        // to resolve libraries loaded afterwards.
        lib.handle = ::dlopen(VARNWICK_SONAME_SMBCLIENT, RTLD_NOW | RTLD_LOCAL);
        if (lib.handle == nullptr) {
            // dlerror() may return null, and building a std::string from null is undefined, hence
            // the fallback to empty text. The message is copied because later dl calls can reuse
            // its buffer.
            const char* why = ::dlerror();
            lib.failure = why != nullptr ? why : "";
        }
        return lib;
    }();
    return opened;
}

}  // namespace

// Null means either that the library did not open or that it lacks the name;
// smbclient_load_error() tells the two apart.
void* smbclient_symbol(const char* name) {
    const Library& lib = library();
    // The lookup goes through the handle, so it searches the library and its dependencies but not
    // the program. That matters because the program defines the same names below: a forwarder that
    // found its own smbc_getDebug, say, would call itself without end.
    return lib.handle != nullptr ? ::dlsym(lib.handle, name) : nullptr;
}

// Asking for the error opens the library if nothing has done so yet, so an empty result means that
// it is open now. It does not promise that each function was found in it.
std::optional<Error> smbclient_load_error() {
    const Library& lib = library();
    if (lib.handle != nullptr) return std::nullopt;
    // The kind is Unsupported and not PermissionDenied, so smb_is_auth_error() is false and a
    // missing library does not pass for a wrong password.
    return Error(ErrorKind::Unsupported,
                 trf("SMB needs the library libsmbclient, which could not be loaded: {}",
                     "Для SMB нужна библиотека libsmbclient, её не удалось загрузить: {}", lib.failure));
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
    // Written out in place of the macro because this function has to set errno as well. The test
    // covers both a library that did not open and one that lacks this function.
    if (fn == nullptr) {
        errno = ELIBACC;
        return nullptr;
    }
    return fn();
}

// clang-format off
int smbc_getDebug(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getDebug, c); }
// The macro ends by returning the result of a call, which C++ allows in a void function when the
// call is void itself. That lets getters and setters share one macro.
void smbc_setDebug(SMBCCTX* c, int debug) { VARNWICK_SMBC_FORWARD(smbc_setDebug, c, debug); }
// The macro names its pointer library_fn because setters like this one have a parameter called fn,
// and a local of the same name would not compile. What private_ptr points to has to live as long
// as the callback may use it.
void smbc_setLogCallback(SMBCCTX* c, void* private_ptr, smbc_debug_callback_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setLogCallback, c, private_ptr, fn); }
// The signature has to match the declaration in libsmbclient.h. Functions with C linkage cannot be
// overloaded, so a different parameter list is a compile error and not a second function.
int smbc_setConfiguration(SMBCCTX* c, const char* file) { VARNWICK_SMBC_FORWARD(smbc_setConfiguration, c, file); }
// The text is not copied on the way; it stays the library's, and callers must not free it.
const char* smbc_getNetbiosName(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getNetbiosName, c); }
void smbc_setNetbiosName(SMBCCTX* c, const char* netbios_name) { VARNWICK_SMBC_FORWARD(smbc_setNetbiosName, c, netbios_name); }
const char* smbc_getWorkgroup(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getWorkgroup, c); }
void smbc_setWorkgroup(SMBCCTX* c, const char* workgroup) { VARNWICK_SMBC_FORWARD(smbc_setWorkgroup, c, workgroup); }
const char* smbc_getUser(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getUser, c); }
// The contexts of smb_fs.cpp get no user this way, since the name can differ from server to server
// and auth_callback supplies it at login.
void smbc_setUser(SMBCCTX* c, const char* user) { VARNWICK_SMBC_FORWARD(smbc_setUser, c, user); }
int smbc_getTimeout(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getTimeout, c); }
// The library counts in milliseconds and the value passes through unchanged, so 20000 is twenty
// seconds.
void smbc_setTimeout(SMBCCTX* c, int timeout) { VARNWICK_SMBC_FORWARD(smbc_setTimeout, c, timeout); }
// ThreadContext::get() calls this at each use of a context to see whether smb_port has changed.
// Once the symbol is found, a forwarder costs only the check of an initialised static, a null test
// and an indirect call.
uint16_t smbc_getPort(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getPort, c); }
// Sets the general port of a context. A port that belongs to one server goes into the URL instead,
// through append_port() in smb_fs.cpp.
void smbc_setPort(SMBCCTX* c, uint16_t port) { VARNWICK_SMBC_FORWARD(smbc_setPort, c, port); }
smbc_bool smbc_getOptionDebugToStderr(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionDebugToStderr, c); }
void smbc_setOptionDebugToStderr(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionDebugToStderr, c, b); }
smbc_bool smbc_getOptionFullTimeNames(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionFullTimeNames, c); }
void smbc_setOptionFullTimeNames(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionFullTimeNames, c, b); }
smbc_share_mode smbc_getOptionOpenShareMode(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionOpenShareMode, c); }
void smbc_setOptionOpenShareMode(SMBCCTX* c, smbc_share_mode share_mode) { VARNWICK_SMBC_FORWARD(smbc_setOptionOpenShareMode, c, share_mode); }
void* smbc_getOptionUserData(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionUserData, c); }
// The library only stores this pointer; the caller keeps ownership of the data and has to cast the
// getter's void pointer back to the type it stored.
void smbc_setOptionUserData(SMBCCTX* c, void* user_data) { VARNWICK_SMBC_FORWARD(smbc_setOptionUserData, c, user_data); }
smbc_smb_encrypt_level smbc_getOptionSmbEncryptionLevel(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionSmbEncryptionLevel, c); }
void smbc_setOptionSmbEncryptionLevel(SMBCCTX* c, smbc_smb_encrypt_level level) { VARNWICK_SMBC_FORWARD(smbc_setOptionSmbEncryptionLevel, c, level); }
smbc_bool smbc_getOptionCaseSensitive(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionCaseSensitive, c); }
void smbc_setOptionCaseSensitive(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionCaseSensitive, c, b); }
int smbc_getOptionBrowseMaxLmbCount(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionBrowseMaxLmbCount, c); }
void smbc_setOptionBrowseMaxLmbCount(SMBCCTX* c, int count) { VARNWICK_SMBC_FORWARD(smbc_setOptionBrowseMaxLmbCount, c, count); }
smbc_bool smbc_getOptionUrlEncodeReaddirEntries(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionUrlEncodeReaddirEntries, c); }
// smb_list_server() copies names as readdir gives them and so relies on this being off. Encoded, a
// share called "my docs" would arrive as my%20docs and, once put into a path, be escaped again to
// my%2520docs.
void smbc_setOptionUrlEncodeReaddirEntries(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionUrlEncodeReaddirEntries, c, b); }
smbc_bool smbc_getOptionOneSharePerServer(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionOneSharePerServer, c); }
void smbc_setOptionOneSharePerServer(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionOneSharePerServer, c, b); }
smbc_bool smbc_getOptionUseKerberos(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionUseKerberos, c); }
// smb_fs.cpp passes 0, so its logins rest on the name and password from auth_callback and not on a
// Kerberos ticket.
void smbc_setOptionUseKerberos(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionUseKerberos, c, b); }
smbc_bool smbc_getOptionFallbackAfterKerberos(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionFallbackAfterKerberos, c); }
void smbc_setOptionFallbackAfterKerberos(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionFallbackAfterKerberos, c, b); }
smbc_bool smbc_getOptionNoAutoAnonymousLogin(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionNoAutoAnonymousLogin, c); }
// smb_fs.cpp passes 1, so a refused login comes back as an error and is not quietly replaced by an
// anonymous one. smb_is_auth_error() can only recognise a wrong password because of this.
void smbc_setOptionNoAutoAnonymousLogin(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionNoAutoAnonymousLogin, c, b); }
smbc_bool smbc_getOptionUseCCache(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionUseCCache, c); }
// The macro's first argument also becomes the symbol name, so it must repeat the name of the
// function around it. The setters of yes-or-no options share one type: with
// smbc_setOptionUseKerberos left in this line after copying, the types would still fit, but the
// other option would change.
void smbc_setOptionUseCCache(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionUseCCache, c, b); }
smbc_bool smbc_getOptionUseNTHash(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getOptionUseNTHash, c); }
void smbc_setOptionUseNTHash(SMBCCTX* c, smbc_bool b) { VARNWICK_SMBC_FORWARD(smbc_setOptionUseNTHash, c, b); }
// Unlike the option setters above, this one has a result. It tells whether the protocol names were
// accepted, so a caller has to look at it before relying on the range.
smbc_bool smbc_setOptionProtocols(SMBCCTX* c, const char* min_proto, const char* max_proto) { VARNWICK_SMBC_FORWARD(smbc_setOptionProtocols, c, min_proto, max_proto); }
// A getter of this kind returns a function pointer, so an operation takes two steps: fetch the
// pointer, then call it with the context. Only the first step passes through the forwarders; the
// second goes directly to the function that the context holds.
smbc_get_auth_data_fn smbc_getFunctionAuthData(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionAuthData, c); }
void smbc_setFunctionAuthData(SMBCCTX* c, smbc_get_auth_data_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionAuthData, c, fn); }
smbc_get_auth_data_with_context_fn smbc_getFunctionAuthDataWithContext(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionAuthDataWithContext, c); }
// The callback must be in place before the context connects anywhere, since this is how the
// library asks for a name and password. Its type begins with the context, so auth_callback has
// that parameter although it does not use it.
void smbc_setFunctionAuthDataWithContext(SMBCCTX* c, smbc_get_auth_data_with_context_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionAuthDataWithContext, c, fn); }
smbc_check_server_fn smbc_getFunctionCheckServer(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionCheckServer, c); }
void smbc_setFunctionCheckServer(SMBCCTX* c, smbc_check_server_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionCheckServer, c, fn); }
smbc_remove_unused_server_fn smbc_getFunctionRemoveUnusedServer(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRemoveUnusedServer, c); }
void smbc_setFunctionRemoveUnusedServer(SMBCCTX* c, smbc_remove_unused_server_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionRemoveUnusedServer, c, fn); }
smbc_add_cached_srv_fn smbc_getFunctionAddCachedServer(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionAddCachedServer, c); }
// The functions that add, get, remove and purge cached servers work on the same cache. Whoever
// replaces one has to replace the others with it, along with the cache data.
void smbc_setFunctionAddCachedServer(SMBCCTX* c, smbc_add_cached_srv_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionAddCachedServer, c, fn); }
smbc_get_cached_srv_fn smbc_getFunctionGetCachedServer(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionGetCachedServer, c); }
void smbc_setFunctionGetCachedServer(SMBCCTX* c, smbc_get_cached_srv_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionGetCachedServer, c, fn); }
smbc_remove_cached_srv_fn smbc_getFunctionRemoveCachedServer(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRemoveCachedServer, c); }
void smbc_setFunctionRemoveCachedServer(SMBCCTX* c, smbc_remove_cached_srv_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionRemoveCachedServer, c, fn); }
// smb_drop_connections() calls the function returned here, so that the next operation has to
// connect anew and ask auth_callback for a login again.
smbc_purge_cached_fn smbc_getFunctionPurgeCachedServers(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionPurgeCachedServers, c); }
void smbc_setFunctionPurgeCachedServers(SMBCCTX* c, smbc_purge_cached_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionPurgeCachedServers, c, fn); }
struct smbc_server_cache* smbc_getServerCacheData(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getServerCacheData, c); }
void smbc_setServerCacheData(SMBCCTX* c, struct smbc_server_cache* cache) { VARNWICK_SMBC_FORWARD(smbc_setServerCacheData, c, cache); }
// The fetched function returns a handle that belongs to the context it was called with. Reading,
// writing and closing have to use that same context, which is why SmbFile stores both.
smbc_open_fn smbc_getFunctionOpen(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionOpen, c); }
// A replacement applies to this one context. Since smb_fs.cpp has a context per thread, it would
// have to be made on each of them.
void smbc_setFunctionOpen(SMBCCTX* c, smbc_open_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionOpen, c, fn); }
smbc_creat_fn smbc_getFunctionCreat(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionCreat, c); }
void smbc_setFunctionCreat(SMBCCTX* c, smbc_creat_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionCreat, c, fn); }
smbc_read_fn smbc_getFunctionRead(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRead, c); }
void smbc_setFunctionRead(SMBCCTX* c, smbc_read_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionRead, c, fn); }
smbc_write_fn smbc_getFunctionWrite(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionWrite, c); }
void smbc_setFunctionWrite(SMBCCTX* c, smbc_write_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionWrite, c, fn); }
smbc_splice_fn smbc_getFunctionSplice(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionSplice, c); }
void smbc_setFunctionSplice(SMBCCTX* c, smbc_splice_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionSplice, c, fn); }
smbc_unlink_fn smbc_getFunctionUnlink(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionUnlink, c); }
void smbc_setFunctionUnlink(SMBCCTX* c, smbc_unlink_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionUnlink, c, fn); }
// The fetched function takes one context for the old path and another for the new one;
// smb_rename() passes the same context twice, with a full URL for each path.
smbc_rename_fn smbc_getFunctionRename(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRename, c); }
void smbc_setFunctionRename(SMBCCTX* c, smbc_rename_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionRename, c, fn); }
smbc_lseek_fn smbc_getFunctionLseek(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionLseek, c); }
void smbc_setFunctionLseek(SMBCCTX* c, smbc_lseek_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionLseek, c, fn); }
// The getter runs again for each stat, though the symbol behind it was looked up once: the pointer
// is a property of the context and can be changed with the setter.
smbc_stat_fn smbc_getFunctionStat(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionStat, c); }
void smbc_setFunctionStat(SMBCCTX* c, smbc_stat_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionStat, c, fn); }
// The fetched function works on an open handle, where the plain stat takes a URL and needs no file
// to be open.
smbc_fstat_fn smbc_getFunctionFstat(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionFstat, c); }
void smbc_setFunctionFstat(SMBCCTX* c, smbc_fstat_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionFstat, c, fn); }
smbc_statvfs_fn smbc_getFunctionStatVFS(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionStatVFS, c); }
void smbc_setFunctionStatVFS(SMBCCTX* c, smbc_statvfs_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionStatVFS, c, fn); }
smbc_fstatvfs_fn smbc_getFunctionFstatVFS(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionFstatVFS, c); }
void smbc_setFunctionFstatVFS(SMBCCTX* c, smbc_fstatvfs_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionFstatVFS, c, fn); }
smbc_ftruncate_fn smbc_getFunctionFtruncate(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionFtruncate, c); }
void smbc_setFunctionFtruncate(SMBCCTX* c, smbc_ftruncate_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionFtruncate, c, fn); }
// For handles of opened files. A handle from opendir goes to the closedir function instead; both
// have the type SMBCFILE, so the compiler does not notice a mix-up.
smbc_close_fn smbc_getFunctionClose(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionClose, c); }
void smbc_setFunctionClose(SMBCCTX* c, smbc_close_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionClose, c, fn); }
smbc_opendir_fn smbc_getFunctionOpendir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionOpendir, c); }
void smbc_setFunctionOpendir(SMBCCTX* c, smbc_opendir_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionOpendir, c, fn); }
// Each successful opendir needs this once. The two listing functions in smb_fs.cpp call it right
// after their read loop, before they return the collected items.
smbc_closedir_fn smbc_getFunctionClosedir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionClosedir, c); }
void smbc_setFunctionClosedir(SMBCCTX* c, smbc_closedir_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionClosedir, c, fn); }
// An entry from this reader carries a name and a type but no size or times. That is enough for
// smb_list_server(), which only has to tell disk shares from the rest.
smbc_readdir_fn smbc_getFunctionReaddir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionReaddir, c); }
void smbc_setFunctionReaddir(SMBCCTX* c, smbc_readdir_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionReaddir, c, fn); }
smbc_readdirplus_fn smbc_getFunctionReaddirPlus(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionReaddirPlus, c); }
void smbc_setFunctionReaddirPlus(SMBCCTX* c, smbc_readdirplus_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionReaddirPlus, c, fn); }
// Besides the entry with its attributes, the fetched function fills a struct stat in the same
// call. smb_list_dir() depends on both: the hidden flag comes from the attributes, while size and
// times come from the stat.
smbc_readdirplus2_fn smbc_getFunctionReaddirPlus2(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionReaddirPlus2, c); }
void smbc_setFunctionReaddirPlus2(SMBCCTX* c, smbc_readdirplus2_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionReaddirPlus2, c, fn); }
smbc_getdents_fn smbc_getFunctionGetdents(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionGetdents, c); }
void smbc_setFunctionGetdents(SMBCCTX* c, smbc_getdents_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionGetdents, c, fn); }
smbc_mkdir_fn smbc_getFunctionMkdir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionMkdir, c); }
void smbc_setFunctionMkdir(SMBCCTX* c, smbc_mkdir_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionMkdir, c, fn); }
smbc_rmdir_fn smbc_getFunctionRmdir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRmdir, c); }
void smbc_setFunctionRmdir(SMBCCTX* c, smbc_rmdir_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionRmdir, c, fn); }
// A position obtained this way has a meaning only for the lseekdir function and the same open
// folder; it is not an index to calculate with.
smbc_telldir_fn smbc_getFunctionTelldir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionTelldir, c); }
void smbc_setFunctionTelldir(SMBCCTX* c, smbc_telldir_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionTelldir, c, fn); }
smbc_lseekdir_fn smbc_getFunctionLseekdir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionLseekdir, c); }
void smbc_setFunctionLseekdir(SMBCCTX* c, smbc_lseekdir_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionLseekdir, c, fn); }
smbc_fstatdir_fn smbc_getFunctionFstatdir(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionFstatdir, c); }
void smbc_setFunctionFstatdir(SMBCCTX* c, smbc_fstatdir_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionFstatdir, c, fn); }
smbc_notify_fn smbc_getFunctionNotify(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionNotify, c); }
void smbc_setFunctionNotify(SMBCCTX* c, smbc_notify_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionNotify, c, fn); }
smbc_chmod_fn smbc_getFunctionChmod(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionChmod, c); }
void smbc_setFunctionChmod(SMBCCTX* c, smbc_chmod_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionChmod, c, fn); }
// The fetched function takes two times in a fixed order, access first and modification second.
smbc_utimes_fn smbc_getFunctionUtimes(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionUtimes, c); }
void smbc_setFunctionUtimes(SMBCCTX* c, smbc_utimes_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionUtimes, c, fn); }
smbc_setxattr_fn smbc_getFunctionSetxattr(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionSetxattr, c); }
void smbc_setFunctionSetxattr(SMBCCTX* c, smbc_setxattr_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionSetxattr, c, fn); }
smbc_getxattr_fn smbc_getFunctionGetxattr(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionGetxattr, c); }
void smbc_setFunctionGetxattr(SMBCCTX* c, smbc_getxattr_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionGetxattr, c, fn); }
smbc_removexattr_fn smbc_getFunctionRemovexattr(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionRemovexattr, c); }
void smbc_setFunctionRemovexattr(SMBCCTX* c, smbc_removexattr_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionRemovexattr, c, fn); }
smbc_listxattr_fn smbc_getFunctionListxattr(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionListxattr, c); }
void smbc_setFunctionListxattr(SMBCCTX* c, smbc_listxattr_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionListxattr, c, fn); }
smbc_print_file_fn smbc_getFunctionPrintFile(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionPrintFile, c); }
void smbc_setFunctionPrintFile(SMBCCTX* c, smbc_print_file_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionPrintFile, c, fn); }
smbc_open_print_job_fn smbc_getFunctionOpenPrintJob(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionOpenPrintJob, c); }
void smbc_setFunctionOpenPrintJob(SMBCCTX* c, smbc_open_print_job_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionOpenPrintJob, c, fn); }
smbc_list_print_jobs_fn smbc_getFunctionListPrintJobs(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionListPrintJobs, c); }
void smbc_setFunctionListPrintJobs(SMBCCTX* c, smbc_list_print_jobs_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionListPrintJobs, c, fn); }
smbc_unlink_print_job_fn smbc_getFunctionUnlinkPrintJob(SMBCCTX* c) { VARNWICK_SMBC_FORWARD(smbc_getFunctionUnlinkPrintJob, c); }
void smbc_setFunctionUnlinkPrintJob(SMBCCTX* c, smbc_unlink_print_job_fn fn) { VARNWICK_SMBC_FORWARD(smbc_setFunctionUnlinkPrintJob, c, fn); }
// With shutdown_ctx 1, as ThreadContext passes, the context goes even if files or connections are
// still open on it; with 0 the library refuses in that case and returns non-zero. Handles opened
// on the context must not be used afterwards.
int smbc_free_context(SMBCCTX* context, int shutdown_ctx) { VARNWICK_SMBC_FORWARD(smbc_free_context, context, shutdown_ctx); }
// The result is the same context on success and null on failure. After a failure the caller still
// owns the context, so ThreadContext frees it. A context without an authentication callback is
// refused, so the callback has to be set before this call.
SMBCCTX* smbc_init_context(SMBCCTX* context) { VARNWICK_SMBC_FORWARD(smbc_init_context, context); }
// Chooses the context for the library's other interface, whose functions take no context argument,
// and returns the one set before. smb_fs.cpp names its context in each call, so its threads do not
// depend on this shared choice.
SMBCCTX* smbc_set_context(SMBCCTX* new_context) { VARNWICK_SMBC_FORWARD(smbc_set_context, new_context); }
// clang-format on

}  // extern "C"
