#pragma once
// SMB shares through libsmbclient, for UNC paths (\\server\share\…): share
// lists, folder listings and item metadata. Each thread has its own client
// context. Credentials are kept per server and given only to that server;
// without them the client logs in as a guest (never as a saved user of
// another host).
#include <cstdint>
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
void smb_forget_credentials(std::string_view server);
// The port servers are reached on (445 unless set).
void smb_set_port(std::uint16_t port);

// Drops this thread's open server connections, so that the next call logs
// in with the credentials in force now.
void smb_drop_connections();

// Every share the server offers.
Result<std::vector<SmbShareInfo>> smb_list_server(std::string_view server);
// The items of a folder (\\server\share[\…]), without "." and "..".
Result<std::vector<SmbItem>> smb_list_dir(std::string_view unc);
Result<EntryInfo> smb_stat(std::string_view unc);

// Wrong credentials (EACCES, EPERM) are told apart from other failures.
bool smb_is_auth_error(const Error& error);

}  // namespace varnwick
