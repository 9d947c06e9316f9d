#pragma once
// A location text classified once, where it enters (a pane, a command, a job,
// a drop, a dialog), into what it names and the parts it was parsed into.
// Settings, sessions and jobs keep storing the text; this value is made from
// it whenever a decision is due, and every decision about the same text asks
// this value instead of testing the text again.
//
// The text alone tells every kind but one: whether a local path runs through
// an archive or disk-image file needs the file system, so the file services
// classify local paths (LocalFsProvider::place_of) and the pure
// `classify_place` leaves them Local.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/container_kind.hpp"
#include "domain/remote.hpp"

namespace varnwick {

// What may be done at a place depends on this class alone (the capability
// table's rows). Finer than LocationKind: servers by protocol, shares apart
// from local folders, and containers by what can be written in them.
enum class PlaceClass : std::uint8_t {
    ThisPc,
    LocalFolder,
    SmbServer,  // \\server: its shares
    SmbShare,   // \\server\share and below
    SftpServer,
    FtpServer,  // FTP and FTPS
    MtpDevice,
    ServerDiskImage,  // "d64+" before a server URL or a share path
    EditableArchive,  // ZIP, 7z, tar.gz on this machine
    ReadOnlyArchive,  // RAR and the like
    LocalDiskImage,   // a D64, D71 or D81 file on this machine
    ImageInArchive,   // a disk image stored as a member of an archive
};
inline constexpr std::size_t kPlaceClassCount = 12;

struct ClassifiedPlace {
    Location text;
    LocationKind kind = LocationKind::ThisPc;
    // What lies inside this place, as a folder: where its files would be
    // written, dropped or listed.
    PlaceClass where = PlaceClass::ThisPc;
    // The folder that holds this place as an item: what renaming, deleting,
    // reading or saving back the item itself may do.
    PlaceClass holder = PlaceClass::ThisPc;

    // Remote: the protocol by its scheme, and the parsed address when the
    // address parses (ftp://host/ without a user is Remote but unparsed).
    RemoteProtocol protocol = RemoteProtocol::None;
    std::optional<RemoteLocation> remote;
    // FtpDiskImage: the image and the member inside it, when it parses.
    std::optional<FtpDiskImageLocation> server_image;
    bool image_on_ftp = false;  // the image lies on FTP or FTPS (a C64 Ultimate's form)
    // SmbServer: the server's name.
    std::string smb_server;
    // InsideArchive: the container file, the member path inside it ("\"
    // between components; empty for the container itself) and its kind.
    Location container;
    std::string member;
    const ContainerKindInfo* container_kind = nullptr;

    bool inside_container() const { return kind == LocationKind::InsideArchive; }
    // In an archive or disk image, local or on a server, the container
    // itself included: where the file services split the location.
    bool in_container() const {
        return inside_container() || (kind == LocationKind::FtpDiskImage && server_image.has_value());
    }
    // A member of an archive or image (local or on a server), not the
    // container file itself.
    bool is_member() const;
    // On a server or device, or in a share: what the transfer workers serve
    // (a server's share list is no such place: nothing is transferred there).
    bool on_server() const;
};

// The kind and the two classes of a text alone, without its parsed parts:
// what a job's thousands of paths ask. No copy of the text is made, except
// for a disk image on a server, whose member is parsed to tell `member`.
struct PlaceClasses {
    LocationKind kind = LocationKind::ThisPc;
    PlaceClass where = PlaceClass::ThisPc;
    PlaceClass holder = PlaceClass::ThisPc;
    RemoteProtocol protocol = RemoteProtocol::None;  // Remote: by its scheme
    bool member = false;                             // as ClassifiedPlace::is_member
    bool in_container = false;                       // as ClassifiedPlace::in_container
    bool on_server() const;
};
PlaceClasses place_classes(std::string_view text);

// The text alone: every kind in the order of LocationKind; a local path is
// Local (a share path SmbShare), never InsideArchive.
ClassifiedPlace classify_place(std::string_view text);

// A local path the file services split at its container file.
ClassifiedPlace classify_place_in_container(std::string_view text, std::string_view container, std::string_view member);

}  // namespace varnwick
