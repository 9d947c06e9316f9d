#pragma once
// What may be done at each kind of place: one table, asked by the drag and
// drop rules, the command rules, the job validation, the editor's save-back,
// the menus' enable rules and the transfer endpoints. Every "no" carries the
// one text the user reads for it.
//
// How to add a kind of place (the device's storage is the next one):
//  1. one case in the classification (place.cpp): a PlaceClass value, placed
//     where its row goes, with kPlaceClassCount raised by one; the test that
//     recognises its text in `classes_of`, in the order of LocationKind (a new
//     LocationKind only when the provider must dispatch it to a new backend;
//     a new server protocol only needs its case in `server_class`); and its
//     case in `place_class_on_server` (on a server or device: served by the
//     transfer workers). The compiler asks for both cases;
//  2. one row in `kRows` and one entry in `kDropInto` (place_capabilities.cpp),
//     every column answered (the compiler counts both), each "no" with the
//     refusal whose text the user should read (add a Refusal and its two
//     texts when none of them fits), and the same row in the table test;
//  3. one backend (infra/file_backends.hpp) that serves its listings and
//     transfers, installed in `installed_file_backends` (file_services.cpp),
//     and for a new LocationKind its branch in LocalFsProvider's dispatch.
// Callers never test the text for the new kind: they ask the table.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "domain/place.hpp"

#include "domain/message.hpp"

namespace varnwick {

// Columns of the table. The first group is about what lies inside the place
// taken as a folder (ClassifiedPlace::where); the second about the place taken as an
// item, which its folder decides (ClassifiedPlace::holder).
enum class Capability : std::uint8_t {
    // Here, as a folder:
    List,            // its items can be listed
    WriteFile,       // a file can be written into it (copy, move, new file)
    MakeFolder,      // a folder can be made in it
    PackInto,        // packing or extracting an archive can write here
    ExtractFrom,     // an archive lying here can be unpacked
    ImportInto,      // PRG and SEQ files can be imported into it (a disk image)
    HoldDiskImages,  // a disk image lying here opens as a folder
    DropTarget,      // takes dropped files (see `place_drop_into` for which operation)
    // The item itself, decided by the folder that holds it:
    Read,    // its content can be read (viewed, copied out)
    Rename,  // it can be renamed
    Delete,  // it can be deleted
    Trash,   // it can be moved to the Trash
    // An edited file is saved back: written in place, or (a member of an
    // archive) watched as a copy and saved back into its archive.
    WatchEdits,
};
inline constexpr std::size_t kCapabilityCount = 13;

// Why a capability is missing; each has one text in both languages.
enum class Refusal : std::uint8_t {
    None,
    InsideContainer,     // "This operation is unavailable inside an archive or disk image…"
    ServerImage,         // "This FTP disk image is read-only."
    ServerImageNotFtp,   // "This disk image on the server is read-only."
    CannotEdit,          // "Files inside RAR archives and disk images cannot be edited"
    ArchivesOnServer,    // "Archives on a server are not supported…"
    NoTrashOnServer,     // "Items on a server or device cannot be moved to Trash…"
    ShareAsDestination,  // "Select a share on the server as the destination."
    OpenShareFirst,      // "Open a share and select the files inside it first."
    OpenFolderFirst,     // "Open a folder first"
    NotADiskImage,       // "Select an existing D64 file outside an archive."
};

struct CapabilityAnswer {
    bool yes = true;
    Refusal refusal = Refusal::None;
    explicit operator bool() const { return yes; }
    // The refusal's text in the interface language; empty for a yes.
    Message text() const;
};

Message refusal_text(Refusal refusal);

// "Open a share and select the files inside it first." for \\server and
// \\server\share (or a place held by them), nothing for any other place.
std::optional<Message> share_root_refusal(const PlaceClasses& place);
std::optional<Message> check_not_share_root(std::string_view path);

// The table's answer for the place's class (its own for the first group of
// capabilities, its folder's for the second).
CapabilityAnswer place_can(const ClassifiedPlace& place, Capability capability);
// The table's answer for a class directly (the table test walks it).
CapabilityAnswer class_can(PlaceClass where, Capability capability);

// What a drop onto the place does: files dropped into an editable archive
// are added to it; elsewhere they are copied or moved; some places take none.
enum class DropInto : std::uint8_t { Nothing, CopyOrMove, AddToArchive };
DropInto place_drop_into(const ClassifiedPlace& place);

}  // namespace varnwick
