#include "infra/fsops/rename_batch.hpp"

#include <map>
#include <set>

#include <fmt/format.h>

#include "core/job.hpp"
#include "domain/file_name_check.hpp"
#include "domain/language.hpp"
#include "domain/language_format.hpp"
#include "infra/fsops/rename_journal.hpp"
#include "infra/job_validation.hpp"
#include "platform/file_ops.hpp"

namespace varnwick {
namespace {

void roll_back(const std::vector<RenamePair>& done) {
    for (auto it = done.rbegin(); it != done.rend(); ++it) {
        (void)platform::rename_noreplace(it->second, it->first);
    }
}

Error exists_error(const std::string& path) {
    return Error(ErrorKind::AlreadyExists,
                 trf("“{}” already exists. Changes reverted", "«{}» уже существует. Изменения отменены", path));
}

Error revert(const std::vector<RenamePair>& done, const std::string& old_path, const Error& e) {
    roll_back(done);
    return Error(e.kind, trf("Failed to rename “{}”: {}. Changes reverted",
                             "Не удалось переименовать «{}»: {}. Изменения отменены",
                             platform::last_component(old_path), e.text));
}

// One no-replace rename; a taken name is reported as such, after roll-back.
Status step(std::vector<RenamePair>& done, const std::string& from, const std::string& to,
            const std::string& old_path) {
    Status s = platform::rename_noreplace(from, to);
    if (s) {
        done.emplace_back(from, to);
        return s;
    }
    if (s.error().kind == ErrorKind::AlreadyExists) {
        roll_back(done);
        return exists_error(to);
    }
    return revert(done, old_path, s.error());
}

// One journal per folder of the batch, written before any item there moves.
Result<std::vector<RenameJournal>> write_journals(const std::vector<RenamePair>& batch,
                                                  const std::vector<std::string>& temps) {
    std::map<std::string, std::vector<RenameJournalEntry>> by_folder;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        auto id = platform::file_identity(batch[i].first, platform::Follow::No);
        if (!id) return std::move(id).take_error();
        by_folder[platform::parent_of(batch[i].first)].push_back(
            RenameJournalEntry{std::string(platform::last_component(batch[i].first)),
                               std::string(platform::last_component(temps[i])), batch[i].second, *id});
    }
    std::vector<RenameJournal> journals;
    for (const auto& [folder, entries] : by_folder) {
        auto journal = rename_journal_write(folder, entries);
        if (!journal) return std::move(journal).take_error();
        journals.push_back(std::move(*journal));
    }
    return journals;
}

}  // namespace

namespace fsops_detail {
void (*between_rename_passes)() = nullptr;
}  // namespace fsops_detail

Result<std::vector<RenamePair>> fsops_rename_batch(const std::vector<RenamePair>& pairs) {
    std::vector<RenamePair> batch;
    for (const auto& p : pairs) {
        if (!job_paths_equal(p.first, p.second)) batch.push_back(p);
    }
    for (const auto& p : batch) {
        if (auto refusal = check_not_share_root(p.first)) return Error(ErrorKind::InvalidInput, *refusal);
        if (auto refusal = check_not_share_root(p.second)) return Error(ErrorKind::InvalidInput, *refusal);
    }
    // Items a batch left under temporary names when it died get their
    // names back before this batch looks at the folder.
    std::set<std::string> folders;
    for (const auto& p : batch) folders.insert(platform::parent_of(p.first));
    for (const auto& folder : folders) rename_journal_recover(folder);
    // Names on this host compare exactly: a change of letter case is an
    // ordinary rename, and it may not replace an item that has the new name.
    std::set<std::string> old_paths;
    for (const auto& p : batch) old_paths.insert(p.first);
    bool two_pass = false;
    for (const auto& p : batch) {
        if (old_paths.count(p.second) != 0) {
            two_pass = true;
            break;
        }
    }
    std::vector<RenamePair> done;
    if (!two_pass) {
        for (const auto& p : batch) {
            if (auto s = step(done, p.first, p.second, p.first); !s) return s.error();
        }
        return done;
    }
    std::vector<std::string> temps;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const std::string& old_path = batch[i].first;
        // The old name is cut where needed so that every name the file
        // system accepts can take part; the number keeps the names apart.
        const std::string tail = fmt::format(".varnwick-{}-{}.tmp", platform::current_process_id(), i);
        const std::string stem =
            platform::shorten_name(platform::last_component(old_path), kHostNameByteLimit - 1 - tail.size());
        temps.push_back(platform::join_path(platform::parent_of(old_path), "." + stem + tail));
    }
    auto journals = write_journals(batch, temps);
    if (!journals) return std::move(journals).take_error();
    auto settle = [&] {
        for (auto& j : *journals) j.finish();
    };
    // A roll-back that could not restore some name keeps the journal
    // (unlocked once this batch ends) for the next batch to finish.
    auto settle_after_failure = [&] {
        bool restored = true;
        for (const auto& p : batch) restored = restored && platform::name_exists(p.first);
        if (restored) settle();
    };
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (auto s = step(done, batch[i].first, temps[i], batch[i].first); !s) {
            settle_after_failure();
            return s.error();
        }
    }
    if (fsops_detail::between_rename_passes) fsops_detail::between_rename_passes();
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (auto s = step(done, temps[i], batch[i].second, batch[i].first); !s) {
            settle_after_failure();
            return s.error();
        }
    }
    settle();
    return batch;
}

}  // namespace varnwick
