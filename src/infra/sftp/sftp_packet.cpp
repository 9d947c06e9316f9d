/*
 * Converts between SFTP's wire format and the program's packet types. SftpWriter appends
 * big-endian numbers and length-prefixed strings, while SftpReader takes them off the front of a
 * view and, after one failed read, refuses all later ones. Incoming bytes first pass
 * sftp_framed_length, which tells whether a whole packet has arrived, then sftp_parse_packet,
 * which splits off type and id. The remaining body goes to the reader for its type: status, names
 * or version.
 */
#include "infra/sftp/sftp_packet.hpp"

namespace varnwick {

SftpWriter& SftpWriter::u8(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
}

// The highest byte goes first: 0x0102 is written as 00 00 01 02.
SftpWriter& SftpWriter::u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<char>((v >> shift) & 0xFF));
    return *this;
}

SftpWriter& SftpWriter::u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    return u32(static_cast<std::uint32_t>(v));
}

SftpWriter& SftpWriter::string(std::string_view s) {
    u32(static_cast<std::uint32_t>(s.size()));
    bytes_.append(s);
    return *this;
}

std::optional<std::uint8_t> SftpReader::u8() {
    if (failed_ || rest_.empty()) {
        failed_ = true;
        return std::nullopt;
    }
    const auto v = static_cast<std::uint8_t>(rest_[0]);
    rest_.remove_prefix(1);
    return v;
}

std::optional<std::uint32_t> SftpReader::u32() {
    if (failed_ || rest_.size() < 4) {
        failed_ = true;
        return std::nullopt;
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<std::uint8_t>(rest_[i]);
    rest_.remove_prefix(4);
    return v;
}

// If the first half fails, the failure flag makes the second fail too, so no check is needed
// between them.
std::optional<std::uint64_t> SftpReader::u64() {
    auto high = u32();
    auto low = u32();
    if (!high || !low) return std::nullopt;
    return (static_cast<std::uint64_t>(*high) << 32) | *low;
}

// The result is a view into the reader's input and is valid only as long as those bytes are;
// callers that keep it make a copy.
std::optional<std::string_view> SftpReader::string() {
    auto length = u32();
    if (!length) return std::nullopt;
    if (*length > rest_.size()) {
        failed_ = true;
        return std::nullopt;
    }
    auto s = rest_.substr(0, *length);
    rest_.remove_prefix(*length);
    return s;
}

// The flags say which fields follow, in this fixed order. Flags 0x5 mean a size and permissions,
// so the block takes 4 + 8 + 4 = 16 bytes.
std::optional<SftpAttributes> SftpReader::attributes() {
    constexpr std::uint32_t kSize = 0x1, kUidGid = 0x2, kPermissions = 0x4, kTimes = 0x8, kExtended = 0x80000000;
    auto flags = u32();
    if (!flags) return std::nullopt;
    SftpAttributes a;
    if (*flags & kSize) {
        if (!(a.size = u64())) return std::nullopt;
    }
    if (*flags & kUidGid) {
        // The uid needs no check of its own: if it is cut off, the gid read fails as well.
        a.uid = u32();
        if (!(a.gid = u32())) return std::nullopt;
    }
    if (*flags & kPermissions) {
        if (!(a.permissions = u32())) return std::nullopt;
    }
    if (*flags & kTimes) {
        a.atime = u32();
        if (!(a.mtime = u32())) return std::nullopt;
    }
    if (*flags & kExtended) {
        auto count = u32();
        if (!count) return std::nullopt;
        // The pairs are not kept, but they must be read past, or the next name in a listing would
        // start at the wrong byte. A huge count ends at the first pair that is missing.
        for (std::uint32_t i = 0; i < *count; ++i) {
            if (!string() || !string()) return std::nullopt;
        }
    }
    return a;
}

std::string sftp_frame(std::uint8_t type, std::string_view body) {
    SftpWriter w;
    // The length counts the type byte and the body but not itself: a 9-byte body gives length 10
    // and a frame of 14 bytes. A request id has to be in the body already.
    w.u32(static_cast<std::uint32_t>(body.size() + 1)).u8(type);
    std::string out = w.take();
    out.append(body);
    return out;
}

std::size_t sftp_framed_length(std::string_view buffer) {
    SftpReader r(buffer);
    auto length = r.u32();
    if (!length) return 0;
    // The sum is made in 64 bits because a length of 0xFFFFFFFF plus 4 would wrap to 3 in 32 bits
    // and look complete. A result of 0 means more bytes are needed.
    const std::uint64_t whole = std::uint64_t{*length} + 4;
    return buffer.size() >= whole ? static_cast<std::size_t>(whole) : 0;
}

std::optional<SftpPacket> sftp_parse_packet(std::string_view framed) {
    SftpReader r(framed);
    auto length = r.u32();
    auto type = r.u8();
    // Having read the type proves there are at least 5 bytes, so the subtraction cannot wrap.
    // Length 0 is refused because `*length - 1` below would.
    if (!length || !type || *length == 0 || *length > framed.size() - 4) return std::nullopt;
    SftpPacket p;
    p.type = *type;
    std::string_view rest = framed.substr(5, *length - 1);
    // VERSION is the one reply without a request id; its body starts right after the type.
    if (p.type != sftp_type::Version) {
        SftpReader ids(rest);
        auto id = ids.u32();
        if (!id) return std::nullopt;
        p.id = *id;
        rest.remove_prefix(4);
    }
    p.body.assign(rest);
    return p;
}

std::optional<SftpStatusReply> sftp_read_status(std::string_view body) {
    SftpReader r(body);
    auto code = r.u32();
    if (!code) return std::nullopt;
    SftpStatusReply s{*code, {}};
    // Old servers end the reply after the code; the message is optional.
    if (auto message = r.string()) s.message.assign(*message);
    return s;
}

std::optional<std::vector<SftpNameEntry>> sftp_read_names(std::string_view body) {
    SftpReader r(body);
    auto count = r.u32();
    if (!count) return std::nullopt;
    std::vector<SftpNameEntry> entries;
    // Each entry takes at least 12 bytes, so a huge count cannot reserve much.
    if (*count <= body.size() / 12) entries.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto name = r.string();
        // The long name is read only to reach the attributes behind it.
        auto long_name = r.string();
        if (!name || !long_name) return std::nullopt;
        auto attributes = r.attributes();
        if (!attributes) return std::nullopt;
        entries.push_back({std::string(*name), *attributes});
    }
    return entries;
}

std::optional<SftpVersionReply> sftp_read_version(std::string_view body) {
    SftpReader r(body);
    auto version = r.u32();
    if (!version) return std::nullopt;
    SftpVersionReply v{*version, {}};
    // Extension pairs carry no count and run to the end of the body, so a name without its data
    // fails the whole reply.
    while (r.remaining() > 0) {
        auto name = r.string();
        auto data = r.string();
        if (!name || !data) return std::nullopt;
        v.extensions.emplace_back(std::string(*name), std::string(*data));
    }
    return v;
}

}  // namespace varnwick
