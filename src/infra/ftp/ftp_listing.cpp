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

RemoteEntry entry_of(ListedLine&& line) {
    RemoteEntry e;
    const auto slash = line.name.rfind('/');
    e.name = slash == std::string::npos ? std::move(line.name) : line.name.substr(slash + 1);
    e.info.size = line.size;
    if (line.modified && *line.modified > 0) e.info.modified = file_time_from_unix(*line.modified);
    e.info.is_dir = line.kind == ListedKind::Folder;
    e.info.is_link = line.kind == ListedKind::Link;
    return e;
}

}  // namespace

std::vector<RemoteEntry> ftp_parse_listing(std::string_view text, bool mlsd, std::int64_t now) {
    std::vector<RemoteEntry> out;
    // Servers that end lines with CRLF send a name's own line feed as it is:
    // then only CRLF ends a line, and such a name stays whole (and is refused
    // as a name) instead of turning into two made-up entries.
    const std::string_view line_end = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find(line_end, pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + line_end.size();
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto parsed = mlsd ? parse_fact_line(line) : parse_list_line(line, now);
        if (!parsed || parsed->is_self_or_parent) continue;
        RemoteEntry e = entry_of(std::move(*parsed));
        if (e.name.empty() || e.name == "." || e.name == "..") continue;
        out.push_back(std::move(e));
    }
    return out;
}

Expected<std::vector<RemoteEntry>, FtpOpError> ftp_fetch_listing(FtpSession& session, const std::string& folder) {
    std::string text;
    const std::string command = (session.uses_mlsd() ? "MLSD " : "LIST ") + folder;
    auto done = ftp_session_run(session, [&](FtpConnection& c) -> FtpResult<Done> {
        auto fetched = c.fetch(command);
        if (!fetched) return ftp_fail(std::move(fetched).take_error());
        text = std::move(fetched).value();
        return Done{};
    });
    if (!done) return Unexpected{std::move(done).take_error()};
    return ftp_parse_listing(text, session.uses_mlsd(), unix_now());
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
        if (e.info.is_link) e.info.is_dir = ftp_change_dir(**session, remote_child_path(folder.path, e.name));
    }
    return listed;
}

}  // namespace varnwick
