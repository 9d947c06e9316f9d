#include "infra/duplicates/move_journal.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "domain/media_path.hpp"
#include "domain/path_text.hpp"
#include "domain/unicode_text.hpp"
#include "infra/duplicates/local_media_path.hpp"
#include "platform/fd_io.hpp"
#include "platform/local_fs.hpp"
#include "platform/posix_error.hpp"
#include "platform/safe_replace.hpp"
#include "platform/trash.hpp"

namespace varnwick {
namespace {

using OrderedJson = nlohmann::ordered_json;

Error invalid_data(std::string text) { return Error(ErrorKind::InvalidData, std::move(text)); }

// A path that is not UTF-8 is written twice: readable (invalid bytes as
// U+FFFD) under its key, and exactly, percent-escaped, under "<key>Bytes".
void put_path(OrderedJson& object, const char* key, const std::string& path) {
    if (is_valid_utf8(path)) {
        object[key] = path;
        return;
    }
    object[key] = to_valid_utf8(path);
    object[std::string(key) + "Bytes"] = platform::trash_encode_path(path);
}

Result<std::string> string_field(const nlohmann::json& value, const char* key) {
    const auto it = value.find(key);
    if (it == value.end()) return invalid_data(fmt::format("missing field `{}`", key));
    if (!it->is_string()) return invalid_data(fmt::format("invalid type for field `{}`, expected a string", key));
    const auto exact = value.find(std::string(key) + "Bytes");
    if (exact != value.end() && exact->is_string()) return platform::trash_decode_path(exact->get<std::string>());
    return it->get<std::string>();
}

Result<JournalEntry> entry_from_json(const nlohmann::json& value) {
    JournalEntry e;
    if (value.is_array()) {
        if (value.size() < 4 || value.size() > 5)
            return invalid_data(fmt::format("invalid length {}, expected struct Entry with 5 elements", value.size()));
        for (std::size_t i = 0; i < 4; ++i) {
            if (!value[i].is_string()) return invalid_data("invalid type, expected a string");
        }
        e.source = value[0].get<std::string>();
        e.destination = value[1].get<std::string>();
        e.keeper = value[2].get<std::string>();
        e.hash = value[3].get<std::string>();
        if (value.size() == 5 && value[4].is_string()) e.archive_folder = value[4].get<std::string>();
        return e;
    }
    if (!value.is_object()) return invalid_data("invalid type, expected struct Entry");
    auto source = string_field(value, "Source");
    if (!source) return source.error();
    auto destination = string_field(value, "Destination");
    if (!destination) return destination.error();
    auto keeper = string_field(value, "Keeper");
    if (!keeper) return keeper.error();
    auto hash = string_field(value, "Hash");
    if (!hash) return hash.error();
    e.source = std::move(*source);
    e.destination = std::move(*destination);
    e.keeper = std::move(*keeper);
    e.hash = std::move(*hash);
    const auto archive = value.find("ArchiveFolder");
    if (archive != value.end() && !archive->is_null()) {
        if (!archive->is_string()) return invalid_data("invalid type for field `ArchiveFolder`, expected a string");
        e.archive_folder = archive->get<std::string>();
    }
    return e;
}

Result<std::string> read_small_file(const std::string& path) {
    auto fd = platform::open_regular_for_read(path, std::nullopt, platform::Follow::No);
    if (!fd) return fd.error();
    std::string text;
    std::vector<std::uint8_t> buffer(8192);
    for (;;) {
        auto n = platform::read_some(fd->get(), buffer);
        if (!n) return n.error();
        if (*n == 0) break;
        text.append(reinterpret_cast<const char*>(buffer.data()), *n);
    }
    return text;
}

Result<nlohmann::json> parse_json_file(const std::string& path, const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return invalid_data(fmt::format("{}: {}", to_valid_utf8(path), e.what()));
    }
}

Error not_plain_chain() { return invalid_data("Expected a directory without links"); }

}  // namespace

std::string journal_moves_json(const std::vector<JournalEntry>& entries) {
    OrderedJson list = OrderedJson::array();
    for (const JournalEntry& e : entries) {
        OrderedJson object = OrderedJson::object();
        put_path(object, "Source", e.source);
        put_path(object, "Destination", e.destination);
        put_path(object, "Keeper", e.keeper);
        object["Hash"] = to_valid_utf8(e.hash);
        if (e.archive_folder) put_path(object, "ArchiveFolder", *e.archive_folder);
        list.push_back(std::move(object));
    }
    return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

Result<std::vector<JournalEntry>> journal_moves_from_json(std::string_view text) {
    nlohmann::json value;
    // The JSON reader keeps the last of two equal keys; a journal that names
    // a key twice is damaged and is refused rather than half believed.
    std::vector<std::set<std::string>> keys_of_open_objects;
    std::optional<std::string> twice;
    const nlohmann::json::parser_callback_t watch_keys = [&](int, nlohmann::json::parse_event_t event,
                                                             nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) keys_of_open_objects.emplace_back();
        if (event == Event::object_end && !keys_of_open_objects.empty()) keys_of_open_objects.pop_back();
        if (event == Event::key && !keys_of_open_objects.empty() &&
            !keys_of_open_objects.back().insert(parsed.get<std::string>()).second && !twice)
            twice = parsed.get<std::string>();
        return true;
    };
    try {
        value = nlohmann::json::parse(text, watch_keys);
    } catch (const nlohmann::json::exception& e) {
        return invalid_data(e.what());
    }
    if (twice) return invalid_data(fmt::format("duplicate field `{}`", *twice));
    if (!value.is_array()) return invalid_data("invalid type, expected a sequence");
    std::vector<JournalEntry> out;
    for (const auto& item : value) {
        auto e = entry_from_json(item);
        if (!e) return e.error();
        out.push_back(std::move(*e));
    }
    return out;
}

Result<std::vector<std::string>> journal_read_archive_folders(const std::string& root) {
    const std::string journal = path_join(root, kJournalFolderName);
    auto meta = platform::stat_path(journal, platform::Follow::No);
    if (!meta) {
        if (meta.error().kind == ErrorKind::NotFound) return std::vector<std::string>{};
        return meta.error();
    }
    if (meta->is_link()) return invalid_data("Linked journal folder");
    if (!meta->is_dir()) return std::vector<std::string>{};
    const std::string file = path_join(journal, kArchiveFoldersFileName);
    if (auto s = check_local_media_path(file); !s) return std::move(s).take_error();
    auto text = read_small_file(file);
    if (!text) {
        if (text.error().kind == ErrorKind::NotFound) return std::vector<std::string>{};
        return text.error();
    }
    auto json = parse_json_file(file, *text);
    if (!json) return json.error();
    if (!json->is_array()) return invalid_data(fmt::format("{}: invalid type, expected a sequence", to_valid_utf8(file)));
    std::vector<std::string> names;
    for (const auto& item : *json) {
        if (!item.is_string())
            return invalid_data(fmt::format("{}: invalid type, expected a string", to_valid_utf8(file)));
        names.push_back(item.get<std::string>());
    }
    for (const std::string& name : names) {
        if (auto problem = check_new_item_name(name)) return Error(ErrorKind::InvalidInput, *problem);
    }
    return names;
}

Status journal_record_archive_folder(const std::string& root, const std::string& journal_folder,
                                     const std::string& name) {
    auto names = journal_read_archive_folders(root);
    if (!names) return names.error();
    for (const std::string& n : *names) {
        if (names_equal_ignore_case(n, name)) return {};
    }
    names->push_back(name);
    const std::string text = nlohmann::json(*names).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return platform::safe_write_bytes(path_join(journal_folder, kArchiveFoldersFileName),
                                      platform::SafeWriteOptions::archive_folders(), text);
}

Result<std::vector<JournalEntry>> journal_read_moves(const std::string& batch_folder) {
    const std::string file = path_join(batch_folder, kMovesFileName);
    if (auto s = check_local_media_path(file); !s) return std::move(s).take_error();
    auto text = read_small_file(file);
    if (!text) {
        if (text.error().kind == ErrorKind::NotFound) return std::vector<JournalEntry>{};
        return text.error();
    }
    auto entries = journal_moves_from_json(*text);
    if (!entries) return invalid_data(fmt::format("{}: {}", to_valid_utf8(file), entries.error().text));
    return entries;
}

Status journal_write_moves(const std::string& batch_folder, const std::vector<JournalEntry>& entries, bool replace) {
    return platform::safe_write_bytes(path_join(batch_folder, kMovesFileName),
                                      platform::SafeWriteOptions::move_journal(replace), journal_moves_json(entries));
}

Result<FolderChainHold> hold_folder_chain(const std::string& folder, bool create) {
    if (auto s = check_plain_file_path(folder); !s) return std::move(s).take_error();
    FolderChainHold hold;
    hold.path_ = folder;
    const int root = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) return platform::error_from_errno(errno);
    hold.chain_.emplace_back(root);
    for (const auto& c : parse_path(folder).components) {
        const std::string name(c.text);
        const int parent = hold.chain_.back().get();
        int fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT && create) {
            if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return platform::error_from_errno(errno);
            fd = ::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) return not_plain_chain();
            return platform::error_from_errno(errno);
        }
        hold.chain_.emplace_back(fd);
    }
    return hold;
}

Result<JournalLock> journal_lock(const std::string& journal_folder) {
    if (auto s = check_local_media_path(journal_folder); !s) return std::move(s).take_error();
    auto chain = hold_folder_chain(journal_folder, true);
    if (!chain) return chain.error();
    const int fd = ::openat(chain->fd(), std::string(kBatchLockFileName).c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == ELOOP || errno == EISDIR) return invalid_data("Invalid journal lock");
        return platform::error_from_errno(errno);
    }
    platform::Fd lock(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return platform::error_from_errno(errno);
    if (!S_ISREG(st.st_mode)) return invalid_data("Invalid journal lock");
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_SETLK, &whole) != 0) return platform::error_from_errno(errno);
    return JournalLock{std::move(*chain), std::move(lock)};
}

Result<std::vector<std::string>> list_plain_subfolders(const std::string& folder) {
    if (auto s = check_local_media_path(folder); !s) return std::move(s).take_error();
    auto entries = platform::list_dir(folder);
    if (!entries) return entries.error();
    std::vector<std::string> out;
    for (const auto& e : *entries) {
        const std::string path = path_join(folder, e.name);
        auto meta = e.meta ? Result<platform::FileMetadata>(*e.meta) : platform::stat_path(path);
        if (!meta) return meta.error();
        if (meta->is_dir() && !meta->is_link()) out.push_back(path);
    }
    return out;
}

Status check_plain_file_path(std::string_view path) {
    const ParsedPath p = parse_path(path);
    bool traversal = !p.posix || !p.has_root;
    for (const auto& c : p.components) traversal = traversal || c.text == "..";
    if (traversal) return invalid_data("Expected an absolute file path without traversal or alternate streams");
    return {};
}

Status journal_check_inside(std::string_view path, std::string_view folder) {
    if (auto s = check_plain_file_path(path); !s) return s;
    if (paths_equal(path, folder) || !path_starts_with(path, folder))
        return invalid_data("Path is outside the expected folder");
    return {};
}

Result<std::string> journal_new_batch_folder(const std::string& journal_folder) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 64; ++attempt) {
        const auto now = std::chrono::system_clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
        const std::time_t secs = static_cast<std::time_t>(ns / 1000000000);
        std::tm utc{};
        ::gmtime_r(&secs, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
        std::string name = fmt::format("{}-{:09}-", stamp, ns % 1000000000);
        for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % kLetters.size()]);
        const std::string path = path_join(journal_folder, name);
        if (::mkdir(path.c_str(), 0700) == 0) return path;
        if (errno != EEXIST) return platform::error_from_errno(errno);
    }
    return platform::error_from_errno(EEXIST);
}

Status check_outside_archives(const std::string& folder) {
    const Error excluded = invalid_data("The duplicates archive and journal are excluded");
    std::string level = folder;
    for (;;) {
        const auto name = path_file_name(level);
        const auto parent = path_parent(level);
        if (!name || !parent) return {};
        if (is_duplicates_reserved_name(*name)) return excluded;
        auto names = journal_read_archive_folders(std::string(*parent));
        if (!names) return names.error();
        for (const std::string& n : *names) {
            if (names_equal_ignore_case(n, *name)) return excluded;
        }
        level = std::string(*parent);
    }
}

}  // namespace varnwick
