#include "infra/remote/remote_entry.hpp"

#include <fmt/format.h>

#include "domain/message.hpp"

namespace varnwick {
namespace {

bool is_control(char32_t cp) { return cp <= 0x1F || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

Status check_remote_name(std::string_view name) {
    bool bad = name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos;
    // Bytes that are not UTF-8 are a name all the same (SFTP and FTP servers
    // keep names as bytes); the item is reached by them and shown with
    // replacement marks.
    for (std::size_t pos = 0; !bad && pos < name.size();) {
        if (const auto byte = static_cast<unsigned char>(name[pos]); byte < 0x80) {
            bad = is_control(byte);
            ++pos;
            continue;
        }
        const auto cp = next_code_point(name, pos);
        bad = cp && is_control(*cp);
    }
    if (!bad) return {};
    return Error(ErrorKind::InvalidData, msg("Invalid filename in remote directory"));
}

Status check_remote_name_of_entry(std::string_view name) {
    Status checked = check_remote_name(name);
    if (checked) return checked;
    Error e = std::move(checked).take_error();
    e.message = msg("{}: {}", e.message, Message::outside(escaped_unprintable(name)));
    return e;
}

std::string remote_child_path(std::string_view folder, std::string_view name) {
    std::string out(folder == "/" ? std::string_view() : folder);
    out += '/';
    out.append(name);
    return out;
}

EntryInfo entry_info_of_remote(const RemoteEntryInfo& info, std::string_view name) {
    EntryInfo e;
    e.attributes = info.attributes;
    e.size = info.is_dir ? 0 : info.size;
    e.modified = info.modified;
    e.accessed = info.accessed;
    e.is_dir = info.is_dir;
    e.hidden = !name.empty() && name.front() == '.';
    return e;
}

std::vector<FileEntry> remote_entries(const std::vector<RemoteEntry>& entries, const RemoteServer& server,
                                      std::string_view folder) {
    std::vector<FileEntry> out;
    out.reserve(entries.size());
    // The server's part of every item's address, made once: made per item
    // it cost a large folder's listing a tenth of its time. An SMB address
    // is written with the path's separators turned, so it is made whole.
    const bool by_base = server.protocol != RemoteProtocol::Smb;
    const std::string base = by_base ? remote_url_with_path(server, "") : std::string();
    for (const RemoteEntry& r : entries) {
        std::string shown = to_valid_utf8(r.name);
        const std::string child = remote_child_path(folder, r.address.empty() ? r.name : r.address);
        std::string address;
        if (by_base) {
            std::string_view path = child;
            while (!path.empty() && path.front() == '/') path.remove_prefix(1);
            address.reserve(base.size() + path.size());
            address.append(base).append(path);
        } else {
            address = remote_url_with_path(server, child);
        }
        FileEntry e = entry_from_info(shown, shown, std::move(address), entry_info_of_remote(r.info, r.name));
        e.is_link = r.info.is_link;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace varnwick
