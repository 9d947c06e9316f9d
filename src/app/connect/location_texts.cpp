/*
 * Finds the server a location text is on and splits a remote folder into clickable segments. A
 * disk image opened as a folder is first reduced to the URL of its image file, so both answers
 * rest on the same remote URL parsing.
 */
#include "app/connect/location_texts.hpp"

namespace varnwick {

std::optional<RemoteServer> location_server(std::string_view location) {
    if (auto image = parse_ftp_disk_image_location(location)) return remote_server_from_url(image->image_url);
    auto parsed = parse_remote_location(location);
    if (!parsed) return std::nullopt;
    return parsed->server;
}

bool location_on_server(const RemoteServer& server, std::string_view location) {
    const auto s = location_server(location);
    return s && *s == server;
}

std::optional<std::vector<Breadcrumb>> location_breadcrumbs(std::string_view location) {
    const auto image = parse_ftp_disk_image_location(location);
    const std::string_view remote = image ? std::string_view(image->image_url) : location;
    const auto parsed = parse_remote_location(remote);
    if (!parsed) return std::nullopt;

    std::vector<Breadcrumb> out;
    out.push_back({remote_server_url(parsed->server), remote_url_with_path(parsed->server, "/")});
    std::string accumulated;
    std::string_view rest = parsed->path;
    // Each target holds the whole path so far, and empty parts are skipped: "/a//b" gives "a" for
    // "/a" and "b" for "/a/b".
    while (!rest.empty()) {
        const auto cut = rest.find('/');
        const std::string_view part = rest.substr(0, cut);
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty()) continue;
        accumulated += "/";
        accumulated += part;
        out.push_back({std::string(part), remote_url_with_path(parsed->server, accumulated)});
    }
    // The last segment so far is the image file itself, so its target is changed to the image
    // opened as a folder. The path inside the image follows as one segment, however deep it is.
    if (image) {
        auto image_location = ftp_disk_image_location_of(image->image_url);
        if (!image_location) return std::nullopt;
        out.back().target = *image_location;
        if (!image->inner.empty()) out.push_back({image->inner, *image_location + "/" + image->inner});
    }
    return out;
}

}  // namespace varnwick
