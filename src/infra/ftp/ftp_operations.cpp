/*
 * Carries out path operations by sending commands through ftp_session_run, which holds the
 * session's control lock and decides about repeats. Lookups read the parent's listing first;
 * ftp_metadata alone goes on to CWD and SIZE when that listing is refused. The making, removing
 * and renaming functions share one helper that runs the command and then drops the listings of the
 * touched paths. Their exported forms differ only in the SessionAttempts they pass: NoRetry or,
 * for the ftp_path_ group, OnceOnly.
 */
#include "infra/ftp/ftp_operations.hpp"

#include "domain/message.hpp"
#include "infra/ftp/ftp_listing.hpp"
#include "infra/ftp/ftp_paths.hpp"
#include "infra/ftp/ftp_transfer.hpp"

namespace varnwick {
namespace {

RemoteEntryInfo folder_info() {
    RemoteEntryInfo info;
    info.is_dir = true;
    return info;
}

// One command that must succeed with 2xx (or 3xx for the first half of a
// rename), then the invalidation of the touched paths.
Status change(const RemoteHandle& handle, SessionAttempts attempts, const SessionCommand& command,
              std::initializer_list<const RemoteHandle*> touched) {
    // A rename runs on the session of its source handle; the target handle supplies only a path
    // and the cache to clear.
    auto session = ftp_session_of(handle);
    if (!session) return std::move(session).take_error();
    auto done = ftp_session_run(**session, command, attempts);
    // This comes before the test of `done`, so a failed command clears the listings too. Each
    // handle's own session is looked up, because the two ends of a rename may hold different ones.
    for (const RemoteHandle* t : touched) {
        if (auto s = ftp_session_of(*t)) ftp_invalidate_listing(**s, t->path);
    }
    if (!done) return std::move(done).take_error().error;
    return {};
}

SessionCommand one(std::string line) {
    return [line = std::move(line)](FtpConnection& c) -> FtpResult<Done> {
        if (auto r = c.command_expect(line); !r) return std::move(r).take_error();
        return Done{};
    };
}

// Both halves form one SessionCommand, so the control lock is held from RNFR to RNTO. As two
// separate runs, another thread's command could slip in between and the server would lose the
// pending rename.
SessionCommand rename_command(const std::string& from, const std::string& to) {
    return [from, to](FtpConnection& c) -> FtpResult<Done> {
        if (auto r = c.command_expect("RNFR " + from, 3); !r) return std::move(r).take_error();
        if (auto r = c.command_expect("RNTO " + to); !r) return std::move(r).take_error();
        return Done{};
    };
}

// SIZE right before RNFR and RNTO, each awaited: sent in one write with
// RNFR, a server that answers in two small writes holds the second back
// until the first is acknowledged, which costs more than the round trip.
SessionCommand rename_to_free_name_command(const std::string& from, const std::string& to) {
    return [from, to](FtpConnection& c) -> FtpResult<Done> {
        // command() hands back a reply of any code, where command_expect would turn a refusal into
        // an error. A refusal is the good case here: it lets the rename go on.
        auto size = c.command("SIZE " + to);
        if (!size) return std::move(size).take_error();
        // A reply such as 213 gives 213 / 100 == 2, so the name is taken and the function returns
        // before RNFR has been sent. With 550 the division gives 5 and the rename follows.
        if (size->code / 100 == 2) {
            const auto [parent, name] = ftp_split_path(to);
            return FtpError{FtpFailure::Other, 0, Error(ErrorKind::AlreadyExists, msg("“{}” already exists", name))};
        }
        // The inner command is called directly on the same connection, so the check and the rename
        // stay within one hold of the control lock.
        return rename_command(from, to)(c);
    };
}

Status make_dir(const RemoteHandle& h, SessionAttempts a) { return change(h, a, one("MKD " + h.path), {&h}); }
Status remove_dir(const RemoteHandle& h, SessionAttempts a) { return change(h, a, one("RMD " + h.path), {&h}); }
Status remove_file(const RemoteHandle& h, SessionAttempts a) { return change(h, a, one("DELE " + h.path), {&h}); }
Status rename(const RemoteHandle& from, const RemoteHandle& to, SessionAttempts a) {
    return change(from, a, rename_command(from.path, to.path), {&from, &to});
}

// SIZE of a path: its size, nothing when the server refuses, or an error
// when the connection failed.
Result<std::optional<std::uint64_t>> ask_size(FtpSession& session, const std::string& path) {
    std::optional<std::uint64_t> size;
    auto asked = ftp_session_run(session, [&](FtpConnection& c) -> FtpResult<Done> {
        auto r = c.command_expect("SIZE " + path);
        if (!r) return std::move(r).take_error();
        size = ftp_size_reply(r->text);
        return Done{};
    });
    // Three outcomes leave here: an answered SIZE gives the parsed size, a refusal leaves `size`
    // empty, and any other failure becomes an error.
    if (!asked && !asked.error().refused) return std::move(asked).take_error().error;
    return size;
}

}  // namespace

RemoteMetadata ftp_metadata(const RemoteHandle& item) {
    // The root has no entry in a parent's listing: ftp_split_path("/") gives the name "", which
    // could not be looked up. It is reported as a folder without asking the server or needing a
    // session.
    if (item.path == "/") return std::optional<RemoteEntryInfo>(folder_info());
    auto session = ftp_session_of(item);
    if (!session) return std::move(session).take_error();
    FtpSession& s = **session;
    const auto [parent, name] = ftp_split_path(item.path);
    // ftp_fetch_listing is used rather than ftp_read_listing because its error carries `refused`,
    // which decides below between trying other commands and giving up.
    auto listed = ftp_fetch_listing(s, parent);
    if (listed) {
        const RemoteEntry* found =
            find_by_exact_name(*listed, name, [](const RemoteEntry& e) -> const std::string& { return e.name; });
        // The parent could be read, so a missing name settles the matter and no further command is
        // sent.
        if (!found) return std::optional<RemoteEntryInfo>();
        RemoteEntryInfo info = found->info;
        if (info.is_link) {
            // A link counts as a folder only if CWD into it works; after any failure it is handled
            // as a file.
            info.is_dir = ftp_change_dir(s, item.path);
            // A listed link's size is its own (the length of the target's
            // name); a transfer needs the size of what it leads to.
            if (!info.is_dir) {
                auto size = ask_size(s, item.path);
                if (!size) return std::move(size).take_error();
                // When the server refuses SIZE for the link's target, the size becomes 0 instead
                // of the link's own listed size.
                info.size = size->value_or(0);
            }
        }
        return std::optional<RemoteEntryInfo>(info);
    }
    if (!listed.error().refused) return std::move(listed).take_error().error;

    // The parent cannot be listed: try to enter the path, then ask its size.
    auto entered = ftp_try_change_dir(s, item.path);
    if (!entered) return std::move(entered).take_error();
    if (*entered) return std::optional<RemoteEntryInfo>(folder_info());
    // By now CWD has been refused. If SIZE then answers 1024, the result is a file of 1024 bytes;
    // if SIZE is refused as well, the result is "not found".
    auto size = ask_size(s, item.path);
    if (!size) return std::move(size).take_error();
    if (!*size) return std::optional<RemoteEntryInfo>();
    RemoteEntryInfo info;
    info.size = **size;
    return std::optional<RemoteEntryInfo>(info);
}

// Unlike ftp_metadata, this works from the listing alone: a refused listing is an error, and a
// link's info is returned as listed, without trying to enter it.
RemoteMetadata ftp_find_entry(const RemoteHandle& item) {
    auto session = ftp_session_of(item);
    if (!session) return std::move(session).take_error();
    const auto [parent, name] = ftp_split_path(item.path);
    auto listed = ftp_read_listing(**session, parent);
    if (!listed) return std::move(listed).take_error();
    const auto& entries = listed.value();
    const auto name_of = [](const RemoteEntry& e) -> const std::string& { return e.name; };
    auto first = find_by_ascii_name<RemoteEntry>(entries.begin(), entries.end(), name, name_of);
    if (first == entries.end()) return std::optional<RemoteEntryInfo>();
    // The second search starts just after the first match. With "Readme" and "README" in the
    // folder, a request for "readme" finds both and fails rather than picking one by listing
    // order.
    if (find_by_ascii_name<RemoteEntry>(std::next(first), entries.end(), name, name_of) != entries.end()) {
        return Error(ErrorKind::Other, msg("Ambiguous FTP filename"));
    }
    return std::optional<RemoteEntryInfo>(first->info);
}

Status ftp_make_dir(const RemoteHandle& folder) { return make_dir(folder, SessionAttempts::NoRetry); }
Status ftp_remove_dir(const RemoteHandle& folder) { return remove_dir(folder, SessionAttempts::NoRetry); }
Status ftp_remove_file(const RemoteHandle& file) { return remove_file(file, SessionAttempts::NoRetry); }
Status ftp_rename(const RemoteHandle& from, const RemoteHandle& to) {
    return rename(from, to, SessionAttempts::NoRetry);
}

Status ftp_rename_to_free_name(const RemoteHandle& from, const RemoteHandle& to) {
    return change(from, SessionAttempts::NoRetry, rename_to_free_name_command(from.path, to.path), {&from, &to});
}

Status ftp_path_make_dir(const RemoteHandle& folder) { return make_dir(folder, SessionAttempts::OnceOnly); }
Status ftp_path_remove_dir(const RemoteHandle& folder) { return remove_dir(folder, SessionAttempts::OnceOnly); }
Status ftp_path_remove_file(const RemoteHandle& file) { return remove_file(file, SessionAttempts::OnceOnly); }
Status ftp_path_rename(const RemoteHandle& from, const RemoteHandle& to) {
    return rename(from, to, SessionAttempts::OnceOnly);
}

Status ftp_create_empty_file(const RemoteHandle& file) {
    // The lookup has to come before the writer, since uploading to a taken name would normally
    // replace that file. A failed lookup also stops here, as it does not show that the name is
    // free.
    auto found = ftp_metadata(file);
    if (!found) return std::move(found).take_error();
    if (found.value()) {
        return Error(ErrorKind::AlreadyExists, msg("The file already exists"));
    }
    auto writer = ftp_open_writer(file);
    if (!writer) return std::move(writer).take_error();
    // Nothing is written before finishing, which is what makes the file empty.
    return finish_writer(std::move(writer).value());
}

}  // namespace varnwick
