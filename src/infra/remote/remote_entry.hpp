#pragma once
// Items of remote folders as the protocol clients give them, the checks on
// the names servers send, and their conversion into the entries panels show.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/file_entry.hpp"
#include "domain/remote.hpp"
#include "domain/result.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {

// What a client knows of one remote path.
struct RemoteEntryInfo {
    std::optional<std::string> attributes;  // the server's permission text
    std::uint64_t size = 0;                 // meaningless for folders
    OptFileTime modified;
    OptFileTime accessed;
    bool is_dir = false;  // for a link: its target is a folder, as far as the client can tell
    bool is_link = false;

    bool operator==(const RemoteEntryInfo&) const = default;
};

// One item of a remote folder listing.
struct RemoteEntry {
    std::string name;
    RemoteEntryInfo info;
    // The path component that reaches the item when its name alone does not
    // (an MTP folder may hold two items of one name); empty: the name.
    std::string address = {};

    bool operator==(const RemoteEntry&) const = default;
};

// A listing; `skipped_names` counts names a client left out on its own.
struct RemoteListing {
    std::vector<RemoteEntry> entries;
    std::uint64_t skipped_names = 0;
};

// Refuses a name that is empty, "." or "..", holds "/" or "\" or a control
// character (U+0000–U+001F, U+007F–U+009F): InvalidData, "Invalid filename in
// remote directory". Bytes that are not UTF-8 are no reason: servers keep
// names as bytes.
Status check_remote_name(std::string_view name);
// The same refusal naming the entry, its bytes shown unambiguously (a control
// character or a byte that is not UTF-8 as \xNN): "…: a\x01b".
Status check_remote_name_of_entry(std::string_view name);

// "/" + name at the root, else folder + "/" + name.
std::string remote_child_path(std::string_view folder, std::string_view name);

// The EntryInfo of a remote item: folders count 0 bytes, a name beginning
// with "." is hidden.
EntryInfo entry_info_of_remote(const RemoteEntryInfo& info, std::string_view name);

// The entries of a listing of `folder` on `server`, in the same order, each
// reached through its full location URL holding the name's raw bytes and
// shown with bytes that are not UTF-8 replaced.
std::vector<FileEntry> remote_entries(const std::vector<RemoteEntry>& entries, const RemoteServer& server,
                                      std::string_view folder);

// The first item whose name equals `name` byte for byte.
template <class Item, class NameOf>
const Item* find_by_exact_name(const std::vector<Item>& items, std::string_view name, NameOf name_of) {
    auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return name_of(i) == name; });
    return it == items.end() ? nullptr : &*it;
}

// The first item from `from` on whose name equals `name` with only the ASCII
// letters compared without regard to case; call again past it for the next.
template <class Item, class NameOf>
typename std::vector<Item>::const_iterator find_by_ascii_name(typename std::vector<Item>::const_iterator from,
                                                              typename std::vector<Item>::const_iterator end,
                                                              std::string_view name, NameOf name_of) {
    return std::find_if(from, end, [&](const Item& i) { return ascii_equal_ignore_case(name_of(i), name); });
}

}  // namespace varnwick
