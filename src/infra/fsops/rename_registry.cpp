/*
 * Keeps one file per batch: a header line, then a folder path per line in hexadecimal. Adding a
 * batch writes the file and returns the record that holds its lock. The start-up pass walks the
 * same files, takes those whose lock is free, settles the folders they name and deletes a file
 * once none of these folders holds the batch's journal. Writer and reader share only the files, so
 * both must agree on header, suffix and encoding.
 */
#include "infra/fsops/rename_registry.hpp"

#include <optional>
#include <sstream>

#include <fmt/format.h>

#include "platform/app_dirs.hpp"
#include "platform/file_lock.hpp"
#include "platform/temp_files.hpp"

namespace varnwick {
namespace {

// The reader compares the whole first line. An unlocked record that starts with anything else is
// deleted by the start-up pass, so changing this text discards records already on disk.
constexpr std::string_view kHeader = "varnwick rename batch 1";
constexpr std::string_view kSuffix = ".batch";
constexpr std::size_t kRecordLimit = 1024 * 1024;

std::optional<std::string> registry_folder() {
    auto settings = platform::settings_folder();
    if (!settings) return std::nullopt;
    return platform::join_path(*settings, "renames");
}

// Folder paths may hold any byte but NUL: one per line, as hexadecimal.
std::string hex(std::string_view bytes) {
    // Two digits per byte, zero-padded, because unhex reads pairs. A newline in a path becomes
    // "0a" and cannot split the line.
    std::string out;
    for (const char c : bytes) out += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return out;
}

// Takes only what hex writes: pairs of lower-case digits. "2f61" gives "/a"; an odd length or any
// other character fails.
std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        for (const char c : text.substr(i, 2)) {
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(d);
        }
        out += static_cast<char>(value);
    }
    return out;
}

std::optional<std::vector<std::string>> parse(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) return std::nullopt;
    std::vector<std::string> folders;
    while (std::getline(in, line)) {
        auto folder = unhex(line);
        // One bad line rejects the whole record. A blank line decodes to an empty path and fails
        // here too.
        if (!folder || !folder->starts_with('/')) return std::nullopt;
        folders.push_back(std::move(*folder));
    }
    return folders;
}

}  // namespace

// The returned record must be kept while the batch runs, since its lock is what makes the start-up
// pass skip the file.
LockedRecord rename_registry_add(std::string_view batch, const std::vector<std::string>& folders) {
    const auto registry = registry_folder();
    if (!registry || !platform::make_dirs(*registry, 0700)) return {};
    std::string text = fmt::format("{}\n", kHeader);
    for (const auto& f : folders) text += hex(f) + "\n";
    auto record = locked_record_write(*registry, fmt::format("{}{}", batch, kSuffix), text);
    return record ? std::move(*record) : LockedRecord{};
}

RenameRecovery rename_recover_recorded_batches() {
    RenameRecovery out;
    const auto registry = registry_folder();
    if (!registry) return out;
    auto dir = platform::open_dir(*registry);
    if (!dir) return out;
    auto names = platform::dir_names(dir->get());
    if (!names) return out;
    bool temp_files = false;
    for (const auto& name : *names) {
        temp_files = temp_files || platform::is_temp_file_name(name);
        if (!name.ends_with(kSuffix) || name.size() == kSuffix.size()) continue;
        const std::string path = platform::join_path(*registry, name);
        auto record = platform::try_lock_existing_file(path, kRecordLimit);
        if (!record) continue;  // its batch runs, or another start settled it
        const auto folders = parse(record->bytes);
        if (!folders || record->meta.uid != platform::current_user_id()) {
            (void)platform::remove_file(path);
            continue;
        }
        // "12-ab.batch" belongs to batch "12-ab", which also names the journal looked for below.
        const std::string journal = rename_journal_name(name.substr(0, name.size() - kSuffix.size()));
        bool left = false;
        for (const auto& folder : *folders) {
            out.add(rename_journal_recover(folder));
            // Checked after the recovery, which removes a settled journal. One that remains in a
            // single folder keeps the record for the next start.
            left = left || platform::name_exists(platform::join_path(folder, journal));
        }
        if (!left) (void)platform::remove_file(path);
    }
    if (temp_files) platform::remove_stale_temp_files_at(dir->get());
    return out;
}

}  // namespace varnwick
