#include "infra/fsops/rename_journal.hpp"

#include <algorithm>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "domain/file_name_check.hpp"
#include "platform/file_lock.hpp"
#include "platform/temp_files.hpp"

namespace varnwick {
namespace {

constexpr std::string_view kPrefix = ".varnwick-rename-";
constexpr std::string_view kSuffix = ".journal";
// Earlier builds wrote the journal under this name first, unlocked.
constexpr std::string_view kOldDraftSuffix = ".journal-draft";
constexpr std::string_view kHeader = "varnwick rename journal 2 ";
constexpr std::size_t kJournalLimit = 64 * 1024 * 1024;

std::string hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> unhex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]);
        const int lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

bool all_of(std::string_view s, bool (*pred)(char)) {
    return !s.empty() && std::all_of(s.begin(), s.end(), pred);
}
bool is_decimal(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return hex_digit(c) >= 0; }

// A name of one item in a folder: no path, nothing the file system refuses.
bool is_single_name(std::string_view name) {
    return !name.empty() && name.size() <= kHostNameByteLimit && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The batch a journal's file name names, and the process that ran it.
struct BatchName {
    std::string_view batch;
    std::string_view pid;
};

std::optional<BatchName> batch_of(std::string_view journal_name) {
    if (!is_rename_journal_name(journal_name)) return std::nullopt;
    const std::string_view batch =
        journal_name.substr(kPrefix.size(), journal_name.size() - kPrefix.size() - kSuffix.size());
    const std::size_t dash = batch.find('-');
    if (dash == std::string_view::npos || !all_of(batch.substr(0, dash), is_decimal) ||
        !all_of(batch.substr(dash + 1), is_hex)) {
        return std::nullopt;
    }
    return BatchName{batch, batch.substr(0, dash)};
}

// Whether `name` has the form of a temporary name given by process `pid`.
bool is_temp_name_of(std::string_view name, std::string_view pid) {
    constexpr std::string_view kEnd = ".tmp";
    if (!name.starts_with('.') || !name.ends_with(kEnd)) return false;
    const std::string mark = fmt::format(".varnwick-{}-", pid);
    const std::string_view body = name.substr(0, name.size() - kEnd.size());
    const std::size_t at = body.rfind(mark);
    return at != std::string_view::npos && at >= 1 && all_of(body.substr(at + mark.size()), is_decimal);
}

std::string serialise(std::string_view batch, const std::vector<RenameJournalEntry>& entries) {
    std::string out = fmt::format("{}{}\n", kHeader, batch);
    for (const auto& e : entries) {
        out += fmt::format("{} {} {} {} {}\n", hex(e.original), e.temp.empty() ? "-" : hex(e.temp), hex(e.target),
                           e.identity.dev, e.identity.ino);
    }
    return out;
}

// The entries, when the text is a journal of batch `name` naming items of
// its own folder only.
std::optional<std::vector<RenameJournalEntry>> parse(const std::string& text, const BatchName& name) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != fmt::format("{}{}", kHeader, name.batch)) return std::nullopt;
    std::vector<RenameJournalEntry> entries;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string original, temp, target, rest;
        RenameJournalEntry e;
        if (!(fields >> original >> temp >> target >> e.identity.dev >> e.identity.ino) || (fields >> rest))
            return std::nullopt;
        auto o = unhex(original), g = unhex(target);
        auto t = temp == "-" ? std::optional<std::string>(std::string()) : unhex(temp);
        if (!o || !t || !g || !is_single_name(*o) || !is_single_name(*g)) return std::nullopt;
        if (!t->empty() && !is_temp_name_of(*t, name.pid)) return std::nullopt;
        e.original = std::move(*o);
        e.temp = std::move(*t);
        e.target = std::move(*g);
        entries.push_back(std::move(e));
    }
    return entries;
}

bool same_file(const std::string& path, const platform::FileIdentity& identity) {
    auto id = platform::file_identity(path, platform::Follow::No);
    return id.ok() && *id == identity;
}

// Every item of the journal back under its old name where it can be.
RenameRecovery put_back(const std::string& folder, const std::vector<RenameJournalEntry>& entries) {
    RenameRecovery out;
    auto at = [&](const std::string& name) { return platform::join_path(folder, name); };
    // Items of a chain that reached their new name first go back to their
    // temporary name, so that the old names free up in any order.
    for (const auto& e : entries) {
        if (!e.temp.empty() && !platform::name_exists(at(e.temp)) && same_file(at(e.target), e.identity))
            (void)platform::rename_noreplace(at(e.target), at(e.temp));
    }
    for (const auto& e : entries) {
        if (same_file(at(e.original), e.identity)) continue;  // never moved, or back already
        const bool waiting = !e.temp.empty() && same_file(at(e.temp), e.identity);
        // An item found under none of its names was removed or moved away
        // since: there is nothing to give back.
        if (!waiting && !same_file(at(e.target), e.identity)) continue;
        const std::string& now = waiting ? e.temp : e.target;
        if (platform::rename_noreplace(at(now), at(e.original)).ok()) {
            ++out.put_back;
        } else if (!waiting || platform::rename_noreplace(at(e.temp), at(e.target)).ok()) {
            // Another item took the old name meanwhile: the new name is
            // better than a hidden temporary one.
            ++out.kept_new;
        } else {
            ++out.hidden;
        }
    }
    if (!out.empty()) out.folders.push_back(folder);
    return out;
}

void refuse(RenameRecovery& out, const std::string& path, RenameJournalRefusal why) {
    out.refused.push_back(RefusedRenameJournal{path, why});
}

// Obeys or refuses one journal that no running batch holds.
void settle(const std::string& folder, const std::string& name, const BatchName& batch, RenameRecovery& out) {
    const std::string path = platform::join_path(folder, name);
    auto seen = platform::stat_path(path, platform::Follow::No);
    if (!seen) return;
    if (seen->uid != platform::current_user_id()) return refuse(out, path, RenameJournalRefusal::OtherOwner);
    if (!seen->is_regular()) return refuse(out, path, RenameJournalRefusal::NotOurs);
    auto journal = platform::try_lock_existing_file(path, kJournalLimit);
    if (!journal) {
        if (journal.error().kind == ErrorKind::FileTooLarge) refuse(out, path, RenameJournalRefusal::NotOurs);
        return;  // a running batch holds it, or it went meanwhile
    }
    if (journal->meta.uid != platform::current_user_id()) return refuse(out, path, RenameJournalRefusal::OtherOwner);
    const auto entries = parse(journal->bytes, batch);
    if (!entries) return refuse(out, path, RenameJournalRefusal::NotOurs);
    RenameRecovery done = put_back(folder, *entries);
    if (done.hidden == 0) {
        (void)platform::remove_file(path);
        (void)platform::fsync_dir(folder);
    }
    out.add(std::move(done));
}

// A draft of an earlier build that nobody writes any more.
void sweep_old_draft(const std::string& path) {
    auto draft = platform::try_lock_existing_file(path, kJournalLimit);
    if (draft && draft->meta.uid == platform::current_user_id()) (void)platform::remove_file(path);
}

}  // namespace

std::string rename_batch_id_new() {
    thread_local std::mt19937 random{std::random_device{}()};
    return fmt::format("{}-{:08x}", platform::current_process_id(), random());
}

std::string rename_temp_name(std::string_view name, std::uint64_t pid, std::size_t position) {
    const std::string tail = fmt::format(".varnwick-{}-{}.tmp", pid, position);
    // The old name is cut where needed so that every name the file system
    // accepts can take part; the number keeps the names apart.
    return "." + platform::shorten_name(name, kHostNameByteLimit - 1 - tail.size()) + tail;
}

std::string rename_journal_name(std::string_view batch) { return fmt::format("{}{}{}", kPrefix, batch, kSuffix); }

bool is_rename_journal_name(std::string_view name) {
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

bool is_rename_leftover_name(std::string_view name) {
    return is_rename_journal_name(name) || (name.starts_with(kPrefix) && name.ends_with(kOldDraftSuffix));
}

namespace {
struct RecoveryBox {
    std::mutex mutex;
    RenameRecovery pending;
    std::set<std::string> refusals_told;
};
RecoveryBox& recovery_box() {
    static RecoveryBox box;
    return box;
}
}  // namespace

void rename_recovery_post(RenameRecovery recovery) {
    RecoveryBox& box = recovery_box();
    std::lock_guard lock(box.mutex);
    std::erase_if(recovery.refused,
                  [&](const RefusedRenameJournal& r) { return !box.refusals_told.insert(r.path).second; });
    box.pending.add(std::move(recovery));
}

RenameRecovery rename_recovery_take() {
    RecoveryBox& box = recovery_box();
    std::lock_guard lock(box.mutex);
    return std::exchange(box.pending, RenameRecovery{});
}

void RenameRecovery::add(RenameRecovery other) {
    put_back += other.put_back;
    kept_new += other.kept_new;
    hidden += other.hidden;
    for (auto& f : other.folders) {
        if (std::find(folders.begin(), folders.end(), f) == folders.end()) folders.push_back(std::move(f));
    }
    for (auto& r : other.refused) refused.push_back(std::move(r));
}

Result<LockedRecord> rename_journal_write(const std::string& folder, std::string_view batch,
                                          const std::vector<RenameJournalEntry>& entries) {
    return locked_record_write(folder, rename_journal_name(batch), serialise(batch, entries));
}

RenameRecovery rename_journal_recover(const std::string& folder) {
    RenameRecovery out;
    auto dir = platform::open_dir(folder);
    if (!dir) return out;
    auto names = platform::dir_names(dir->get());
    if (!names) return out;
    bool temp_files = false;
    for (const auto& name : *names) {
        temp_files = temp_files || platform::is_temp_file_name(name);
        if (name.starts_with(kPrefix) && name.ends_with(kOldDraftSuffix)) {
            sweep_old_draft(platform::join_path(folder, name));
        } else if (const auto batch = batch_of(name)) {
            settle(folder, name, *batch, out);
        } else if (is_rename_journal_name(name)) {
            refuse(out, platform::join_path(folder, name), RenameJournalRefusal::NotOurs);
        }
    }
    if (temp_files) platform::remove_stale_temp_files_at(dir->get());
    return out;
}

}  // namespace varnwick
