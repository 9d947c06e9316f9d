/*
 * Turns paths on an MTP device into objects and carries out the file operations on them. on_device
 * finds the device and runs an operation's body with a fresh Walker; its lookup tries the path
 * cache, and otherwise finds the parent and lists it, which caches the children too. The resolve
 * functions make a missing path an error and refuse levels an operation cannot work on. Making a
 * folder, renaming and uploading check the new name against children just asked of the device, and
 * changes drop the cached entries of the paths they were given.
 */
#include "infra/mtp/mtp_items.hpp"

#include <algorithm>
#include <charconv>

#include "domain/message.hpp"
#include "domain/unicode_text.hpp"
#include "infra/mtp/mtp_devices.hpp"

namespace varnwick {
namespace {

// Storages are kept apart from objects because items can be put into them like into a folder, yet
// they cannot be renamed, moved or removed.
enum class Level : std::uint8_t { Device, Storage, Object };

// What a path leads to on the device.
struct Found {
    Level level = Level::Object;
    MtpObject facts;  // a storage: its description as name, the storage id, a folder

    // These two ids are what the cache keeps of an item; Walker::confirm asks the device for the
    // rest.
    MtpRef ref() const { return MtpRef{facts.storage, facts.id}; }
    bool is_folder() const { return level != Level::Object || facts.is_folder; }
};

using Lookup = Result<std::optional<Found>>;

// Presents a storage as a folder, so the walk can treat both alike. All storages get the id
// kMtpStorageTop, so only the `storage` field holds their own number. Without a description the
// name is that number in eight hex digits: 0x00010001 becomes "Storage 00010001".
MtpObject storage_object(const MtpStorage& s) {
    MtpObject o;
    o.id = kMtpStorageTop;
    o.storage = s.id;
    o.name = s.description.empty() ? fmt::format("Storage {:08X}", s.id) : s.description;
    o.is_folder = true;
    return o;
}

// A component that may carry an object id: "name (#id)".
struct Address {
    std::string_view name;
    std::optional<std::uint32_t> id;
};

// In "a.jpg (#4711)", 13 characters, " (#" is found at 5, so the digits start at 8 and are 13 - 5
// - 4 = 4 long: name "a.jpg", id 4711. A component that does not fit the form comes back whole,
// with no id. The name is a view into the component, which must outlive it.
Address parse_address(std::string_view component) {
    // The shortest text that fits is " (#1)", five characters with an empty name.
    if (component.size() < 5 || component.back() != ')') return {component, std::nullopt};
    // The last " (#" counts, so a name may hold one itself: "x (#2) (#9)" is the name "x (#2)"
    // with the id 9.
    const auto open = component.rfind(" (#");
    if (open == std::string_view::npos) return {component, std::nullopt};
    const std::string_view digits = component.substr(open + 3, component.size() - open - 4);
    std::uint32_t id = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
    // The digits must be used up and fit 32 bits: "a (#12x)" and "a (#4294967296)" stay plain
    // names.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return {component, std::nullopt};
    return {component.substr(0, open), id};
}

// The component each item is reached by: its name, unless an earlier item
// already answers to that name (ASCII letters in any case).
std::vector<std::string> addresses_of(const std::vector<MtpObject>& items) {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Only earlier items are compared, so the first of a name keeps it bare: "A.jpg" with id
        // 7, then "a.jpg" with id 9, give "A.jpg" and "a.jpg (#9)". The output keeps the order of
        // the items, which Walker::listed needs to pair them by index.
        const bool taken =
            std::any_of(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i),
                        [&](const MtpObject& o) { return ascii_equal_ignore_case(o.name, items[i].name); });
        out.push_back(taken ? mtp_id_address(items[i].name, items[i].id) : items[i].name);
    }
    return out;
}

// The bare name matches in any ASCII case. The id form needs the exact name besides the id, so an
// old address does not reach an object that has since been given another name.
bool answers_to(const MtpObject& item, std::string_view component) {
    if (ascii_equal_ignore_case(item.name, component)) return true;
    const Address a = parse_address(component);
    return a.id && *a.id == item.id && item.name == a.name;
}

// Walks paths for one run on one connection, which it holds by reference and must not outlive.
// device_ is the server's host, the same key the operations pass to mtp_cache_forget.
class Walker {
public:
    Walker(MtpConnection& c, const RemoteServer& server) : c_(c), device_(server.host) {}

    // Asks the device on each call and leaves the path cache alone. The device level has no object
    // to list, so its children are made from the storages; for a storage the parent id passed on
    // is kMtpStorageTop.
    Result<std::vector<MtpObject>> children(const Found& folder) {
        if (folder.level == Level::Device) {
            auto storages = c_.storages();
            if (!storages) return std::move(storages).take_error();
            std::vector<MtpObject> out;
            for (const auto& s : storages.value()) out.push_back(storage_object(s));
            return out;
        }
        return c_.children(folder.facts.storage, folder.facts.id);
    }

    // The children with the components that reach them, all remembered.
    Result<std::vector<std::pair<MtpObject, std::string>>> listed(const Found& folder, std::string_view path) {
        auto kids = children(folder);
        if (!kids) return std::move(kids).take_error();
        const auto names = addresses_of(kids.value());
        std::vector<std::pair<MtpObject, std::string>> out;
        out.reserve(names.size());
        for (std::size_t i = 0; i < names.size(); ++i) {
            const MtpObject& o = kids.value()[i];
            // Remembered by address, not by name, so a later item of the same name does not
            // overwrite the entry of the first.
            mtp_cache_remember(device_, remote_child_path(path, names[i]), MtpRef{o.storage, o.id});
            out.emplace_back(o, names[i]);
        }
        return out;
    }

    // Works back from the end: "/Card/DCIM/a.jpg" is tried in the cache, then "/Card/DCIM", then
    // "/Card", until a hit is confirmed or "/" is reached, which needs no request. Coming back,
    // each folder is listed and the next component picked from it. An empty optional means nothing
    // is there; an Error means the device could not tell.
    Lookup lookup(std::string_view path) {
        if (path == "/") return std::optional<Found>(Found{Level::Device, MtpObject{0, 0, 0, "", true, 0, {}}});
        const auto [parent, component] = mtp_split_parent(path);
        // A hint that confirm turns down is no failure; the walk below finds the path afresh.
        if (auto cached = mtp_cache_find(device_, path)) {
            if (auto hit = confirm(*cached, parent, component)) return std::optional<Found>(std::move(*hit));
        }
        auto above = lookup(parent);
        // Below a missing item or a file nothing can exist, so both give the empty result; only a
        // real failure is passed on as an Error.
        if (!above || !above.value() || !above.value()->is_folder()) {
            if (above && above.value()) return std::optional<Found>();
            return above;
        }
        auto kids = listed(**above, parent);
        if (!kids) return std::move(kids).take_error();
        const auto& list = kids.value();
        // Bare names are tried over the whole list before the id form. A file really called "a.jpg
        // (#9)" is thus reached by its name even if an earlier "a.jpg" has the id 9.
        auto it = std::find_if(list.begin(), list.end(),
                               [&](const auto& k) { return ascii_equal_ignore_case(k.first.name, component); });
        if (it == list.end()) {
            it = std::find_if(list.begin(), list.end(), [&](const auto& k) { return answers_to(k.first, component); });
        }
        if (it == list.end()) return std::optional<Found>();
        const Level level = above.value()->level == Level::Device ? Level::Storage : Level::Object;
        return std::optional<Found>(Found{level, it->first});
    }

private:
    // A cached object that is still there under a name the component reaches.
    std::optional<Found> confirm(MtpRef ref, std::string_view parent, std::string_view component) {
        // Storages sit directly under "/" and objects do not, so a ref of the wrong sort for this
        // parent is turned down. The storage number is compared because the object id is the same
        // for all storages.
        if (ref.object == kMtpStorageTop) {
            if (parent != "/") return std::nullopt;
            auto storages = c_.storages();
            if (!storages) return std::nullopt;
            for (const auto& s : storages.value()) {
                MtpObject o = storage_object(s);
                if (s.id == ref.storage && answers_to(o, component)) return Found{Level::Storage, o};
            }
            return std::nullopt;
        }
        if (parent == "/") return std::nullopt;
        auto o = c_.object(ref.object);
        // A failed query counts as a stale hint too, so lookup goes on to list the parent. Storage
        // and name are compared because an id that still exists does not show that it stands for
        // the same item.
        if (!o || o->storage != ref.storage || !answers_to(o.value(), component)) return std::nullopt;
        return Found{Level::Object, std::move(o).value()};
    }

    MtpConnection& c_;
    std::string device_;
};

// Runs `body` (Walker&, MtpConnection&) on the server's device.
template <class T, class F>
Result<T> on_device(const RemoteServer& server, F&& body) {
    // A device that is not found ends the operation before `body` runs. The Walker lives only as
    // long as the run, so `body` must not hand out references to it.
    auto device = mtp_find_device(server);
    if (!device) return std::move(device).take_error();
    return mtp_run<T>(device.value(), [&](MtpConnection& c) -> Result<T> {
        Walker walker(c, server);
        return body(walker, c);
    });
}

// Makes lookup's empty result a NotFound error, for operations that need the item to exist.
Result<Found> resolve(Walker& w, const RemoteServer& server, std::string_view path) {
    auto found = w.lookup(path);
    if (!found) return std::move(found).take_error();
    if (!found.value()) return mtp_missing_error(server, path);
    return std::move(*found.value());
}

// A folder that may receive items: a storage or a folder in one.
Result<Found> resolve_receiving_folder(Walker& w, const RemoteServer& server, std::string_view path) {
    auto folder = resolve(w, server, path);
    if (!folder) return folder;
    // The level has to be tested first: is_folder is also true for the device itself.
    if (folder->level == Level::Device) return mtp_device_root_error();
    if (!folder->is_folder()) return Error(ErrorKind::NotADirectory, remote_server_url(server) + std::string(path));
    return folder;
}

// An item that may be changed: anything but the device and its storages.
Result<Found> resolve_changeable(Walker& w, const RemoteServer& server, std::string_view path) {
    auto item = resolve(w, server, path);
    if (!item) return item;
    if (item->level != Level::Object) {
        return Error(ErrorKind::PermissionDenied, msg("The storages of a device cannot be changed"));
    }
    return item;
}

Error already_exists(std::string_view name) {
    return Error(ErrorKind::AlreadyExists, msg("“{}” already exists", name));
}

// The first item of the folder that answers to `name`, other than `except`.
std::optional<MtpObject> sibling_named(const std::vector<MtpObject>& items, std::string_view name,
                                       std::optional<std::uint32_t> except = std::nullopt) {
    // Compares the items' own names, not their addresses. Without `except` no item is left out,
    // since an id never equals an empty optional.
    for (const auto& o : items)
        if (o.id != except && ascii_equal_ignore_case(o.name, name)) return o;
    return std::nullopt;
}

RemoteEntryInfo info_of(const MtpObject& o) {
    RemoteEntryInfo info;
    info.is_dir = o.is_folder;
    info.size = o.is_folder ? 0 : o.size;
    // A time that is missing or lies before 1970 leaves `modified` as it was constructed.
    if (o.modified && *o.modified >= 0) info.modified = file_time_from_unix(*o.modified);
    return info;
}

}  // namespace

std::string mtp_id_address(std::string_view name, std::uint32_t id) { return fmt::format("{} (#{})", name, id); }

// "/Card/DCIM/a.jpg" gives "/Card/DCIM" and "a.jpg", and "/Card" gives "/" and "Card". Text
// without a slash counts as a name in the root. Both parts are copies, so they do not depend on
// `path` staying alive.
std::pair<std::string, std::string> mtp_split_parent(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {"/", std::string(path)};
    return {slash == 0 ? std::string("/") : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

Error mtp_missing_error(const RemoteServer& server, std::string_view path) {
    return Error(ErrorKind::NotFound, remote_server_url(server) + std::string(path));
}

Error mtp_device_root_error() {
    return Error(ErrorKind::PermissionDenied,
                 msg("Files cannot be put in the device root — open one of its storages"));
}

RemoteMetadata mtp_metadata(const RemoteServer& server, std::string_view path) {
    return on_device<std::optional<RemoteEntryInfo>>(
        server, [&](Walker& w, MtpConnection&) -> Result<std::optional<RemoteEntryInfo>> {
            auto found = w.lookup(path);
            if (!found) return std::move(found).take_error();
            // Nothing at the path is an answer here, not a failure, which is why lookup is called
            // instead of resolve.
            if (!found.value()) return std::optional<RemoteEntryInfo>();
            return std::optional<RemoteEntryInfo>(info_of(found.value()->facts));
        });
}

Result<RemoteListing> mtp_list(const RemoteServer& server, std::string_view folder, const CancelFlag& cancel) {
    if (cancel.is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
    auto listed = on_device<RemoteListing>(server, [&](Walker& w, MtpConnection&) -> Result<RemoteListing> {
        auto found = resolve(w, server, folder);
        if (!found) return std::move(found).take_error();
        if (!found->is_folder())
            return Error(ErrorKind::NotADirectory, remote_server_url(server) + std::string(folder));
        // Finding the folder may have taken several requests, so the flag is looked at again
        // before the listing. It is not passed to the connection: a request under way runs to its
        // end.
        if (cancel.is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
        auto kids = w.listed(found.value(), folder);
        if (!kids) return std::move(kids).take_error();
        RemoteListing listing;
        for (auto& [object, address] : kids.value()) {
            RemoteEntry e;
            e.name = object.name;
            e.info = info_of(object);
            // Set only where the bare name would reach an earlier item; the entry still shows the
            // device's own name.
            if (address != object.name) e.address = address;
            listing.entries.push_back(std::move(e));
        }
        return listing;
    });
    // A cancel that came during the listing discards the finished result, while a listing that
    // failed keeps its own error.
    if (listed && cancel.is_cancelled()) return Error(ErrorKind::Interrupted, std::string());
    return listed;
}

std::optional<VolumeSpace> mtp_free_space(const RemoteServer& server, std::string_view path) {
    auto space = on_device<VolumeSpace>(server, [&](Walker& w, MtpConnection& c) -> Result<VolumeSpace> {
        auto storages = c.storages();
        if (!storages) return std::move(storages).take_error();
        std::optional<std::uint32_t> wanted;
        // In "/Card/DCIM" the next slash is at 5, so 5 - 1 = 4 characters from position 1 give
        // "Card". For "/" the part is empty and `wanted` stays unset. The path must hold at least
        // its leading slash, or substr throws.
        const auto first_part = path.substr(
            1, path.find('/', 1) == std::string_view::npos ? std::string_view::npos : path.find('/', 1) - 1);
        if (!first_part.empty()) {
            auto storage = resolve(w, server, std::string("/") + std::string(first_part));
            if (!storage) return std::move(storage).take_error();
            wanted = storage->facts.storage;
        }
        for (const auto& s : storages.value()) {
            // For the device root the first storage with a capacity above 0 is taken; one that
            // reports 0 is passed over.
            if (wanted ? s.id == *wanted : s.capacity > 0) return VolumeSpace{s.capacity, s.free};
        }
        return Error(ErrorKind::NotFound, std::string());
    });
    if (!space) return std::nullopt;
    return space.value();
}

Status mtp_make_dir(const RemoteServer& server, std::string_view path) {
    const auto [parent, name] = mtp_split_parent(path);
    auto made = on_device<void>(server, [&](Walker& w, MtpConnection& c) -> Status {
        auto folder = resolve_receiving_folder(w, server, parent);
        if (!folder) return std::move(folder).take_error();
        auto kids = w.children(folder.value());
        if (!kids) return std::move(kids).take_error();
        // A device may accept a second item of the same name, so the clash has to be found here,
        // before the folder is made.
        if (sibling_named(kids.value(), name)) return already_exists(name);
        auto id = c.make_folder(folder->facts.storage, folder->facts.id, name);
        if (!id) return std::move(id).take_error();
        return {};
    });
    // An older entry under this path would hold the id of another object, not of the new folder.
    if (made) mtp_cache_forget(server.host, path);
    return made;
}

Status mtp_remove(const RemoteServer& server, std::string_view path, bool folder) {
    auto removed = on_device<void>(server, [&](Walker& w, MtpConnection& c) -> Status {
        auto found = resolve_changeable(w, server, path);
        if (!found) return std::move(found).take_error();
        // The caller says which sort of item it means to remove, and a mismatch is refused before
        // anything is changed.
        if (found->facts.is_folder != folder) {
            return Error(folder ? ErrorKind::NotADirectory : ErrorKind::IsADirectory,
                         remote_server_url(server) + std::string(path));
        }
        if (folder) {
            // Asked of the device at this point, since the answer must reflect what the folder
            // holds now.
            auto kids = w.children(found.value());
            if (!kids) return std::move(kids).take_error();
            if (!kids->empty())
                return Error(ErrorKind::DirectoryNotEmpty, msg("The folder “{}” is not empty", found->facts.name));
        }
        return c.remove(found->facts.id);
    });
    if (removed) mtp_cache_forget(server.host, path);
    return removed;
}

// Sets the name, then moves, and skips either step when it would change nothing. "/Card/A/x.jpg"
// to "/Card/A/y.jpg" only sets the name, to "/Card/B/x.jpg" only moves, and to "/Card/B/y.jpg"
// does both.
Status mtp_rename(const RemoteServer& server, std::string_view from, std::string_view to) {
    const auto [old_parent, old_name] = mtp_split_parent(from);
    const auto [new_parent, new_name] = mtp_split_parent(to);
    auto renamed = on_device<void>(server, [&](Walker& w, MtpConnection& c) -> Status {
        auto item = resolve_changeable(w, server, from);
        if (!item) return std::move(item).take_error();
        auto target = resolve_receiving_folder(w, server, new_parent);
        if (!target) return std::move(target).take_error();
        auto kids = w.children(target.value());
        if (!kids) return std::move(kids).take_error();
        // The item itself is left out of the check, so a change of case alone, "a.jpg" to "A.jpg",
        // goes through.
        if (sibling_named(kids.value(), new_name, item->facts.id)) return already_exists(new_name);

        const std::uint32_t id = item->facts.id;
        // Compared by ids, not by path text, so the same folder written in another case is still
        // the same folder.
        const bool same_folder = target->facts.storage == item->facts.storage && target->facts.id == item->facts.parent;
        const bool new_label = item->facts.name != new_name;
        // Name first: a move that fails afterwards can take the old name back.
        if (new_label) {
            if (auto named = c.set_name(id, new_name); !named) return named;
        }
        if (same_folder) return {};
        auto moved = c.move(id, target->facts.storage, target->facts.id);
        // The outcome of restoring the name is dropped; the caller gets the error of the move.
        if (!moved && new_label) (void)c.set_name(id, item->facts.name);
        return moved;
    });
    if (renamed) {
        mtp_cache_forget(server.host, from);
        mtp_cache_forget(server.host, to);
    }
    return renamed;
}

Status mtp_upload(const RemoteServer& server, std::string_view folder, std::string_view name,
                  const std::string& local_file, bool replace) {
    const std::string file_name(name);
    auto sent = on_device<void>(server, [&](Walker& w, MtpConnection& c) -> Status {
        auto target = resolve_receiving_folder(w, server, folder);
        if (!target) return std::move(target).take_error();
        // This list serves twice: to find an item of the same name and, after a failed send, to
        // tell what the send left behind.
        auto before = w.children(target.value());
        if (!before) return std::move(before).take_error();
        const auto old = sibling_named(before.value(), file_name);
        // Even with `replace`, a folder is not given up for a file.
        if (old && (!replace || old->is_folder)) return already_exists(file_name);

        // The new file is sent beside the old one (a folder may hold both)
        // and the old one goes only once the new one is complete.
        auto id = c.send_file(target->facts.storage, target->facts.id, file_name, local_file);
        if (!id) {
            // Whatever the device kept of the failed send goes too.
            if (auto after = w.children(target.value())) {
                // Only an object that is new since `before` and bears exactly this name is
                // removed. With ids 4 and 9 before and 4, 9 and 12 after, only 12 can go, so an
                // old file 9 of the same name outlives the failed send.
                for (const auto& o : after.value()) {
                    const bool was_there =
                        std::any_of(before->begin(), before->end(), [&](const MtpObject& b) { return b.id == o.id; });
                    if (!was_there && o.name == file_name) (void)c.remove(o.id);
                }
            }
            return std::move(id).take_error();
        }
        // Both files may bear the same name now, so the old one is removed by its id. If that
        // fails, its error is returned and the new file stays.
        if (old) return c.remove(old->id);
        return {};
    });
    // Done after a failure as well, because a run that fails partway may already have changed what
    // the folder holds.
    mtp_cache_forget(server.host, remote_child_path(folder, name));
    return sent;
}

Result<MtpFileRef> mtp_resolve_file(const RemoteServer& server, std::string_view path) {
    return on_device<MtpFileRef>(server, [&](Walker& w, MtpConnection&) -> Result<MtpFileRef> {
        auto found = resolve(w, server, path);
        if (!found) return std::move(found).take_error();
        if (found->is_folder()) return Error(ErrorKind::IsADirectory, remote_server_url(server) + std::string(path));
        // The size goes along because MtpReader takes it as the end of the file.
        return MtpFileRef{found->ref(), found->facts.size};
    });
}

}  // namespace varnwick
