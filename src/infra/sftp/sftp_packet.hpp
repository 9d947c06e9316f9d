#pragma once
// The SFTP version 3 wire format: building requests and reading replies.
// Readers never trust a length the server sends: every field is checked
// against the bytes at hand, and a short or malformed reply reads as nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnwick {

namespace sftp_type {
inline constexpr std::uint8_t Init = 1, Version = 2, Open = 3, Close = 4, Read = 5, Write = 6, Lstat = 7, Fstat = 8,
                              Setstat = 9, Fsetstat = 10, Opendir = 11, Readdir = 12, Remove = 13, Mkdir = 14,
                              Rmdir = 15, Realpath = 16, Stat = 17, Rename = 18, Readlink = 19, Symlink = 20,
                              Status = 101, Handle = 102, Data = 103, Name = 104, Attrs = 105, Extended = 200,
                              ExtendedReply = 201;
}

namespace sftp_status {
inline constexpr std::uint32_t Ok = 0, Eof = 1, NoSuchFile = 2, PermissionDenied = 3, Failure = 4, BadMessage = 5,
                               NoConnection = 6, ConnectionLost = 7, OpUnsupported = 8;
}

namespace sftp_open {
inline constexpr std::uint32_t Read = 0x01, Write = 0x02, Append = 0x04, Creat = 0x08, Trunc = 0x10, Excl = 0x20;
}

struct SftpAttributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> uid, gid;
    std::optional<std::uint32_t> permissions;
    std::optional<std::uint32_t> atime, mtime;

    bool is_link() const { return permissions && (*permissions & 0xF000u) == 0xA000u; }
};

// Appends the big-endian fields of a request body.
class SftpWriter {
public:
    SftpWriter& u8(std::uint8_t v);
    SftpWriter& u32(std::uint32_t v);
    SftpWriter& u64(std::uint64_t v);
    SftpWriter& string(std::string_view s);
    // Attribute flags 0: the server applies its own defaults.
    SftpWriter& empty_attributes() { return u32(0); }
    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

private:
    std::string bytes_;
};

// Reads the fields of a reply body; after the first short field every read fails.
class SftpReader {
public:
    explicit SftpReader(std::string_view bytes) : rest_(bytes) {}
    std::optional<std::uint8_t> u8();
    std::optional<std::uint32_t> u32();
    std::optional<std::uint64_t> u64();
    std::optional<std::string_view> string();
    std::optional<SftpAttributes> attributes();
    std::size_t remaining() const { return rest_.size(); }

private:
    std::string_view rest_;
    bool failed_ = false;
};

// One whole packet: its length field and its body.
std::string sftp_frame(std::uint8_t type, std::string_view body);
// The length of the first packet in `buffer` with its 4-byte length field,
// once that many bytes are there; 0 while more bytes are needed.
std::size_t sftp_framed_length(std::string_view buffer);

// A reply as it arrived: its type, request id (none for VERSION) and the rest.
struct SftpPacket {
    std::uint8_t type = 0;
    std::uint32_t id = 0;
    std::string body;  // what follows the id
};
// The packet of one framed reply (length field included); nothing when it is
// too short to hold its type and id.
std::optional<SftpPacket> sftp_parse_packet(std::string_view framed);

struct SftpStatusReply {
    std::uint32_t code = 0;
    std::string message;
};
std::optional<SftpStatusReply> sftp_read_status(std::string_view body);

struct SftpNameEntry {
    std::string name;
    SftpAttributes attributes;
};
// The entries of a NAME reply; the long names are dropped.
std::optional<std::vector<SftpNameEntry>> sftp_read_names(std::string_view body);

// The version number and extension pairs of a VERSION reply (its body starts
// right after the type byte).
struct SftpVersionReply {
    std::uint32_t version = 0;
    std::vector<std::pair<std::string, std::string>> extensions;
};
std::optional<SftpVersionReply> sftp_read_version(std::string_view body);

}  // namespace varnwick
