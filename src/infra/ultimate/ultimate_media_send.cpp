/*
 * Sends media to the device and controls SID playback. A file already on the device is named in
 * the query of a PUT, while a local file is opened, checked and uploaded as a POST body. The
 * locking entry points hold the session for their whole run, because they read or change the
 * client's SID flag, which decides whether the player controls may act. ultimate_send_media takes
 * no lock itself, so a direct caller must already hold it.
 */
#include "infra/ultimate/ultimate_media_send.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "domain/percent_encoding.hpp"
#include "domain/unicode_text.hpp"
#include "infra/remote/remote_entry.hpp"
#include "infra/ultimate/freeze_crt_reader.hpp"
#include "infra/ultimate/keyboard_input.hpp"
#include "platform/posix_error.hpp"

namespace varnwick {
namespace {

// Splits at either kind of slash. A path without one is returned whole, and one ending in a slash
// gives an empty name. The view points into the caller's string and must not outlive it.
std::string_view last_component(std::string_view path) {
    auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "GAME.D64" gives "d64", and a name without a dot gives an empty string. Only ASCII letters are
// lowered, so the locale has no influence.
std::string lower_extension(std::string_view name) {
    auto dot = name.rfind('.');
    std::string ext(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

UltimateMediaKind required_kind(UltimateTarget t) {
    switch (t) {
        case UltimateTarget::MountDriveA:
        case UltimateTarget::MountDriveB: return UltimateMediaKind::DiskImage;
        case UltimateTarget::RunProgram: return UltimateMediaKind::Program;
        case UltimateTarget::RunCartridge: return UltimateMediaKind::Cartridge;
        case UltimateTarget::PlaySid: return UltimateMediaKind::Sid;
    }
    return UltimateMediaKind::Unsupported;
}

bool is_mount(UltimateTarget t) { return t == UltimateTarget::MountDriveA || t == UltimateTarget::MountDriveB; }

const char* target_path(UltimateTarget t) {
    switch (t) {
        case UltimateTarget::MountDriveA: return "drives/a:mount";
        case UltimateTarget::MountDriveB: return "drives/b:mount";
        case UltimateTarget::RunProgram: return "runners:run_prg";
        case UltimateTarget::RunCartridge: return "runners:run_crt";
        case UltimateTarget::PlaySid: return "runners:sidplay";
    }
    return "";
}

// The pairs type=d64 and mode=readonly become "?type=d64&mode=readonly". No pairs give an empty
// string, so the result can be appended to a path unconditionally.
std::string query(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string q;
    for (const auto& [k, v] : pairs) {
        q += q.empty() ? "?" : "&";
        q += ultimate_query_encode(k) + "=" + ultimate_query_encode(v);
    }
    return q;
}

// The upload's file name: text, with control characters, quotes and path
// separators made harmless for the header it travels in.
std::string upload_name(std::string_view name) {
    std::string text = to_valid_utf8(name);
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // A quote would end the quoted file name early, and a line break would end the header
        // line. For example, a"b.prg is sent as a_b.prg.
        if (b < 0x20 || b == 0x7F || b == '"' || b == '/' || b == '\\') {
            out += '_';
            ++i;
        } else if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F are control characters too, but take two bytes in UTF-8: C2, then
            // 80 to 9F. Both are consumed for one underscore, since replacing only one would leave
            // broken UTF-8.
            out += '_';
            i += 2;
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

// Asks for the menu screen first and taps the key only on a 404. A 200 means the menu is open, and
// the user is told to close it.
Result<void, Message> send_key(const UltimateClient& client, const char* key) {
    UltimateHttpRequest menu;
    menu.path = "machine:menu_screen";
    auto o = client.perform(menu);
    // Only a request without any status ends here. If the head arrived but the body was lost, the
    // status alone still answers the question.
    if (o.failure && o.status == 0) return o.failure->description;
    if (o.status == 200) return msg("Close the Ultimate menu before sending SID player keys.");
    if (o.status == 404) {
        auto r = ultimate_send_key_events(client, {C64KeyEvent{KeyTransition::Tap, {key}}});
        if (!r.ok()) return r.error().message;
        return {};
    }
    auto judged = ultimate_read_reply(o);
    if (!judged.ok()) return judged.error().message;
    return {};
}

}  // namespace

std::string ultimate_query_encode(std::string_view text) {
    std::string out;
    percent_encode_into(out, text, "!()*");
    return out;
}

Result<void, Message> ultimate_send_media(const UltimateClient& client, UltimateTarget target, bool writable,
                                              const UltimateMediaSource& source) {
    const bool local = std::holds_alternative<UltimateLocalFile>(source);
    const std::string& path = local ? std::get<UltimateLocalFile>(source).path : std::get<UltimateDeviceFile>(source).path;
    std::string_view name = last_component(path);
    // The kind is judged from the name alone, before a file is opened or a request sent.
    if (ultimate_media_kind(name) != required_kind(target))
        return msg("This file type does not support the selected Ultimate action.");
    std::vector<std::pair<std::string, std::string>> pairs;
    if (is_mount(target)) {
        // The writable flag matters only for mounts; the other targets ignore it.
        if (local && writable) return msg("Copy the image to device storage before mounting it read/write.");
        pairs = {{"type", lower_extension(name)}, {"mode", writable ? "readwrite" : "readonly"}};
    }
    UltimateHttpRequest request;
    if (!local) {
        // Mounting "/a.d64" read-only in drive A asks for
        // "drives/a:mount?type=d64&mode=readonly&image=%2Fa.d64". The runners take the path as
        // "file" instead.
        pairs.emplace_back(is_mount(target) ? "image" : "file", path);
        request.method = UltimateHttpRequest::Method::Put;
        request.path = target_path(target) + query(pairs);
        auto r = ultimate_read_reply(client.perform(request));
        if (!r.ok()) return r.error().message;
        return {};
    }
    if (name.empty()) return msg("Select a media file.");
    // Without O_NONBLOCK, opening a named pipe would hang until something opened it for writing.
    // The check below then refuses whatever is not a regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st{};
    // Checks the open descriptor rather than the path, so the file examined is the very one that
    // is uploaded, even if the path is replaced in between.
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        int e = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        fd = -1;
        // Set after the close, which may itself overwrite errno, because the message below reads
        // it.
        errno = e;
    }
    if (fd < 0) return msg("Cannot open the media file: {}", platform::error_from_errno(errno).message);
    request.method = UltimateHttpRequest::Method::Post;
    request.path = target_path(target) + query(pairs);
    request.headers = {{"Content-Type", "application/octet-stream"},
                       {"Content-Disposition", "attachment; filename=\"" + upload_name(name) + "\""}};
    // A cartridge may come back as a rebuilt image, which then travels from memory. When none is
    // returned the body stays empty, and the file itself is streamed.
    if (target == UltimateTarget::RunCartridge) {
        auto rebuilt = freeze_read_crt(fd);
        if (!rebuilt.ok()) {
            ::close(fd);
            return rebuilt.error();
        }
        if (*rebuilt) request.body.assign((*rebuilt)->begin(), (*rebuilt)->end());
    }
    if (request.body.empty()) {
        request.body_fd = fd;
        request.body_fd_size = static_cast<std::uint64_t>(st.st_size);
    }
    // The descriptor may be the request's body, so it has to stay open until perform has returned.
    auto r = ultimate_read_reply(client.perform(request));
    ::close(fd);
    if (!r.ok()) return r.error().message;
    return {};
}

Result<void, Message> ultimate_send_file(UltimateClient& client, UltimateTarget target, bool writable,
                                             const UltimateMediaSource& source) {
    // The guard lives until the function returns, so the flag changes below happen under the same
    // lock as the request they belong to.
    auto guard = ultimate_lock_session(client);
    if (!guard.ok()) return guard.error();
    auto r = ultimate_send_media(client, target, writable, source);
    if (!r.ok()) return r;
    // The flag follows successful sends only: a SID sets it, a program or cartridge clears it, and
    // a disk mount leaves it as it was.
    if (target == UltimateTarget::PlaySid) client.sid_loaded() = true;
    if (target == UltimateTarget::RunProgram || target == UltimateTarget::RunCartridge) client.sid_loaded() = false;
    return {};
}

Result<void, Message> ultimate_sid_control(UltimateClient& client, SidControl control) {
    auto guard = ultimate_lock_session(client);
    if (!guard.ok()) return guard.error();
    // Read after the lock is taken, so a send or stop running elsewhere cannot change the answer
    // halfway.
    if (!client.sid_loaded()) return msg("No SID has been loaded on this connection.");
    switch (control) {
        case SidControl::PreviousSubtune: return send_key(client, "minus");
        case SidControl::NextSubtune: return send_key(client, "plus");
        case SidControl::FastForward: return send_key(client, "arrow_left");
        case SidControl::PauseResume: {
            UltimateHttpRequest request;
            request.path = "configs/User%20Interface%20Settings/Interface%20Type";
            auto data = ultimate_read_record_reply(client.perform(request));
            if (!data.ok()) return data.error();
            const auto pointer = nlohmann::json::json_pointer("/User Interface Settings/Interface Type/current");
            // Looking the pointer up without the contains test would add a null member to the
            // object when it is absent. A missing setting gives a null pointer here and ends at
            // the message below.
            const nlohmann::json* current = data->contains(pointer) ? &(*data)[pointer] : nullptr;
            // Pausing depends on the interface type: the overlay gets a space key through
            // send_key, while "Freeze" gets a press of the menu button.
            if (current && *current == "Overlay on HDMI") return send_key(client, "space");
            if (current && *current == "Freeze") {
                auto r = ultimate_put_command(client, "machine:menu_button", false);
                if (!r.ok()) return r.error();
                return {};
            }
            return msg("The Ultimate did not report a supported menu interface type.");
        }
        case SidControl::Stop: {
            auto r = ultimate_put_command(client, "machine:reset", false);
            if (!r.ok()) return r.error();
            // Cleared only once the reset was accepted. After a failed reset the flag stays set,
            // so Stop can be tried again.
            client.sid_loaded() = false;
            return {};
        }
    }
    return {};
}

bool ultimate_valid_image_path(std::string_view path) {
    if (path.empty() || path.front() != '/') return false;
    std::string_view rest = path.substr(1);
    // Walks the components after the leading slash: "/a/b.d64" is checked as "a", then "b.d64".
    // Without a further slash, substr takes the whole remainder and the loop ends after it.
    for (;;) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (!check_remote_name(part).ok()) return false;
        if (part.find_first_of("*?") != std::string_view::npos) return false;
        // back() needs a non-empty part, so this relies on the name check above having refused the
        // empty one that "//" or a trailing slash gives.
        if (part.back() == ' ' || part.back() == '.') return false;
        if (slash == std::string_view::npos) break;
        rest = rest.substr(slash + 1);
    }
    return ultimate_media_kind(path) == UltimateMediaKind::DiskImage;
}

}  // namespace varnwick
