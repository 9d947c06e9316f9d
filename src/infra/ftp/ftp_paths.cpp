/*
 * Splits paths, builds parent and child handles, tests folders with CWD and clears stale listings.
 * The CWD test runs as a session command and separates a refusal from a broken connection.
 * Clearing locks one session's cache at a time.
 */
#include "infra/ftp/ftp_paths.hpp"

namespace varnwick {
namespace {

void invalidate_in(FtpSession& session, std::string_view path) {
    LockedListingCache* cached = session.listing_cache();
    std::lock_guard lock(cached->mutex);
    cached->cache.invalidate(path);
}

}  // namespace

std::pair<std::string, std::string> ftp_split_path(std::string_view path) {
    const auto slash = path.rfind('/');
    // A path without a slash is taken as a name in the root: "a" gives ("/", "a").
    if (slash == std::string_view::npos) return {"/", std::string(path)};
    if (slash == 0) return {"/", std::string(path.substr(1))};
    return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

RemoteHandle ftp_child(const RemoteHandle& folder, std::string_view name) { return remote_child(folder, name); }

RemoteHandle ftp_parent(const RemoteHandle& item) {
    RemoteHandle parent = item;
    parent.path = ftp_split_path(item.path).first;
    return parent;
}

Result<bool> ftp_try_change_dir(FtpSession& session, const std::string& path) {
    auto done = ftp_session_run(session, [&](FtpConnection& c) -> FtpResult<Done> {
        if (auto r = c.command_expect("CWD " + path); !r) return std::move(r).take_error();
        return Done{};
    });
    if (done) return true;
    if (done.error().refused) return false;
    return done.error().error;
}

bool ftp_change_dir(FtpSession& session, const std::string& path) {
    auto entered = ftp_try_change_dir(session, path);
    return entered.ok() && *entered;
}

void ftp_invalidate_listing(FtpSession& session, std::string_view path) {
    invalidate_in(session, path);
    // A reconnect registers a new session while older handles keep theirs, so a change made
    // through an old handle must clear the new cache as well. The pointer comparison avoids
    // clearing the same cache twice.
    FtpSessionPtr newer = ftp_registered_session(session.server());
    if (newer && newer.get() != &session) invalidate_in(*newer, path);
}

}  // namespace varnwick
