#pragma once
// Locations: the place a tab shows, held as path text. The text alone decides
// what it names; these pure functions recognise, parse, print and navigate it.
// None of them does input or output or keeps state; all may run on any thread.
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "domain/result.hpp"

namespace varnwick {

// Raw path bytes. Empty is This PC. The scheme and server of a remote form and
// a share's server and share name are text (UTF-8); the names below them are
// bytes as the server keeps them (SFTP and FTP store bytes), so a text with
// bytes that are not UTF-8 there is still classified by its form.
using Location = std::string;

enum class RemoteProtocol : std::uint8_t { Sftp = 0, Ftp = 1, Ftps = 2, Smb = 3, Mtp = 4, None = 5 };

// One server as an address names it; the key of every per-server table.
struct RemoteServer {
    std::string user;
    std::string host;  // IPv6 without brackets; Smb: "\\server[\share[\folder…]]"; Mtp: device name
    std::uint16_t port = 0;
    RemoteProtocol protocol = RemoteProtocol::Sftp;

    bool operator==(const RemoteServer&) const = default;
    auto operator<=>(const RemoteServer&) const = default;
};

struct RemoteServerHash {
    std::size_t operator()(const RemoteServer& s) const;
};

// A parsed remote URL; `path` is absolute and normalised ("/" at the root).
struct RemoteLocation {
    RemoteServer server;
    std::string path;
};

// A disk image (D64, D71, D81) on a server browsed as a folder: "d64+"
// before the address of the image file, either the URL on an FTP, FTPS, SFTP
// or MTP server ("d64+ftp://u@host/disks/a.d64/FILE.prg") or the path on an
// SMB share ("d64+\\nas\games\a.d64\FILE.prg"). A file of the image
// follows with the separator of the form. On FTP it is also the form of the
// images on a C64 Ultimate.
struct FtpDiskImageLocation {
    Location image_url;  // canonical server URL or share path of the image file
    std::string inner;   // member name inside the image; empty for its root
};

// What a location names, tested in this order (the provider dispatches the same way).
enum class LocationKind : std::uint8_t { ThisPc, FtpDiskImage, SmbServer, Remote, InsideArchive, Local };

// The kind as far as the text alone tells: InsideArchive needs the file system,
// so a local path comes back as Local and the archive layer refines it.
LocationKind location_kind(std::string_view text);

std::uint16_t default_port(RemoteProtocol protocol);
std::string_view scheme_of(RemoteProtocol protocol);  // "sftp", "ftp", "ftps", "smb", "mtp"

// Recognising a kind. A disk-image location is "d64+" (ASCII case ignored)
// before an FTP, FTPS, SFTP or MTP scheme or before a share path's "\\".
bool is_ftp_disk_image_location(std::string_view text);
std::optional<std::string> smb_server_of(std::string_view text);
std::optional<std::pair<RemoteProtocol, std::string>> parse_remote_url(std::string_view text);
// The protocol of a server URL, without copying its rest.
std::optional<RemoteProtocol> remote_url_protocol(std::string_view text);
bool is_remote_location(std::string_view text);
RemoteProtocol remote_protocol_of_scheme(std::string_view scheme);

// Parsing. A user part with ":" (a password written into the address) is refused.
std::optional<RemoteServer> remote_server_parse(RemoteProtocol protocol, std::string_view authority);
std::optional<RemoteLocation> parse_remote_location(std::string_view text);
std::optional<RemoteServer> remote_server_from_url(std::string_view address);
std::optional<RemoteServer> smb_server_parse(std::string_view text_after_scheme);
// The SMB form of the connection dialog; the error text is in the interface
// language. "\\server:port\share" names a port other than 445.
Result<RemoteServer> smb_server_from_input(std::string_view address, std::string_view user);
// The text that form takes for an SMB server: its share path, with the port
// after the server name when it is not 445.
std::string smb_input_address(const RemoteServer& server);
std::optional<FtpDiskImageLocation> parse_ftp_disk_image_location(std::string_view text);
// A disk-image location whose image lies on an FTP or FTPS server (where a
// C64 Ultimate serves its images), not on SFTP or MTP.
bool is_disk_image_on_ftp(std::string_view text);
bool is_valid_host_name(std::string_view text);
// Why an address typed by the user cannot be taken, when it holds a password
// in its user part ("ftp://bob:secret@host/"); nothing otherwise.
std::optional<std::string> remote_address_problem(std::string_view address);

// Printing.
std::string remote_host_display(const RemoteServer& server);
std::string remote_server_url(const RemoteServer& server);
Location remote_url_with_path(const RemoteServer& server, std::string_view path);
std::optional<Location> remote_canonical_url(std::string_view text);
std::optional<std::string> remote_display_url(std::string_view text);
// "d64+" before a server URL or share path whose last component names a disk image.
std::optional<Location> ftp_disk_image_location_of(std::string_view text);
// A file of the image at a disk-image location, joined with the form's separator.
Location disk_image_member_location(std::string_view image, std::string_view member);
std::optional<std::string> smb_share_root(const RemoteServer& server);

// Navigating.
std::optional<Location> location_parent(std::string_view text);  // "" is This PC; nothing only for This PC
std::optional<Location> remote_parent(std::string_view text);
std::optional<Location> share_root_server(std::string_view text);
// A path inside an SMB share (\\server\share[\…]), the share itself included.
bool is_smb_share_path(std::string_view text);
std::optional<Location> remote_join(std::string_view folder, std::string_view name);
std::optional<std::string> remote_file_name(std::string_view text);
std::string location_name(std::string_view text);
bool remote_contains(std::string_view location, std::string_view folder);

}  // namespace varnwick
