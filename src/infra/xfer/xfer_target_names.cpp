#include "infra/xfer/xfer_target_names.hpp"

#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "domain/unicode_text.hpp"
#include "infra/remote/remote_entry.hpp"
#include "infra/smb/smb_fs.hpp"

#include <fmt/format.h>

namespace varnwick {
namespace {

bool has_any_of(std::string_view name, std::string_view bytes) { return name.find_first_of(bytes) != name.npos; }

bool has_control(std::string_view name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

// The characters an SMB path component must not hold: ":" would name a
// stream of another file, the rest are wildcards or separators.
constexpr std::string_view kNotOnSmb = "\\/:*?\"<>|";

Error named(const std::string& shown, Error e) {
    e.message = msg("{}: {}", Message::outside(shown), e.message);
    return e;
}

}  // namespace

std::string xfer_source_name(std::string_view source) {
    if (auto image = parse_ftp_disk_image_location(source); image && !image->inner.empty()) return image->inner;
    if (auto name = remote_file_name(source)) return *name;
    if (auto name = path_file_name(source)) return std::string(*name);
    return {};
}

XferTargetNames::XferTargetNames(const TransferEndpoint& folder) : kind_(folder.kind) {
    if (folder.kind == EndpointKind::Remote) remote_ = folder.remote->kind;
    if (folder.kind == EndpointKind::Local) local_.emplace(folder.location);
}

std::string XferTargetNames::key(std::string_view name) const {
    // A share or a phone finds a file whatever the case of its letters.
    if (remote_ == RemoteKind::Smb || remote_ == RemoteKind::Mtp) return full_lower(name);
    return std::string(name);
}

Status XferTargetNames::check(std::string_view name) const {
    if (!remote_) return {};
    const std::string shown = escaped_unprintable(name);
    switch (*remote_) {
        case RemoteKind::Smb:
            if (is_valid_utf8(name) && !has_control(name) && !has_any_of(name, kNotOnSmb)) return {};
            // The two refusals a share's own client gives, said alike here.
            if (!is_valid_utf8(name)) return named(shown, smb_name_not_text_error());
            if (has_any_of(name, "\\")) return named(shown, xfer_backslash_name_error(RemoteKind::Smb));
            return Error(ErrorKind::InvalidData, msg("The name “{}” is not valid on an SMB share", shown));
        case RemoteKind::Mtp:
            if (is_valid_utf8(name) && !has_control(name)) return {};
            return Error(ErrorKind::InvalidData, msg("The name “{}” is not valid on this device", shown));
        case RemoteKind::Ftp:
            // A command line ends at the first line break: the rest would
            // be read as another command.
            if (!has_any_of(name, std::string_view("\r\n\0", 3))) return {};
            return Error(ErrorKind::InvalidData, msg("The name “{}” cannot be sent to an FTP server", shown));
        case RemoteKind::Sftp:
            return {};
    }
    return {};
}

Status XferTargetNames::claim(std::string_view name, std::string_view shown, std::string_view path) {
    if (local_) return local_->claim(name, shown, path);
    if (Status s = check(name); !s) return s;
    auto [it, fresh] = claimed_.try_emplace(key(name), Claim{std::string(shown), std::string(path)});
    if (fresh) return {};
    const Claim& first = it->second;
    const bool same_look = first.shown == shown;
    return one_target_name_error(same_look ? first.path : first.shown, same_look ? path : shown, name);
}

}  // namespace varnwick
