#include "domain/place.hpp"

namespace varnwick {
namespace {

PlaceClass server_class(RemoteProtocol protocol) {
    switch (protocol) {
        case RemoteProtocol::Ftp:
        case RemoteProtocol::Ftps:
            return PlaceClass::FtpServer;
        case RemoteProtocol::Mtp:
            return PlaceClass::MtpDevice;
        // No default: a new protocol is a new kind, and the compiler asks for its case.
        case RemoteProtocol::Sftp:
        case RemoteProtocol::Smb:
        case RemoteProtocol::None:
            break;
    }
    return PlaceClass::SftpServer;
}

// What lies inside a container reached through `member` ("\"-joined): a
// disk image stored in an archive is a place of its own, whatever archive
// holds it; a local disk image holds no further containers.
PlaceClass container_class(const ContainerKindInfo* kind, std::string_view member) {
    if (!kind) return PlaceClass::ReadOnlyArchive;
    if (kind->disk_image) return PlaceClass::LocalDiskImage;
    std::size_t start = 0;
    while (start < member.size()) {
        std::size_t end = member.find('\\', start);
        if (end == std::string_view::npos) end = member.size();
        const ContainerKindInfo* inner = container_info_of_path(member.substr(start, end - start));
        if (inner && inner->disk_image) return PlaceClass::ImageInArchive;
        start = end + 1;
    }
    return kind->editable ? PlaceClass::EditableArchive : PlaceClass::ReadOnlyArchive;
}

}  // namespace

bool ClassifiedPlace::is_member() const {
    if (kind == LocationKind::FtpDiskImage) return server_image && !server_image->inner.empty();
    return inside_container() && !member.empty();
}

bool place_class_on_server(PlaceClass where) {
    switch (where) {
        case PlaceClass::SmbShare:
        case PlaceClass::SftpServer:
        case PlaceClass::FtpServer:
        case PlaceClass::MtpDevice:
        case PlaceClass::ServerDiskImage:
            return true;
        case PlaceClass::ThisPc:
        case PlaceClass::LocalFolder:
        case PlaceClass::SmbServer:
        case PlaceClass::EditableArchive:
        case PlaceClass::ReadOnlyArchive:
        case PlaceClass::LocalDiskImage:
        case PlaceClass::ImageInArchive:
            break;
    }
    return false;
}

bool ClassifiedPlace::on_server() const { return place_class_on_server(where); }
bool PlaceClasses::on_server() const { return place_class_on_server(where); }

// Only a text that begins with two separators can name a share.
bool may_be_share_path(std::string_view text) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    return text.size() >= 2 && separator(text[0]) && separator(text[1]);
}

// A remote URL needs a scheme separator: ":" and two slashes, either way
// round (a typed address may use backslashes).
bool may_be_url(std::string_view text) {
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    for (std::size_t colon = text.find(':'); colon != std::string_view::npos; colon = text.find(':', colon + 1)) {
        if (colon + 2 < text.size() && separator(text[colon + 1]) && separator(text[colon + 2])) return true;
    }
    return false;
}

// The one order of the kinds; `image` receives the parsed disk image on a
// server, the only kind whose classes need its parts.
PlaceClasses classes_of(std::string_view text, std::optional<FtpDiskImageLocation>& image) {
    PlaceClasses c;
    // The kinds in the order of LocationKind.
    if (text.empty()) return c;
    // Each test below reads the whole text; the first bytes rule most texts out.
    const bool may_be_image = text.front() == 'd' || text.front() == 'D';
    if (may_be_image && is_ftp_disk_image_location(text)) {
        c.kind = LocationKind::FtpDiskImage;
        image = parse_ftp_disk_image_location(text);
        c.where = PlaceClass::ServerDiskImage;
        c.member = image && !image->inner.empty();
        c.in_container = image.has_value();
        if (c.member) {
            c.holder = PlaceClass::ServerDiskImage;
        } else if (!image) {
            c.holder = PlaceClass::FtpServer;
        } else {
            const auto protocol = remote_url_protocol(image->image_url);
            c.holder = protocol ? server_class(*protocol) : PlaceClass::SmbShare;
        }
        return c;
    }
    if (text.starts_with("\\\\") && smb_server_of(text)) {
        c.kind = LocationKind::SmbServer;
        c.where = PlaceClass::SmbServer;
        c.holder = PlaceClass::ThisPc;
        return c;
    }
    if (auto protocol = may_be_url(text) ? remote_url_protocol(text) : std::nullopt) {
        c.kind = LocationKind::Remote;
        c.protocol = *protocol;
        c.where = c.holder = server_class(*protocol);
        return c;
    }
    c.kind = LocationKind::Local;
    if (may_be_share_path(text) && is_smb_share_path(text)) {
        c.where = PlaceClass::SmbShare;
        c.holder = share_root_server(text) ? PlaceClass::SmbServer : PlaceClass::SmbShare;
    } else {
        c.where = c.holder = PlaceClass::LocalFolder;
    }
    return c;
}

PlaceClasses place_classes(std::string_view text) {
    std::optional<FtpDiskImageLocation> image;
    return classes_of(text, image);
}

ClassifiedPlace classify_place(std::string_view text) {
    ClassifiedPlace p;
    p.text = Location(text);
    const PlaceClasses c = classes_of(text, p.server_image);
    p.kind = c.kind;
    p.where = c.where;
    p.holder = c.holder;
    p.protocol = c.protocol;
    switch (c.kind) {
        case LocationKind::FtpDiskImage:
            p.image_on_ftp = is_disk_image_on_ftp(text);
            break;
        case LocationKind::SmbServer:
            p.smb_server = smb_server_of(text).value_or(std::string());
            break;
        case LocationKind::Remote:
            p.remote = parse_remote_location(text);
            break;
        default:
            break;
    }
    return p;
}

ClassifiedPlace classify_place_in_container(std::string_view text, std::string_view container,
                                            std::string_view member) {
    ClassifiedPlace p;
    p.text = Location(text);
    p.kind = LocationKind::InsideArchive;
    p.container = Location(container);
    p.member = std::string(member);
    p.container_kind = container_info_of_path(container);
    p.where = container_class(p.container_kind, member);
    const auto last = member.rfind('\\');
    p.holder = member.empty()
                   ? PlaceClass::LocalFolder
                   : container_class(p.container_kind,
                                     last == std::string_view::npos ? std::string_view() : member.substr(0, last));
    return p;
}

}  // namespace varnwick
