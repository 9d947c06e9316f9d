/*
 * Fetches a remote folder's listing with MLSD or LIST, as the session prefers, and parses the text
 * into entries. ftp_fetch_listing does the work through ftp_session_run, ftp_read_listing reduces
 * its failure to the plain error, and ftp_list_entries finds the session for a folder and then
 * settles what links point to.
 */
#include "infra/ftp/ftp_listing.hpp"

#include <chrono>

#include "infra/ftp/ftp_paths.hpp"
#include "infra/ftp/listing_lines.hpp"

namespace varnwick {
namespace {

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Result<std::vector<RemoteEntry>, FtpOpError> ftp_fetch_listing(FtpSession& session, const std::string& folder) {
    std::string text;
    const std::string command = (session.uses_mlsd() ? "MLSD " : "LIST ") + folder;
    auto done = ftp_session_run(session, [&](FtpConnection& c) -> FtpResult<Done> {
        auto fetched = c.fetch(command);
        if (!fetched) return std::move(fetched).take_error();
        // Assigned, not appended, so a repeated run of this function would leave nothing of an
        // earlier text.
        text = std::move(fetched).value();
        return Done{};
    });
    if (!done) return std::move(done).take_error();
    auto parsed = ftp_parse_listing(text, session.uses_mlsd(), unix_now());
    if (!parsed) return FtpOpError{std::move(parsed).take_error(), false};
    return std::move(parsed).value();
}

Result<std::vector<RemoteEntry>> ftp_read_listing(FtpSession& session, const std::string& folder) {
    auto listed = ftp_fetch_listing(session, folder);
    if (!listed) return std::move(listed).take_error().error;
    return std::move(listed).value();
}

Result<std::vector<RemoteEntry>> ftp_list_entries(const RemoteHandle& folder, const CancelFlag& cancel) {
    auto session = ftp_session_of(folder);
    if (!session) return std::move(session).take_error();
    auto listed = ftp_read_listing(**session, folder.path);
    if (!listed) return listed;
    for (RemoteEntry& e : listed.value()) {
        if (cancel.is_cancelled()) return cancelled_error();
        // A link counts as a folder exactly when changing into it succeeds. This asks the session
        // once per link, so cancelling is checked before each entry, and a cancelled call returns
        // no partial list.
        if (e.info.is_link) e.info.is_dir = ftp_change_dir(**session, remote_child_path(folder.path, e.name));
    }
    return listed;
}

}  // namespace varnwick
