#include "domain/remote.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "domain/container_kind.hpp"
#include "domain/file_name_check.hpp"
#include "domain/path_text.hpp"
#include "domain/percent_encoding.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

constexpr std::string_view kSchemeSep = "://";

bool acceptable_name(std::string_view name) { return !check_file_name(name).has_value(); }

// A user name or share path part keeps "$" (hidden shares, machine accounts).
constexpr std::string_view kRemotePlain = "$";

std::optional<std::uint16_t> parse_port(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

std::string normalise_remote_path(std::string_view raw) {
    std::vector<std::string_view> kept;
    std::size_t pos = 0;
    while (pos <= raw.size()) {
        std::size_t end = raw.find('/', pos);
        if (end == std::string_view::npos) end = raw.size();
        const std::string_view part = raw.substr(pos, end - pos);
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        pos = end + 1;
    }
    std::string out;
    for (const auto part : kept) {
        out += '/';
        out.append(part);
    }
    if (out.empty()) out = "/";
    return out;
}

// D64, D71 and D81 images on a server open as folders alike.
bool is_disk_image_name(std::string_view name) {
    const auto kind = container_kind_of_name(name);
    return kind && container_kind_info(*kind).disk_image;
}

// The servers addressed by URL whose files can be downloaded whole: an image
// on any of them is read through the same byte stream. Images on SMB shares
// are addressed by their share path instead (see `ImageShare`).
bool holds_disk_images(RemoteProtocol protocol) {
    return protocol != RemoteProtocol::Smb && protocol != RemoteProtocol::None;
}

constexpr std::string_view kDiskImagePrefix = "d64+";

bool has_disk_image_prefix(std::string_view text) {
    return text.size() >= kDiskImagePrefix.size() &&
           ascii_equal_ignore_case(text.substr(0, kDiskImagePrefix.size()), kDiskImagePrefix);
}

bool starts_as_share_path(std::string_view text) { return text.starts_with("\\\\"); }

// Where a disk-image address splits, from its last two components: the last
// names the image (its root), or the one before it does (a file of the image).
enum class ImageCut : std::uint8_t { Root, Member, None };

ImageCut image_cut(std::string_view last, std::string_view before_last) {
    if (is_disk_image_name(last)) return ImageCut::Root;
    if (is_disk_image_name(before_last)) return ImageCut::Member;
    return ImageCut::None;
}

// A share path taken apart: "\\server\share" and the names below it. A name
// keeps its blanks and any character but the separators; ".." is no name.
struct ImageShare {
    std::string root;
    std::vector<std::string_view> names;

    std::string path(std::size_t count) const {
        std::string out = root;
        for (std::size_t i = 0; i < count; ++i) {
            out += '\\';
            out.append(names[i]);
        }
        return out;
    }
};

std::optional<ImageShare> parse_image_share(std::string_view text) {
    // A share carries its names as UTF-16: bytes that are not text name nothing there.
    if (!is_valid_utf8(text) || !starts_as_share_path(text) || !is_smb_share_path(text)) return std::nullopt;
    const ParsedPath p = parse_path(text);
    if (!is_valid_host_name(p.server) || p.share == "..") return std::nullopt;
    ImageShare out{fmt::format("\\\\{}\\{}", p.server, p.share), {}};
    for (const auto& c : p.components) {
        if (c.text == "..") return std::nullopt;
        out.names.push_back(c.text);
    }
    return out;
}

// The share form of an address, with or without its "d64+".
bool is_share_form(std::string_view location) {
    if (has_disk_image_prefix(location)) location.remove_prefix(kDiskImagePrefix.size());
    return starts_as_share_path(location);
}

std::string_view last_path_component(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

Error smb_address_error() {
    return Error(ErrorKind::InvalidInput, msg("Enter a server or share path, such as \\\\nas4 or \\\\nas4\\photos"));
}

}  // namespace

std::size_t RemoteServerHash::operator()(const RemoteServer& s) const {
    std::size_t h = std::hash<std::string>{}(s.user);
    h = h * 31 + std::hash<std::string>{}(s.host);
    h = h * 31 + s.port;
    return h * 31 + static_cast<std::size_t>(s.protocol);
}

std::uint16_t default_port(RemoteProtocol protocol) {
    switch (protocol) {
        case RemoteProtocol::Sftp:
            return 22;
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            return 21;
        case RemoteProtocol::Smb:
            return 445;
        default:
            return 0;
    }
}

std::string_view scheme_of(RemoteProtocol protocol) {
    switch (protocol) {
        case RemoteProtocol::Sftp:
            return "sftp";
        case RemoteProtocol::Ftp:
            return "ftp";
        case RemoteProtocol::Ftps:
            return "ftps";
        case RemoteProtocol::Smb:
            return "smb";
        case RemoteProtocol::Mtp:
            return "mtp";
        default:
            return "";
    }
}

RemoteProtocol remote_protocol_of_scheme(std::string_view scheme) {
    for (const auto p :
         {RemoteProtocol::Sftp, RemoteProtocol::Ftp, RemoteProtocol::Ftps, RemoteProtocol::Smb, RemoteProtocol::Mtp}) {
        if (ascii_equal_ignore_case(scheme, scheme_of(p))) return p;
    }
    return RemoteProtocol::None;
}

bool is_ftp_disk_image_location(std::string_view text) {
    if (!has_disk_image_prefix(text)) return false;
    const std::string_view rest = text.substr(kDiskImagePrefix.size());
    if (starts_as_share_path(rest)) return true;
    return holds_disk_images(remote_protocol_of_scheme(rest.substr(0, rest.find(':'))));
}

namespace {

// Where the scheme of a server URL ends and which protocol it names, or
// nothing when the text is no server URL.
std::optional<std::pair<RemoteProtocol, std::size_t>> remote_scheme(std::string_view text) {
    // Backslashes count as slashes, so the scheme ends at ":" and two of either.
    const auto is_slash = [](char c) { return c == '/' || c == '\\'; };
    std::size_t at = std::string_view::npos;
    for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
        if (text[i] == ':' && is_slash(text[i + 1]) && is_slash(text[i + 2])) {
            at = i;
            break;
        }
    }
    if (at == std::string_view::npos) return std::nullopt;
    const RemoteProtocol protocol = remote_protocol_of_scheme(text.substr(0, at));
    if (protocol == RemoteProtocol::Smb || protocol == RemoteProtocol::None) return std::nullopt;
    // The scheme alone decides: the path holds a server's names as bytes,
    // and a server part that is not text fails to parse, but such a text
    // never becomes a local path.
    return std::make_pair(protocol, at);
}

}  // namespace

std::optional<RemoteProtocol> remote_url_protocol(std::string_view text) {
    if (auto scheme = remote_scheme(text)) return scheme->first;
    return std::nullopt;
}

std::optional<std::pair<RemoteProtocol, std::string>> parse_remote_url(std::string_view text) {
    const auto scheme = remote_scheme(text);
    if (!scheme) return std::nullopt;
    std::string rest(text.substr(scheme->second + 3));
    for (char& c : rest) {
        if (c == '\\') c = '/';
    }
    return std::make_pair(scheme->first, std::move(rest));
}

bool is_remote_location(std::string_view text) { return remote_scheme(text).has_value(); }

std::optional<RemoteServer> remote_server_parse(RemoteProtocol protocol, std::string_view authority) {
    // Server names and users are text; only the path below holds raw names.
    if (!is_valid_utf8(authority)) return std::nullopt;
    switch (protocol) {
        case RemoteProtocol::Mtp: {
            const std::string_view device = trim_unicode_space(authority);
            if (device.empty()) return std::nullopt;
            return RemoteServer{"", std::string(device), 0, RemoteProtocol::Mtp};
        }
        case RemoteProtocol::Smb:
            return smb_server_parse(authority);
        case RemoteProtocol::Sftp:
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            break;
        default:
            return std::nullopt;
    }
    const auto at = authority.rfind('@');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const std::string_view user = authority.substr(0, at);
    // A ":" in the user part is a password typed into the address; taking it as
    // part of the name would show it in titles and store it in clear.
    if (user.find(':') != std::string_view::npos) return std::nullopt;
    std::string_view host_port = authority.substr(at + 1);
    std::string_view host;
    std::uint16_t port = default_port(protocol);
    if (!host_port.empty() && host_port[0] == '[') {
        const auto close = host_port.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = host_port.substr(1, close - 1);
        if (host.empty()) return std::nullopt;
        const std::string_view after = host_port.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            const auto p = parse_port(after.substr(1));
            if (!p) return std::nullopt;
            port = *p;
        }
    } else if (const auto colon = host_port.rfind(':'); colon != std::string_view::npos) {
        host = host_port.substr(0, colon);
        const auto p = parse_port(host_port.substr(colon + 1));
        if (!p) return std::nullopt;
        port = *p;
    } else {
        host = host_port;
    }
    if (host.empty() || host.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
    return RemoteServer{std::string(user), std::string(host), port, protocol};
}

std::optional<RemoteLocation> parse_remote_location(std::string_view text) {
    auto url = parse_remote_url(text);
    if (!url) return std::nullopt;
    const std::string_view rest = url->second;
    const auto slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view raw_path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    auto server = remote_server_parse(url->first, authority);
    if (!server) return std::nullopt;
    return RemoteLocation{std::move(*server), normalise_remote_path(raw_path)};
}

std::optional<RemoteServer> remote_server_from_url(std::string_view address) {
    const auto sep = address.find(kSchemeSep);
    if (sep == std::string_view::npos) return std::nullopt;
    const RemoteProtocol protocol = remote_protocol_of_scheme(address.substr(0, sep));
    const std::string_view rest = address.substr(sep + kSchemeSep.size());
    if (protocol == RemoteProtocol::Smb) return smb_server_parse(rest);
    if (protocol == RemoteProtocol::None) return std::nullopt;
    return remote_server_parse(protocol, rest.substr(0, rest.find_first_of("/\\")));
}

std::optional<RemoteServer> smb_server_parse(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    const auto first_slash = text.find('/');
    const std::string_view authority = text.substr(0, first_slash);
    std::string_view user_part;
    std::string_view server = authority;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        user_part = authority.substr(0, at);
        server = authority.substr(at + 1);
    }
    // "server:port" names a server on another port than 445.
    std::string_view port_part;
    if (const auto colon = server.rfind(':'); colon != std::string_view::npos) {
        port_part = server.substr(colon);
        server = server.substr(0, colon);
        if (!parse_port(port_part.substr(1))) return std::nullopt;
    }
    if (!is_valid_host_name(server)) return std::nullopt;
    const std::string user = percent_decode(user_part);
    if (!is_valid_utf8(user)) return std::nullopt;
    std::string address = "\\\\";
    address.append(server);
    address.append(port_part);
    if (first_slash != std::string_view::npos) {
        std::string_view rest = text.substr(first_slash + 1);
        while (true) {
            const auto slash = rest.find('/');
            const std::string component = percent_decode(rest.substr(0, slash));
            if (!is_valid_utf8(component) || !acceptable_name(component)) return std::nullopt;
            address += '\\';
            address += component;
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    auto result = smb_server_from_input(address, user);
    if (!result) return std::nullopt;
    return std::move(result).value();
}

Result<RemoteServer> smb_server_from_input(std::string_view address_in, std::string_view user_in) {
    const std::string_view address = trim_unicode_space(address_in);
    const std::string_view user = trim_unicode_space(user_in);
    bool bad_user = !is_valid_utf8(user);
    for (std::size_t pos = 0; !bad_user && pos < user.size();) {
        const auto cp = next_code_point(user, pos);
        bad_user = !cp || *cp == '/' || *cp == ':' || is_control(*cp);
    }
    if (bad_user) {
        return Error(ErrorKind::InvalidInput, msg("Invalid SMB user name"));
    }
    if (const auto sep = address.find(kSchemeSep); sep != std::string_view::npos) {
        if (!ascii_equal_ignore_case(address.substr(0, sep), "smb")) return smb_address_error();
        const std::string_view rest = address.substr(sep + kSchemeSep.size());
        if (rest.substr(0, rest.find('/')).find('@') != std::string_view::npos) return smb_address_error();
        auto server = smb_server_parse(rest);
        if (!server) return smb_address_error();
        server->user = std::string(user);
        return std::move(*server);
    }
    std::string text(address);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    if (text.size() < 2 || text[0] != '\\' || text[1] != '\\') return smb_address_error();
    while (text.size() > 2 && text.back() == '\\') text.pop_back();
    // "\\server:port\share" reaches a server on another port than 445; the
    // port leaves the text, which stays a share path.
    std::uint16_t port = default_port(RemoteProtocol::Smb);
    const std::size_t name_end = std::min(text.find('\\', 2), text.size());
    if (const auto colon = text.find(':', 2); colon < name_end) {
        const auto parsed = parse_port(std::string_view(text).substr(colon + 1, name_end - colon - 1));
        if (!parsed || *parsed == 0) return smb_address_error();
        port = *parsed;
        text.erase(colon, name_end - colon);
    }
    const std::string_view body = std::string_view(text).substr(2);
    const auto server_end = body.find('\\');
    if (!is_valid_host_name(body.substr(0, server_end))) return smb_address_error();
    if (server_end != std::string_view::npos) {
        std::string_view rest = body.substr(server_end + 1);
        while (true) {
            const auto slash = rest.find('\\');
            if (!acceptable_name(rest.substr(0, slash))) return smb_address_error();
            if (slash == std::string_view::npos) break;
            rest.remove_prefix(slash + 1);
        }
    }
    return RemoteServer{std::string(user), std::move(text), port, RemoteProtocol::Smb};
}

std::string smb_input_address(const RemoteServer& server) {
    if (server.port == 0 || server.port == default_port(RemoteProtocol::Smb) || server.host.size() < 2) {
        return server.host;
    }
    std::string text = server.host;
    text.insert(std::min(text.find('\\', 2), text.size()), fmt::format(":{}", server.port));
    return text;
}

bool is_valid_host_name(std::string_view text) {
    return text.find('@') == std::string_view::npos && acceptable_name(text);
}

std::optional<std::string> smb_server_of(std::string_view text) {
    // Only "\\" opens a server here: "//" begins an ordinary path on this host.
    if (!is_valid_utf8(text) || text.size() < 2 || text[0] != '\\' || text[1] != '\\') return std::nullopt;
    std::string_view rest = text.substr(2);
    while (!rest.empty() && (rest.back() == '\\' || rest.back() == '/')) rest.remove_suffix(1);
    if (rest.find('@') != std::string_view::npos || !acceptable_name(rest)) return std::nullopt;
    return std::string(rest);
}

LocationKind location_kind(std::string_view text) {
    if (text.empty()) return LocationKind::ThisPc;
    if (is_ftp_disk_image_location(text)) return LocationKind::FtpDiskImage;
    if (smb_server_of(text)) return LocationKind::SmbServer;
    if (is_remote_location(text)) return LocationKind::Remote;
    return LocationKind::Local;
}

std::optional<FtpDiskImageLocation> parse_ftp_disk_image_location(std::string_view text) {
    if (!is_ftp_disk_image_location(text)) return std::nullopt;
    const std::string_view rest = text.substr(kDiskImagePrefix.size());
    if (starts_as_share_path(rest)) {
        const auto share = parse_image_share(rest);
        if (!share || share->names.empty()) return std::nullopt;
        const auto& names = share->names;
        const std::size_t n = names.size();
        switch (image_cut(names[n - 1], n > 1 ? names[n - 2] : std::string_view())) {
            case ImageCut::Root:
                return FtpDiskImageLocation{share->path(n), ""};
            case ImageCut::Member:
                return FtpDiskImageLocation{share->path(n - 1), std::string(names[n - 1])};
            case ImageCut::None:
                return std::nullopt;
        }
    }
    auto loc = parse_remote_location(rest);
    if (!loc || !holds_disk_images(loc->server.protocol)) return std::nullopt;
    const std::string_view path = loc->path;
    const auto last_slash = path.rfind('/');
    const std::string_view last = path.substr(last_slash + 1);
    const std::string_view image_path = path.substr(0, last_slash);
    switch (image_cut(last, last_slash == 0 ? std::string_view() : last_path_component(image_path))) {
        case ImageCut::Root:
            return FtpDiskImageLocation{remote_url_with_path(loc->server, path), ""};
        case ImageCut::Member:
            return FtpDiskImageLocation{remote_url_with_path(loc->server, image_path), std::string(last)};
        case ImageCut::None:
            break;
    }
    return std::nullopt;
}

bool is_disk_image_on_ftp(std::string_view text) {
    const auto image = parse_ftp_disk_image_location(text);
    const auto server = image ? remote_server_from_url(image->image_url) : std::nullopt;
    return server && (server->protocol == RemoteProtocol::Ftp || server->protocol == RemoteProtocol::Ftps);
}

std::optional<Location> ftp_disk_image_location_of(std::string_view text) {
    if (starts_as_share_path(text)) {
        const auto share = parse_image_share(text);
        if (!share || share->names.empty() || !is_disk_image_name(share->names.back())) return std::nullopt;
        return std::string(kDiskImagePrefix) + share->path(share->names.size());
    }
    const auto loc = parse_remote_location(text);
    if (!loc || !holds_disk_images(loc->server.protocol) || !is_disk_image_name(last_path_component(loc->path))) {
        return std::nullopt;
    }
    return "d64+" + remote_server_url(loc->server) + loc->path;
}

std::string remote_host_display(const RemoteServer& server) {
    switch (server.protocol) {
        case RemoteProtocol::Mtp:
            return server.host;
        case RemoteProtocol::Smb: {
            std::string_view name = server.host;
            while (!name.empty() && name.front() == '\\') name.remove_prefix(1);
            name = name.substr(0, name.find('\\'));
            std::string out;
            if (!server.user.empty()) {
                percent_encode_into(out, server.user, kRemotePlain);
                out += '@';
            }
            out.append(name);
            if (server.port != 0 && server.port != default_port(RemoteProtocol::Smb)) {
                out += fmt::format(":{}", server.port);
            }
            return out;
        }
        default:
            break;
    }
    const bool bracket = server.host.find(':') != std::string::npos;
    const std::string host = bracket ? "[" + server.host + "]" : server.host;
    if (server.port == default_port(server.protocol)) return fmt::format("{}@{}", server.user, host);
    return fmt::format("{}@{}:{}", server.user, host, server.port);
}

std::string remote_server_url(const RemoteServer& server) {
    std::string out = fmt::format("{}://{}", scheme_of(server.protocol), remote_host_display(server));
    if (server.protocol == RemoteProtocol::Smb) {
        std::string_view rest = server.host;
        while (!rest.empty() && rest.front() == '\\') rest.remove_prefix(1);
        auto sep = rest.find('\\');
        while (sep != std::string_view::npos) {
            rest.remove_prefix(sep + 1);
            sep = rest.find('\\');
            out += '/';
            percent_encode_into(out, rest.substr(0, sep), kRemotePlain);
        }
    }
    return out;
}

Location remote_url_with_path(const RemoteServer& server, std::string_view path) {
    if (server.protocol == RemoteProtocol::Smb) {
        std::string out = server.host;
        std::size_t pos = 0;
        while (pos <= path.size()) {
            std::size_t end = path.find('/', pos);
            if (end == std::string_view::npos) end = path.size();
            if (end > pos) {
                out += '\\';
                out.append(path.substr(pos, end - pos));
            }
            pos = end + 1;
        }
        return out;
    }
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    std::string out = remote_server_url(server);
    out += '/';
    out.append(path);
    return out;
}

std::optional<Location> remote_canonical_url(std::string_view text) {
    if (const auto image = parse_ftp_disk_image_location(text)) {
        auto root = ftp_disk_image_location_of(image->image_url);
        if (!root || image->inner.empty()) return root;
        return disk_image_member_location(*root, image->inner);
    }
    const auto loc = parse_remote_location(text);
    if (!loc) return std::nullopt;
    return remote_url_with_path(loc->server, loc->path);
}

std::optional<std::string> remote_display_url(std::string_view text) {
    if (const auto image = parse_ftp_disk_image_location(text)) {
        if (image->inner.empty()) return image->image_url;
        return disk_image_member_location(image->image_url, image->inner);
    }
    const auto loc = parse_remote_location(text);
    if (!loc) return std::nullopt;
    return remote_server_url(loc->server) + loc->path;
}

Location disk_image_member_location(std::string_view image, std::string_view member) {
    const char sep = is_share_form(image) ? '\\' : '/';
    std::string out(image);
    while (!out.empty() && out.back() == sep) out.pop_back();
    out += sep;
    out.append(member);
    return out;
}

std::optional<std::string> smb_share_root(const RemoteServer& server) {
    if (server.protocol != RemoteProtocol::Smb || server.host.rfind("\\\\", 0) != 0) return std::nullopt;
    const std::string_view body = std::string_view(server.host).substr(2);
    const auto server_end = body.find('\\');
    if (server_end == std::string_view::npos) return std::nullopt;
    const std::string_view share = body.substr(server_end + 1, body.find('\\', server_end + 1) - server_end - 1);
    if (share.empty()) return std::nullopt;
    return fmt::format("\\\\{}\\{}", body.substr(0, server_end), share);
}

std::optional<Location> remote_parent(std::string_view text) {
    if (const auto image = parse_ftp_disk_image_location(text)) {
        if (!image->inner.empty()) return ftp_disk_image_location_of(image->image_url);
        // An image on a share goes up to the share folder that holds it.
        if (starts_as_share_path(image->image_url)) return location_parent(image->image_url);
        return remote_parent(image->image_url);
    }
    const auto loc = parse_remote_location(text);
    if (!loc || loc->path == "/") return std::nullopt;
    const auto slash = loc->path.rfind('/');
    const std::string_view parent = slash == 0 ? std::string_view("/") : std::string_view(loc->path).substr(0, slash);
    return remote_url_with_path(loc->server, parent);
}

std::optional<Location> share_root_server(std::string_view text) {
    const ParsedPath p = parse_path(text);
    if (p.posix || !p.components.empty()) return std::nullopt;
    if (p.prefix != PathPrefixKind::Unc && p.prefix != PathPrefixKind::VerbatimUnc) return std::nullopt;
    if (p.server.empty() || p.share.empty()) return std::nullopt;
    return "\\\\" + std::string(p.server);
}

bool is_smb_share_path(std::string_view text) {
    const ParsedPath p = parse_path(text);
    // The names below the share decide nothing here: one that is not text
    // is the share's to refuse, never a reason to take the path for a local one.
    return !p.posix && p.prefix == PathPrefixKind::Unc && !p.server.empty() && !p.share.empty() &&
           is_valid_utf8(p.server) && is_valid_utf8(p.share);
}

std::optional<Location> remote_join(std::string_view folder, std::string_view name) {
    const auto loc = parse_remote_location(folder);
    if (!loc) return std::nullopt;
    const std::string path = loc->path == "/" ? "/" + std::string(name) : loc->path + "/" + std::string(name);
    return remote_url_with_path(loc->server, path);
}

std::optional<std::string> remote_file_name(std::string_view text) {
    const auto loc = parse_remote_location(text);
    if (!loc) return std::nullopt;
    return std::string(last_path_component(loc->path));
}

bool remote_contains(std::string_view location, std::string_view folder) {
    const auto a = parse_remote_location(location);
    const auto b = parse_remote_location(folder);
    if (!a || !b || a->server != b->server) return false;
    if (b->path == "/" || a->path == b->path) return true;
    return a->path.size() > b->path.size() && a->path.compare(0, b->path.size(), b->path) == 0 &&
           a->path[b->path.size()] == '/';
}

std::optional<Location> location_parent(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (smb_server_of(text)) return Location();
    if (auto server = share_root_server(text)) return server;
    if (auto parent = remote_parent(text)) return parent;
    if (parse_remote_url(text)) return Location();
    if (const auto parent = path_parent(text)) return Location(*parent);
    return Location();
}

std::string location_name(std::string_view text) {
    const ParsedPath p = parse_path(text);
    if (!p.posix && p.components.empty() &&
        (p.prefix == PathPrefixKind::Unc || p.prefix == PathPrefixKind::VerbatimUnc) && !p.server.empty() &&
        !p.share.empty()) {
        return to_valid_utf8(p.share);
    }
    if (const auto loc = parse_remote_location(text); loc && loc->server.protocol == RemoteProtocol::Mtp) {
        return loc->server.host;
    }
    std::string shown = to_valid_utf8(text);
    while (!shown.empty() && (shown.back() == '\\' || shown.back() == '/')) shown.pop_back();
    // The POSIX root has no other name than "/".
    if (shown.empty() && p.posix) return "/";
    return shown;
}

}  // namespace varnwick
