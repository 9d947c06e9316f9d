#include "infra/remote/upload_temp.hpp"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <mutex>
#include <random>
#include <set>

#include "domain/file_entry.hpp"
#include "domain/message.hpp"
#include "platform/temp_files.hpp"

namespace varnwick {
namespace {

constexpr std::size_t kLongestName = 255;
constexpr std::size_t kTagDigits = 8;
constexpr std::string_view kSuffix = ".part";

bool is_tag(std::string_view text) {
    if (text.size() != kTagDigits) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Built by hand: one format per uploaded file showed in a folder's upload.
std::string folder_key(const RemoteHandle& folder, std::string_view path) {
    std::string key;
    key.reserve(folder.server.user.size() + folder.server.host.size() + path.size() + 16);
    key += std::to_string(static_cast<int>(folder.kind));
    key += '\n';
    key += folder.server.user;
    key += '\n';
    key += folder.server.host;
    key += '\n';
    key += std::to_string(folder.server.port);
    key += '\n';
    key += path;
    return key;
}

std::string folder_key(const RemoteHandle& folder) { return folder_key(folder, folder.path); }

std::string parent_path(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The temporary files in use, by folder key + "\n" + name, in shards of
// their own: every upload of a folder's lanes marks one and unmarks it, and
// under one lock they queued behind each other.
struct InUseShard {
    std::mutex mutex;
    std::multiset<std::string> names;
};
constexpr std::size_t kInUseShards = 16;

struct SweepBook {
    std::mutex mutex;
    std::set<std::string> swept;  // folder keys
    std::set<std::string> left;   // folder key + "\n" + name
    // Counts the folders taken off `swept`: a thread that saw a folder swept
    // and no change since need not look again (see upload_temp_sweep).
    std::atomic<std::uint64_t> unswept{0};
    std::array<InUseShard, kInUseShards> in_use;
};

SweepBook& book() {
    static auto* b = new SweepBook;  // used by job threads until the process ends
    return *b;
}

InUseShard& in_use_shard(const std::string& key) {
    return book().in_use[std::hash<std::string>{}(key) % kInUseShards];
}

std::string file_key(const RemoteHandle& file) {
    const auto slash = file.path.rfind('/');
    const std::string_view path(file.path);
    const std::string_view folder = slash == 0 || slash == std::string::npos ? std::string_view("/") : path.substr(0, slash);
    std::string key = folder_key(file, folder);
    key += '\n';
    key += path.substr(slash + 1);
    return key;
}

}  // namespace

std::string upload_temp_tag() {
    thread_local std::mt19937 random{std::random_device{}()};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::uint32_t bits = random();
    std::string tag(kTagDigits, '0');
    for (std::size_t i = kTagDigits; i-- > 0; bits >>= 4) tag[i] = kDigits[bits & 0xF];
    return tag;
}

std::string upload_temp_name(std::string_view name, std::string_view tag) {
    // Put together by hand: every small file of a folder's upload takes one.
    std::string full;
    full.reserve(name.size() + tag.size() + kSuffix.size() + 2);
    full += '.';
    if (name.size() + tag.size() + kSuffix.size() + 2 <= kLongestName) {
        full += name;
        full += '.';
    }
    full += tag;
    full += kSuffix;
    return full;
}

bool is_upload_temp_name(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(kSuffix)) return false;
    const std::string_view body = name.substr(1, name.size() - 1 - kSuffix.size());
    const auto dot = body.rfind('.');
    const std::string_view tag = dot == std::string_view::npos ? body : body.substr(dot + 1);
    if (dot != std::string_view::npos && dot == 0) return false;  // "..{tag}.part"
    return is_tag(tag);
}

bool is_swept_temp_name(std::string_view name) {
    return is_upload_temp_name(name) || platform::is_temp_file_name(name);
}

UploadTempInUse::UploadTempInUse(const RemoteHandle& file) : key_(file_key(file)) {
    InUseShard& shard = in_use_shard(key_);
    std::lock_guard lock(shard.mutex);
    shard.names.insert(key_);
}

UploadTempInUse::~UploadTempInUse() {
    InUseShard& shard = in_use_shard(key_);
    std::lock_guard lock(shard.mutex);
    if (auto it = shard.names.find(key_); it != shard.names.end()) shard.names.erase(it);
}

void upload_temp_sweep(const RemoteClient& client, const RemoteHandle& folder, std::string_view fresh_name) {
    const std::string key = folder_key(folder);
    SweepBook& b = book();
    // Each file uploaded into a folder asks again: the thread remembers the
    // folder it last found swept, as long as no folder was taken off since.
    struct Seen {
        std::string key;
        std::uint64_t unswept = 0;
    };
    thread_local Seen seen;
    const std::uint64_t unswept = b.unswept.load();
    if (unswept == seen.unswept && key == seen.key) return;
    {
        std::lock_guard lock(b.mutex);
        const bool first = b.swept.insert(key).second;
        seen = Seen{key, unswept};
        if (!first) return;
    }
    // The client's own listing: a name elsewhere in the folder that no
    // place can hold must not keep our files there.
    auto listed = client.list(folder, CancelFlag());
    if (!listed) {
        std::lock_guard lock(b.mutex);
        b.swept.erase(key);
        ++b.unswept;
        return;
    }
    const auto& entries = listed->entries;
    const RemoteEntry* fresh =
        find_by_exact_name(entries, fresh_name, [](const RemoteEntry& e) -> const std::string& { return e.name; });
    // The server's clock now, as it stamped the file just written.
    constexpr FileTime kSilentTicks = kUploadTempSilentSeconds * 10'000'000;
    const bool have_now = fresh != nullptr && fresh->info.modified.has_value();
    const FileTime silent_before = have_now ? fresh->info.modified.value() - kSilentTicks : FileTime{0};
    for (const auto& entry : entries) {
        if (entry.info.is_dir || !is_swept_temp_name(entry.name)) continue;
        const std::string item = key + "\n" + entry.name;
        {
            InUseShard& shard = in_use_shard(item);
            std::lock_guard lock(shard.mutex);
            if (shard.names.count(item) != 0) continue;
        }
        bool noted = false;
        {
            std::lock_guard lock(b.mutex);
            noted = b.left.erase(item) != 0;
        }
        const bool silent = have_now && entry.info.modified && *entry.info.modified < silent_before;
        if (noted || silent) (void)client.remove_file(remote_child(folder, entry.name));
    }
}

void upload_temp_folder_made(const RemoteHandle& folder) {
    SweepBook& b = book();
    std::lock_guard lock(b.mutex);
    b.swept.insert(folder_key(folder));
}

void upload_temp_left_behind(const RemoteHandle& file) {
    RemoteHandle folder = file;
    folder.path = parent_path(file.path);
    SweepBook& b = book();
    std::lock_guard lock(b.mutex);
    b.left.insert(file_key(file));
    b.swept.erase(folder_key(folder));
    ++b.unswept;
}

std::string upload_aside_name(std::string_view name, std::string_view tag) {
    std::string full = fmt::format(".{}.{}.old", name, tag);
    if (full.size() <= kLongestName) return full;
    return fmt::format(".{}.old", tag);
}

Status upload_replace_aside(const std::string& temp, const std::string& target, const ReplaceSteps& steps) {
    const auto slash = target.rfind('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash);
    const std::string aside_name = upload_aside_name(name, upload_temp_tag());
    const std::string aside = folder + "/" + aside_name;
    if (Status moved = steps.rename(target, aside); !moved) {
        return Error(moved.error().kind,
                     msg("The server refused the rename that replaces “{}”; the old file was kept: {}", name,
                         moved.error().message));
    }
    Status placed = steps.rename(temp, target);
    if (placed) {
        (void)steps.remove(aside);
        return {};
    }
    if (steps.rename(aside, target)) {
        return Error(placed.error().kind,
                     msg("The server refused the rename that replaces “{}”; the old file was kept: {}", name,
                         placed.error().message));
    }
    return Error(placed.error().kind,
                 msg("The old content of “{}” is kept as “{}”: {}", name, aside_name, placed.error().message));
}

}  // namespace varnwick
