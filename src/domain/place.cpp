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
        default:
            return PlaceClass::SftpServer;
    }
}

// The server or share an image location's image file lies on.
PlaceClass image_file_holder(const ClassifiedPlace& place) {
    if (!place.server_image) return PlaceClass::FtpServer;
    const Location& image = place.server_image->image_url;
    if (auto url = parse_remote_url(image)) return server_class(url->first);
    return PlaceClass::SmbShare;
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

bool ClassifiedPlace::on_server() const {
    switch (where) {
        case PlaceClass::SmbShare:
        case PlaceClass::SftpServer:
        case PlaceClass::FtpServer:
        case PlaceClass::MtpDevice:
        case PlaceClass::ServerDiskImage:
            return true;
        default:
            return false;
    }
}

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

ClassifiedPlace classify_place(std::string_view text) {
    ClassifiedPlace p;
    p.text = Location(text);
    // The kinds in the order of LocationKind, each text parsed once.
    if (text.empty()) {
        p.kind = LocationKind::ThisPc;
        return p;
    }
    // Each test below reads the whole text; the first bytes rule most texts out.
    const bool may_be_image = text.front() == 'd' || text.front() == 'D';
    if (may_be_image && is_ftp_disk_image_location(text)) {
        p.kind = LocationKind::FtpDiskImage;
        p.server_image = parse_ftp_disk_image_location(text);
        p.image_on_ftp = is_disk_image_on_ftp(text);
        p.where = PlaceClass::ServerDiskImage;
        p.holder =
            p.server_image && !p.server_image->inner.empty() ? PlaceClass::ServerDiskImage : image_file_holder(p);
        return p;
    }
    if (auto server = text.starts_with("\\\\") ? smb_server_of(text) : std::nullopt) {
        p.kind = LocationKind::SmbServer;
        p.smb_server = std::move(*server);
        p.where = PlaceClass::SmbServer;
        p.holder = PlaceClass::ThisPc;
        return p;
    }
    if (auto url = may_be_url(text) ? parse_remote_url(text) : std::nullopt) {
        p.kind = LocationKind::Remote;
        p.protocol = url->first;
        p.remote = parse_remote_location(text);
        p.where = p.holder = server_class(p.protocol);
        return p;
    }
    p.kind = LocationKind::Local;
    if (may_be_share_path(text) && is_smb_share_path(text)) {
        p.where = PlaceClass::SmbShare;
        p.holder = share_root_server(text) ? PlaceClass::SmbServer : PlaceClass::SmbShare;
    } else {
        p.where = p.holder = PlaceClass::LocalFolder;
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
