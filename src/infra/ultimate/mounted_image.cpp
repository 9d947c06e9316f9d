/*
 * Replaces a D64 on a C64 Ultimate over FTP and creates blank ones there. New bytes go into a
 * staging folder beside the target, are read back and compared, and reach the final path by a
 * rename, so no partial upload is written there. An import begins with mounted_open_for_import,
 * whose snapshot and client mounted_publish_import checks again before the swap; when the swap
 * fails, recover tries to put the old image back. The staging folder's name follows from the
 * target's name, so a folder already there also blocks a second import.
 */
#include "infra/ultimate/mounted_image.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>

#include "domain/unicode_text.hpp"
#include "infra/d64/format.hpp"
#include "infra/ftp/ftp_operations.hpp"
#include "infra/ftp/ftp_paths.hpp"
#include "infra/ftp/ftp_session.hpp"
#include "infra/ftp/ftp_transfer.hpp"
#include "infra/remote/remote_entry.hpp"
#include "infra/ultimate/drive_access.hpp"
#include "infra/ultimate/drive_checks.hpp"

namespace varnwick {
namespace {

// One byte more than the largest image: a read that fills this much shows that the file is too
// large, whatever size was listed.
constexpr std::size_t kTooLarge = kMaxD64ImageSize + 1;
constexpr std::size_t kUploadPiece = 32'768;

Message connect_to_check() {
    return msg("Connect via Ctrl+K → Ultimate so the mounted drives can be checked before editing this D64.");
}

Message connect_text() { return msg("Connect via Ctrl+K → Ultimate."); }

Error other(Message text) { return Error(ErrorKind::Other, std::move(text)); }

// "{path}: {why}", glued as the reports of a failed step always were.
Message on_path(const std::string& path, Message why) { return msg("{}: {}", path, std::move(why)); }

bool has_wildcard(std::string_view part) { return part.find_first_of("*?") != std::string_view::npos; }

// Empty parts are skipped: "/Usb0//games/" gives "Usb0" and "games". The views point into the
// caller's path.
std::vector<std::string_view> path_parts(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The reads that decide whether a change was made after its reply was lost.
bool is_absent(const RemoteHandle& h) {
    // A failed lookup counts as not absent, so an unknown state is not taken for success.
    auto found = ftp_find_entry(h);
    return found.ok() && !found.value();
}

// A rename reported as failed counts as done when the source is gone and the target is there. In
// other cases the first error is returned, not that of a lookup.
Status rename_read_back(const RemoteHandle& from, const RemoteHandle& to) {
    Status s = ftp_path_rename(from, to);
    if (s) return s;
    if (is_absent(from)) {
        auto arrived = ftp_find_entry(to);
        if (arrived.ok() && arrived.value()) return {};
    }
    return s;
}

Status remove_file_read_back(const RemoteHandle& file) {
    Status s = ftp_path_remove_file(file);
    if (!s && is_absent(file)) return {};
    return s;
}

Status remove_dir_read_back(const RemoteHandle& folder) {
    Status s = ftp_path_remove_dir(folder);
    if (!s && is_absent(folder)) return {};
    return s;
}

Status make_dir_read_back(const RemoteHandle& folder) {
    Status s = ftp_path_make_dir(folder);
    if (s) return s;
    auto made = ftp_find_entry(folder);
    // A plain file of that name does not count as the folder.
    if (made.ok() && made.value() && made.value()->is_dir) return {};
    return s;
}

std::uint64_t fresh_value() {
    std::uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
        // The value only keeps names apart; a clock is fresh enough.
        value = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return value;
}

// Compares the client objects themselves. A handle that now has another client fails, because the
// earlier drive check was made through the old one.
bool same_client(const RemoteHandle& handle, const std::shared_ptr<UltimateClient>& client) {
    auto now = ftp_ultimate_client(handle);
    return now != nullptr && now == client;
}

Status upload(const RemoteHandle& file, const std::vector<std::uint8_t>& bytes, std::size_t piece,
              const JobProgress* progress) {
    auto writer = ftp_open_writer(file);
    if (!writer) return std::move(writer).take_error();
    const std::string_view all(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The piece must not be 0, or the loop would not advance. An image of 174,848 bytes in pieces
    // of 32,768 takes five full writes and one of 11,008.
    for (std::size_t at = 0; at < all.size(); at += piece) {
        if (progress) {
            // A cancel or a failed write leaves without finish_writer; what was uploaded stays in
            // the staging folder for the caller's clean-up.
            if (Status s = job_check_cancel(*progress); !s) return s;
        }
        if (Status s = (*writer)->write_all(all.substr(at, piece)); !s) return s;
    }
    return finish_writer(std::move(writer).value());
}

Message staging_note(const MountedStaging& staging, const Error& why) {
    return msg("Could not remove the staging folder {}: {}", staging.folder.path, why.message);
}

Message check_note(const MountedStaging& staging, const Error& why) {
    return msg("Check {} for the original D64. Recovery error: {}", staging.backup.path, why.message);
}

// After a failed publication: the old image back at its path when nothing
// else is there, the staging folder gone; otherwise a note saying where the
// old image is. A staging folder that cannot be removed while the old image
// is at its path is named as such: pointing at a backup that does not exist
// would send the user looking in the wrong place.
std::optional<Message> recover(const RemoteHandle& image, const MountedStaging& staging, bool moved_aside) {
    // What is on the device decides, not the step that failed, since a rename with a lost reply
    // may have taken place.
    auto backup = ftp_find_entry(staging.backup);
    // Unreadable staging folder: before the old image was ever moved it is
    // still at its path, which the message names first.
    if (!backup) return moved_aside ? check_note(staging, backup.error()) : staging_note(staging, backup.error());
    // Without a backup there is nothing to move back, so just the upload and the folder go.
    if (!backup.value()) {
        if (Status r = mounted_remove_staging(staging); !r) return staging_note(staging, r.error());
        return std::nullopt;
    }
    auto at_image = ftp_find_entry(image);
    if (!at_image) return check_note(staging, at_image.error());
    // This may be the new image that failed its last check or a file from elsewhere. It is not
    // overwritten; both files stay and the message says where the old one is.
    if (at_image.value()) {
        return msg("Kept the current destination and the previous image at {}.", staging.backup.path);
    }
    if (Status r = rename_read_back(staging.backup, image); !r) return check_note(staging, r.error());
    if (Status r = mounted_remove_staging(staging); !r) return staging_note(staging, r.error());
    return std::nullopt;
}

// Steps that run once the staging folder exists; the first failure is returned.
Status swap_in(const MountedImageEdit& edit, const MountedStaging& staging, const std::vector<std::uint8_t>& bytes,
               JobProgress& progress, std::shared_ptr<void>& session_hold, bool& moved_aside) {
    // The upload is complete and compared before the old image is touched, so failures up to here
    // cost nothing but the staging folder.
    if (Status s = upload(staging.new_file, bytes, kUploadPiece, &progress); !s) return s;
    if (Status s = mounted_verify_upload(staging.new_file, bytes, msg("FTP verification failed for the staged image."));
        !s) {
        return s;
    }
    // The new bytes were built from the snapshot. If the image on the device differs from it by
    // now, publishing would discard that change.
    if (Status s = mounted_verify_upload(edit.image, edit.snapshot,
                                         msg("The original D64 changed during the import. Retry the operation."));
        !s) {
        return s;
    }
    auto hold = ultimate_drive_access()->lock_session(*edit.client);
    if (!hold) return other(hold.error());
    // Handed to the caller so that the lock outlives this function and also covers recover.
    session_hold = std::move(hold).value();
    if (Status s = mounted_check_session(edit); !s) return s;
    if (auto refused = ultimate_check_image_unused(*edit.client, edit.image.path)) return other(*refused);
    // Checked before and after the drive query, so that its answer belongs to the client the image
    // handle still uses.
    if (Status s = mounted_check_session(edit); !s) return s;
    if (Status s = job_check_cancel(progress); !s) return s;
    // From here on the swap runs to its end: a cancel would only leave the
    // old image aside.
    moved_aside = true;  // from here on, maybe
    // The flag is set before the rename because a rename reported as failed may still have
    // happened; recover picks its wording by it.
    if (Status s = rename_read_back(edit.image, staging.backup); !s) return s;
    // Catches a change made between the comparison above and the rename. The backup then differs
    // from the snapshot, and recover moves it back if the image path is free.
    if (Status s = mounted_verify_upload(staging.backup, edit.snapshot, msg("The D64 changed before publication.")); !s) {
        return s;
    }
    // Looked up after the move, when the path should be free, so that a file written there in the
    // meantime is not replaced.
    auto appeared = ftp_find_entry(edit.image);
    if (!appeared) return std::move(appeared).take_error();
    if (appeared.value()) return other(msg("Another file appeared at the D64 destination."));
    if (Status s = rename_read_back(staging.new_file, edit.image); !s) return s;
    // If this fails, recover finds a file at the image path and keeps it together with the backup.
    return mounted_verify_upload(edit.image, bytes, msg("The updated D64 could not be verified at its final path."));
}

}  // namespace

// Letter case is levelled first, so "Game.d64" and "GAME.D64" share one folder name. The name is
// 23 characters long, however long the target's is.
std::string mounted_staging_folder_name(std::string_view target_name) {
    const std::string upper = ascii_upper(target_name);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::uint64_t value = 0;
    if (EVP_Digest(upper.data(), upper.size(), digest, &length, EVP_sha256(), nullptr) == 1 && length >= 8) {
        // Takes the first eight digest bytes, highest first: 01 02 up to 08 would give
        // 0x0102030405060708.
        for (int i = 0; i < 8; ++i) value = (value << 8) | digest[i];
    } else {
        // Without the crypto library the name still has to be the same for
        // the same target every time (FNV-1a, 64 bits).
        value = 0xcbf29ce484222325ULL;
        for (unsigned char c : upper) value = (value ^ c) * 0x100000001b3ULL;
    }
    return fmt::format("vw-d64-{:016x}", value);
}

Result<RemoteLocation, Message> mounted_validate_location(const std::string& location) {
    auto image = parse_ftp_disk_image_location(location);
    if (!image) return msg("Invalid remote D64 location.");
    // A location that points inside the image is refused, because publishing replaces the whole
    // file.
    if (!image->inner.empty()) return msg("Choose the remote D64 itself as the destination.");
    auto remote = parse_remote_location(image->image_url);
    if (!remote) return msg("Invalid remote D64 location.");
    // Only plain FTP sessions carry a device's client.
    if (remote->server.protocol != RemoteProtocol::Ftp || !ftp_has_ultimate(remote->server)) {
        return connect_to_check();
    }
    // Each part of the path is checked, the image's own name included, before a connection is
    // used.
    for (std::string_view part : path_parts(remote->path)) {
        if (Status s = check_remote_name(part); !s) return s.error().message;
        if (has_wildcard(part)) return msg("The destination contains an ambiguous wildcard.");
    }
    return std::move(remote).value();
}

Result<std::vector<std::uint8_t>> mounted_require_regular_file(const RemoteHandle& handle) {
    auto found = ftp_find_entry(handle);
    if (!found) return std::move(found).take_error();
    if (!found.value()) return Error(ErrorKind::NotFound, msg("entity not found"));
    const RemoteEntryInfo& info = *found.value();
    if (info.is_dir || info.is_link) return other(msg("The FTP image must be a regular file."));
    // Refuses by the listed size before any transfer; the check after the loop covers a listing
    // that was wrong.
    if (info.size >= kTooLarge) return Error(ErrorKind::FileTooLarge, msg("file too large"));
    auto reader = ftp_open_reader(handle);
    if (!reader) return std::move(reader).take_error();
    std::vector<std::uint8_t> bytes(kTooLarge);
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        auto n = (*reader)->read(reinterpret_cast<char*>(bytes.data() + filled), bytes.size() - filled);
        if (!n) return std::move(n).take_error();
        // A read may return less than was asked for, so the loop goes on until it gets 0, the end
        // of the file.
        if (*n == 0) break;
        filled += *n;
    }
    if (filled >= kTooLarge) return Error(ErrorKind::FileTooLarge, msg("file too large"));
    // A listed size of 0 is not compared. Any other must match what arrived: 174,848 listed and
    // 100,000 read is an error, so a broken transfer is not taken for the whole image.
    if (info.size != 0 && info.size != filled)
        return Error(ErrorKind::UnexpectedEof, msg("unexpected end of file"));
    bytes.resize(filled);
    return bytes;
}

// Downloads the whole file again and compares each byte. A successful import does this four times:
// for the staged file, the original, the backup and the final image.
Status mounted_verify_upload(const RemoteHandle& handle, const std::vector<std::uint8_t>& expected,
                             const Message& mismatch_text) {
    auto read = mounted_require_regular_file(handle);
    if (!read) return std::move(read).take_error();
    if (*read != expected) return other(mismatch_text);
    return {};
}

Status mounted_require_absent(const RemoteHandle& handle, const std::string& name_shown) {
    // A lookup that fails is returned as an error and not taken as absent.
    auto found = ftp_find_entry(handle);
    if (!found) return std::move(found).take_error();
    if (found.value()) {
        return Error(ErrorKind::AlreadyExists, msg("A file or folder named “{}” already exists.", name_shown));
    }
    return {};
}

Status mounted_check_session(const MountedImageEdit& edit) {
    if (!same_client(edit.image, edit.client)) return Error(ErrorKind::NotConnected, connect_to_check());
    return {};
}

Result<MountedStaging, Message> mounted_stage_paths(const RemoteHandle& target) {
    const std::size_t slash = target.path.rfind('/');
    if (slash == std::string::npos) return msg("Invalid FTP target.");
    const std::string name = target.path.substr(slash + 1);
    MountedStaging staging;
    staging.folder = ftp_child(ftp_parent(target), mounted_staging_folder_name(name));
    auto existing = ftp_find_entry(staging.folder);
    if (!existing) return existing.error().message;
    // A folder that recover left behind with a backup also ends up here, so a later import cannot
    // disturb that backup.
    if (existing.value()) {
        return msg("Another import or a recovery folder already exists at {}.", staging.folder.path);
    }
    if (Status s = make_dir_read_back(staging.folder); !s) {
        return msg("Could not reserve {}: {}", staging.folder.path, s.error().message);
    }
    // One value for both names shows that the two files belong together. They are just paths so
    // far; the folder is all that has been created.
    const std::uint64_t value = fresh_value();
    staging.new_file = ftp_child(staging.folder, fmt::format("new-{:016x}.tmp", value));
    staging.backup = ftp_child(staging.folder, fmt::format("original-{:016x}.bak", value));
    return staging;
}

// Does not delete the backup. Callers use it when there is none in the folder or after it has been
// moved back.
Status mounted_remove_staging(const MountedStaging& staging) {
    auto left = ftp_find_entry(staging.new_file);
    if (!left) return std::move(left).take_error();
    if (left.value()) {
        if (Status s = remove_file_read_back(staging.new_file); !s) return s;
    }
    return remove_dir_read_back(staging.folder);
}

Result<MountedImageEdit, Message> mounted_open_for_import(const std::string& location) {
    auto remote = mounted_validate_location(location);
    if (!remote) return remote.error();
    auto handle = ftp_handle_for(remote->server, remote->path);
    if (!handle) return handle.error().message;
    auto client = ftp_ultimate_client(*handle);
    if (!client) return connect_to_check();
    // The drives are asked before the download, so an image in use is refused without being
    // transferred.
    if (auto refused = ultimate_check_image_unused(*client, handle->path)) return *refused;
    auto bytes = mounted_require_regular_file(*handle);
    if (!bytes) return on_path(handle->path, bytes.error().message);
    return MountedImageEdit{*handle, std::move(bytes).value(), std::move(client)};
}

Status mounted_publish_import(const MountedImageEdit& edit, const std::vector<std::uint8_t>& bytes,
                              JobProgress& progress) {
    // Nothing has been created yet, so a cancel here needs no clean-up.
    if (Status s = job_check_cancel(progress); !s) return s;
    if (!same_client(edit.image, edit.client)) return other(connect_to_check());
    auto staging = mounted_stage_paths(edit.image);
    if (!staging) return other(staging.error());

    // Held from the device check until the swap or its recovery has ended.
    std::shared_ptr<void> session_hold;
    bool moved_aside = false;
    Status swapped = swap_in(edit, *staging, bytes, progress, session_hold, moved_aside);
    if (swapped) {
        // The staged file has become the image by now, which leaves the backup and the folder to
        // remove. The backup goes only after the final image was verified.
        Status cleaned = remove_file_read_back(staging->backup);
        if (cleaned) cleaned = remove_dir_read_back(staging->folder);
        if (!cleaned) {
            // Reported as an error although the import took effect, so the text says first that
            // the new image was verified.
            return other(msg("The updated D64 was verified. Could not clean up {}: {}", staging->folder.path,
                             cleaned.error().message));
        }
        return {};
    }
    const Error& e = swapped.error();
    const auto note = recover(edit.image, *staging, moved_aside);
    if (note) return other(on_path(edit.image.path, e.message) + Message::outside(". ") + *note);
    // A cancel is passed on as such when recovery left nothing to report; otherwise the note above
    // takes precedence, so the user learns where the files are.
    if (e.is_cancelled()) return e;
    return other(on_path(edit.image.path, e.message));
}

Result<Location> mounted_create_blank_d64(const RemoteServer& server, const std::string& folder_path,
                                          const std::string& file_name, const std::vector<std::uint8_t>& bytes) {
    if (server.protocol != RemoteProtocol::Ftp || !ftp_has_ultimate(server)) return other(connect_text());
    if (folder_path == "/") {
        return other(msg("Open a storage volume on the Ultimate first."));
    }
    for (std::string_view part : path_parts(folder_path)) {
        if (Status s = check_remote_name(part); !s) return other(s.error().message);
        if (has_wildcard(part)) return other(msg("Invalid FTP folder path."));
    }
    auto folder = ftp_handle_for(server, folder_path);
    if (!folder) return other(folder.error().message);
    auto client = ftp_ultimate_client(*folder);
    if (!client) return other(connect_text());
    const RemoteHandle target = ftp_child(*folder, file_name);
    if (Status s = mounted_require_absent(target, file_name); !s) return std::move(s).take_error();
    auto staging = mounted_stage_paths(target);
    if (!staging) return other(staging.error());

    auto publish = [&]() -> Status {
        // Sent as one piece and without progress, so this upload has no cancel point. The minimum
        // of 1 keeps the step above 0 for empty input.
        if (Status s = upload(staging->new_file, bytes, std::max<std::size_t>(bytes.size(), 1), nullptr); !s) return s;
        if (Status s = mounted_verify_upload(staging->new_file, bytes,
                                             msg("The staged disk image did not match the upload."));
            !s) {
            return s;
        }
        // Checked a second time because a file may have appeared during the upload.
        if (Status s = mounted_require_absent(target, file_name); !s) return s;
        if (!same_client(target, client)) return Error(ErrorKind::NotConnected, connect_text());
        if (Status s = rename_read_back(staging->new_file, target); !s) return s;
        return mounted_verify_upload(target, bytes,
                                     msg("Could not confirm the new disk image at its final path."));
    };
    Status published = publish();
    // Runs after success and failure alike. After success the staged file has been renamed away
    // and just the folder is left.
    Status removed = mounted_remove_staging(*staging);
    if (!removed) {
        Message note = staging_note(*staging, removed.error());
        if (!published) return other(published.error().message + Message::outside(". ") + std::move(note));
        // The image is in place here, but a leftover folder would block the next attempt for the
        // same name, so it is reported.
        return other(note);
    }
    if (!published) return other(on_path(target.path, published.error().message));
    return remote_url_with_path(server, target.path);
}

}  // namespace varnwick
