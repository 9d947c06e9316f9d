#include "domain/place_capabilities.hpp"

#include <array>

namespace varnwick {
namespace {

using R = Refusal;
constexpr CapabilityAnswer Y{true, R::None};
constexpr CapabilityAnswer N(R why) { return CapabilityAnswer{false, why}; }

// One row per PlaceClass, in its order; one column per Capability, in its
// order: List, WriteFile, MakeFolder, PackInto, ExtractFrom, ImportInto,
// HoldDiskImages, DropTarget | Read, Rename, Delete, Trash, WatchEdits.
// The drop column says yes or no; `kDropInto` says what a yes does.
using Row = std::array<CapabilityAnswer, kCapabilityCount>;
// A row answers every column: a missing answer would read as a silent yes.
template <typename... Answers>
constexpr Row row(Answers... answers) {
    static_assert(sizeof...(Answers) == kCapabilityCount, "one answer per Capability");
    return Row{answers...};
}
constexpr CapabilityAnswer kIn = N(R::InsideContainer);
constexpr CapabilityAnswer kServer = N(R::ArchivesOnServer);
constexpr CapabilityAnswer kNoImage = N(R::NotADiskImage);
constexpr CapabilityAnswer kNoTrash = N(R::NoTrashOnServer);
constexpr CapabilityAnswer kNoEdit = N(R::CannotEdit);
constexpr CapabilityAnswer kImage = N(R::ServerImage);
constexpr CapabilityAnswer kFolder = N(R::OpenFolderFirst);
constexpr CapabilityAnswer kShare = N(R::OpenShareFirst);
constexpr CapabilityAnswer kShareDest = N(R::ShareAsDestination);

constexpr Row kRows[] = {
    // ThisPc: the drives and servers; nothing is written among them.
    row(Y, kFolder, kFolder, kFolder, kFolder, kNoImage, kFolder, kFolder, kShare, kShare, kShare, kShare, kNoEdit),
    // LocalFolder: everything.
    row(Y, Y, Y, Y, Y, kNoImage, Y, Y, Y, Y, Y, Y, Y),
    // SmbServer: its shares are listed; files live inside a share.
    row(Y, kShareDest, kShareDest, kServer, kServer, kNoImage, kShareDest, kShareDest, kShare, kShare, kShare, kShare,
        kNoEdit),
    // SmbShare: files through the transfer workers; no Trash, no archive work.
    row(Y, Y, Y, kServer, kServer, kNoImage, Y, Y, Y, Y, Y, kNoTrash, Y),
    // SftpServer
    row(Y, Y, Y, kServer, kServer, kNoImage, Y, Y, Y, Y, Y, kNoTrash, Y),
    // FtpServer
    row(Y, Y, Y, kServer, kServer, kNoImage, Y, Y, Y, Y, Y, kNoTrash, Y),
    // MtpDevice
    row(Y, Y, Y, kServer, kServer, kNoImage, Y, Y, Y, Y, Y, kNoTrash, Y),
    // ServerDiskImage: read-only but for the import of PRG and SEQ files;
    // members are only copied out.
    row(Y, kImage, kImage, kServer, kServer, Y, kImage, kImage, Y, kImage, kImage, kNoTrash, kNoEdit),
    // EditableArchive: written through the archive jobs (add, new folder,
    // rename, delete), members edited through a watched copy.
    row(Y, kIn, Y, kIn, kIn, kNoImage, Y, Y, Y, Y, Y, kIn, Y),
    // ReadOnlyArchive
    row(Y, kIn, kIn, kIn, kIn, kNoImage, kIn, kIn, Y, kIn, kIn, kIn, kNoEdit),
    // LocalDiskImage: only F5 imports into it.
    row(Y, kIn, kIn, kIn, kIn, Y, kIn, kIn, Y, kIn, kIn, kIn, kNoEdit),
    // ImageInArchive: read-only, whatever archive holds it.
    row(Y, kIn, kIn, kIn, kIn, kNoImage, kIn, kIn, Y, kIn, kIn, kIn, kNoEdit),
};
static_assert(std::size(kRows) == kPlaceClassCount, "one row per PlaceClass");

constexpr DropInto kDropInto[] = {
    DropInto::Nothing,      DropInto::CopyOrMove, DropInto::Nothing,    DropInto::CopyOrMove,
    DropInto::CopyOrMove,   DropInto::CopyOrMove, DropInto::CopyOrMove, DropInto::Nothing,
    DropInto::AddToArchive, DropInto::Nothing,    DropInto::Nothing,    DropInto::Nothing,
};
static_assert(std::size(kDropInto) == kPlaceClassCount, "one drop answer per PlaceClass");

bool about_item(Capability c) { return c >= Capability::Read; }

}  // namespace

Message refusal_text(Refusal refusal) {
    switch (refusal) {
        case R::None:
            return {};
        case R::InsideContainer:
            return msg(
                "This operation is unavailable inside an archive or disk image. F5 extracts files or "
                "imports PRG and SEQ files into a standalone D64.");
        case R::ServerImage:
            return msg("This FTP disk image is read-only.");
        case R::ServerImageNotFtp:
            return msg("This disk image on the server is read-only.");
        case R::CannotEdit:
            return msg("Files inside RAR archives and disk images cannot be edited");
        case R::ArchivesOnServer:
            return msg("Archives on a server are not supported — copy the files to a local disk first.");
        case R::NoTrashOnServer:
            return msg(
                "Items on a server or device cannot be moved to Trash. Use Delete to remove them "
                "permanently.");
        case R::ShareAsDestination:
            return msg("Select a share on the server as the destination.");
        case R::OpenShareFirst:
            return msg("Open a share and select the files inside it first.");
        case R::OpenFolderFirst:
            return msg("Open a folder first");
        case R::NotADiskImage:
            return msg("Select an existing D64 file outside an archive.");
    }
    return {};
}

Message CapabilityAnswer::text() const { return refusal_text(refusal); }

CapabilityAnswer class_can(PlaceClass where, Capability capability) {
    return kRows[static_cast<std::size_t>(where)][static_cast<std::size_t>(capability)];
}

CapabilityAnswer place_can(const ClassifiedPlace& place, Capability capability) {
    if (capability == Capability::HoldDiskImages && place.where == PlaceClass::EditableArchive) {
        // Of the archives only ZIP members are looked into for images.
        if (!place.container_kind || place.container_kind->kind != ContainerKind::Zip) return kIn;
    }
    // A disk image stored in an archive opens as a folder: its file is never
    // edited as a member, only its own files are read.
    if (capability == Capability::WatchEdits && place.where == PlaceClass::ImageInArchive) return kNoEdit;
    CapabilityAnswer answer = class_can(about_item(capability) ? place.holder : place.where, capability);
    // Images on SFTP, MTP and shares say so; the FTP text is the C64 Ultimate's.
    if (answer.refusal == R::ServerImage && !place.image_on_ftp) answer.refusal = R::ServerImageNotFtp;
    return answer;
}

DropInto place_drop_into(const ClassifiedPlace& place) {
    if (!place_can(place, Capability::DropTarget)) return DropInto::Nothing;
    return kDropInto[static_cast<std::size_t>(place.where)];
}

std::optional<Message> share_root_refusal(const PlaceClasses& place) {
    if (place.where == PlaceClass::SmbServer || place.holder == PlaceClass::SmbServer)
        return refusal_text(Refusal::OpenShareFirst);
    return std::nullopt;
}

std::optional<Message> check_not_share_root(std::string_view path) { return share_root_refusal(place_classes(path)); }

}  // namespace varnwick
