#pragma once
// SMB shares through libsmbclient, for UNC paths (\\server\share\…): share
// lists, folder listings and item metadata. Each thread has its own client
// context. Credentials are kept per server and given only to that server;
// without them the client logs in as a guest (never as a saved user of
// another host).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/file_entry.hpp"
#include "domain/result.hpp"

namespace varnwick {

struct SmbShareInfo {
    std::string name;
    bool disk = false;  // printers, IPC and devices are not
};

struct SmbItem {
    std::string name;
    EntryInfo info;
};

// The credentials for one server (its name as in \\server, any case).
// Replacing them wipes the old password.
void smb_set_credentials(std::string_view server, std::string_view user, std::string_view password);
// Forgets the server's credentials and port.
void smb_forget_credentials(std::string_view server);
// The port servers are reached on (445 unless set).
void smb_set_port(std::uint16_t port);
// The port of one server, over the one above; 0 or 445 forgets it.
void smb_set_server_port(std::string_view server, std::uint16_t port);

// Drops this thread's open server connections, so that the next call logs
// in with the credentials in force now.
void smb_drop_connections();

// A login tried on this thread alone: until it is kept or dropped, this
// thread's calls to the server use the given credentials (none: a guest) and
// port, while every other thread keeps the ones in force. Keeping makes them
// the server's for all threads; dropping leaves the server's as they were,
// so a mistyped password never replaces a working one.
void smb_try_login(std::string_view server, std::optional<std::pair<std::string, std::string>> user_password,
                   std::uint16_t port);
void smb_keep_tried_login();
void smb_drop_tried_login();

// Every share the server offers.
Result<std::vector<SmbShareInfo>> smb_list_server(std::string_view server);
// The items of a folder (\\server\share[\…]), without "." and "..".
Result<std::vector<SmbItem>> smb_list_dir(std::string_view unc);
Result<EntryInfo> smb_stat(std::string_view unc);

// Which file a path names: equal for two paths of one file.
struct SmbFileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const SmbFileId&) const = default;
};
Result<SmbFileId> smb_file_id(std::string_view unc);

// An open file on a share. It belongs to the thread that opened it (the
// thread's client context serves it) and is closed when dropped.
class SmbFile {
public:
    ~SmbFile();
    SmbFile(const SmbFile&) = delete;
    SmbFile& operator=(const SmbFile&) = delete;
    // Up to `length` bytes; 0 only at the end of the file.
    Result<std::size_t> read(char* buffer, std::size_t length);
    // Writes the whole buffer or fails.
    Status write(const char* data, std::size_t length);
    // The same at `offset` (the next write goes on from its end).
    Status write_at(std::uint64_t offset, const char* data, std::size_t length);
    // Closes the file and gives the server's verdict on it.
    Status close();

private:
    friend Result<std::unique_ptr<SmbFile>> smb_open_file(std::string_view unc, bool create_new);
    friend Result<std::unique_ptr<SmbFile>> smb_open_for_writing(std::string_view unc);
    static Result<std::unique_ptr<SmbFile>> open_with(std::string_view unc, int flags);
    SmbFile(void* context, void* file, std::uint16_t port) : context_(context), file_(file), port_(port) {}
    void* context_;
    void* file_;
    std::uint16_t port_;  // of the server, for the watch of each call
};
using SmbFilePtr = std::unique_ptr<SmbFile>;

// Opens a file for reading, or (`create_new`) makes a new file for writing,
// failing when the name exists.
Result<SmbFilePtr> smb_open_file(std::string_view unc, bool create_new);
// Opens a file that exists for writing, as a second writer of a file being
// made: each writer holds a connection of its own (its thread's).
Result<SmbFilePtr> smb_open_for_writing(std::string_view unc);
// The mode the client gives an item: a file marked read-only has no write
// bits; the owner's, group's and others' execute bits stand for the
// archive, system and hidden marks.
Result<std::uint32_t> smb_mode(std::string_view unc);
// Renames within one share; an existing target is replaced.
Status smb_rename(std::string_view from, std::string_view to);
// The refusal of a name whose bytes are not UTF-8, which SMB cannot carry.
Error smb_name_not_text_error();
Status smb_unlink(std::string_view unc);
Status smb_mkdir(std::string_view unc);
Status smb_rmdir(std::string_view unc);

struct SmbSpace {
    std::uint64_t total = 0;
    std::uint64_t free = 0;
};
// The size and free space of the disk that holds the share.
Result<SmbSpace> smb_space(std::string_view unc);

// Wrong credentials (EACCES, EPERM) are told apart from other failures.
bool smb_is_auth_error(const Error& error);

}  // namespace varnwick
