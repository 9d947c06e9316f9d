/*
 * Gets the desktop's icons onto file rows without making a frame wait for the disk. A key made
 * from the entry is looked up in a map; on a miss it goes over a channel to a worker, which finds
 * and decodes the picture and asks for a repaint. The next frame start turns the answers into
 * textures. Maps, queue and textures are touched only from the thread that calls the cache, so
 * they have no lock. In a frame, file_icons_frame must come before file_icon_draw, which reads the
 * pointer it sets.
 */
#include "app/icons/file_icon_cache.hpp"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/worker.hpp"
#include "domain/path_text.hpp"

namespace varnwick {
namespace {

// Borrowed pointer; the cache belongs to the unique_ptr given to file_icons_frame. It must be
// cleared before that cache is destroyed if rows may still be drawn.
FileIconCache*& frame_cache() {
    static FileIconCache* cache = nullptr;
    return cache;
}

// The Icon= line of a desktop entry's main group.
std::optional<std::string> desktop_entry_icon(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    bool main_group = false;
    // The cap bounds the work on a huge file. A file that can't be opened fails the first getline
    // and gives no icon.
    for (int lines = 0; lines < 400 && std::getline(in, line); ++lines) {
        if (!line.empty() && line[0] == '[') {
            // Another group header switches this off again, so the Icon= line of an action group
            // is not taken for the entry's own.
            main_group = line.rfind("[Desktop Entry]", 0) == 0;
            continue;
        }
        // A bare "Icon=" has size 5 and is passed over; "Icon=editor" gives "editor".
        if (main_group && line.rfind("Icon=", 0) == 0 && line.size() > 5) return line.substr(5);
    }
    return std::nullopt;
}

// The icon theme the desktop chose (GTK's settings), else empty.
std::string desktop_icon_theme() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    // A relative XDG_CONFIG_HOME counts as unset, and HOME must be absolute as well.
    std::string dir = config && *config == '/' ? config : (home && *home == '/' ? std::string(home) + "/.config" : "");
    if (dir.empty()) return {};
    std::ifstream in(dir + "/gtk-3.0/settings.ini");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("gtk-icon-theme-name", 0) != 0) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string v = line.substr(eq + 1);
        v.erase(0, v.find_first_not_of(" \t\""));
        // With nothing but blanks left, the search gives npos, and npos + 1 wraps to 0, so the
        // whole value is erased rather than an exception thrown.
        v.erase(v.find_last_not_of(" \t\"\r") + 1);
        return v;
    }
    return {};
}

struct DesktopIcons {
    MimeGlobs globs;
    IconThemeChain themes;
};

}  // namespace

// Files with an extension share one key, so a.txt and b.txt cost one lookup and one texture.
// Launchers and files without an extension are keyed by path, since their icon depends on the
// single file.
FileIconKey file_icon_key(const FileEntry& e) {
    if (e.is_dir) return {FileIconKey::Kind::Folder, {}};
    if (e.extension.empty() || e.extension == "desktop") return {FileIconKey::Kind::File, e.os_name};
    return {FileIconKey::Kind::Type, e.extension};
}

FileIconLookup desktop_icon_lookup(const std::string& theme, unsigned side) {
    // Loaded on the worker at its first request, never on the interface thread.
    auto state = std::make_shared<std::optional<DesktopIcons>>();
    // Copies of this function share the loaded state through the pointer. Nothing guards it, so
    // calls must not overlap.
    return [state, theme, side](const FileIconKey& key) -> std::optional<IconPicture> {
        if (!*state) {
            std::string name = theme.empty() ? desktop_icon_theme() : theme;
            if (name.empty()) name = "Adwaita";
            IconThemeChain themes = IconThemeChain::load(icon_base_dirs(), name);
            // A theme that is missing (only hicolor found) falls back to Adwaita.
            if (name != "Adwaita" && themes.themes().size() < 2)
                themes = IconThemeChain::load(icon_base_dirs(), "Adwaita");
            state->emplace(DesktopIcons{MimeGlobs::load(xdg_data_dirs()), std::move(themes)});
        }
        const DesktopIcons& d = **state;
        std::vector<std::string> names;
        switch (key.kind) {
            case FileIconKey::Kind::Folder:
                names = {"folder"};
                break;
            case FileIconKey::Kind::Type:
                // The globs match whole names, so one is made up: "txt" is asked as "file.txt".
                // The content can't help here, because the key stands for many files.
                names = mime_icon_names(d.globs.type_of_name("file." + key.text).value_or("application/octet-stream"));
                break;
            case FileIconKey::Kind::File: {
                const std::string name(path_file_name(key.text).value_or(key.text));
                if (name.size() > 8 && name.compare(name.size() - 8, 8, ".desktop") == 0) {
                    if (auto icon = desktop_entry_icon(key.text)) {
                        // An absolute path is loaded directly, past the theme. If that fails, the
                        // search by name below still runs.
                        if (!icon->empty() && (*icon)[0] == '/') {
                            auto pic = icon_picture_load(*icon, side);
                            if (pic) return std::move(pic).value();
                        }
                        names.push_back(*icon);
                    }
                    names.push_back("application-x-executable");
                    break;
                }
                const auto by_name = d.globs.type_of_name(name);
                // The content is examined only when no glob knows the name.
                names = mime_icon_names(by_name ? *by_name : mime_type_of_content(key.text));
                break;
            }
        }
        const auto file = d.themes.find(names, static_cast<int>(side));
        if (!file) return std::nullopt;
        auto pic = icon_picture_load(*file, side);
        if (!pic) return std::nullopt;
        return std::move(pic).value();
    };
}

FileIconCache::FileIconCache(FileIconLookup lookup, RepaintNotifier repaint) {
    auto requests = make_channel<FileIconKey>();
    auto replies = make_channel<Reply>();
    requests_ = std::move(requests.sender);
    replies_ = std::move(replies.receiver);
    // The worker owns its channel ends; the cache going away closes its requests.
    struct Ends {
        Receiver<FileIconKey> in;
        Sender<Reply> out;
    };
    auto ends = std::make_shared<Ends>(Ends{std::move(requests.receiver), std::move(replies.sender)});
    auto worker =
        spawn_worker("file-icons", kDefaultWorkerStack, [ends, lookup = std::move(lookup), repaint]() mutable {
            auto& in = ends->in;
            auto& out = ends->out;
            FileIconKey key;
            while (in.recv(key) == RecvStatus::Value) {
                std::optional<IconPicture> picture;
                try {
                    picture = lookup(key);
                } catch (...) {
                    picture.reset();  // a broken file counts as one without an icon
                }
                // A failed send means nobody takes replies any more, so the worker ends.
                if (!out.send(Reply{std::move(key), std::move(picture)})) break;
                // Asked for after the send, so that the frame it wakes finds the reply waiting.
                repaint.request();
            }
            ends.reset();
        });
    // Without a worker no reply ever arrives: get keeps returning null and the callers keep their
    // own glyphs.
    if (worker.ok()) worker_ = std::move(worker).value();
}

FileIconCache::~FileIconCache() {
    // The channel has to close before the join, or the worker would stay in recv and the join
    // would never return.
    requests_ = Sender<FileIconKey>{};  // the worker's recv sees the channel closed
    if (worker_.joinable()) worker_.join();
    for (auto& [key, texture] : icons_) texture_destroy(texture);
    for (ImTextureID t : retired_) texture_destroy(t);
}

void FileIconCache::store(Reply reply) {
    pending_.erase(reply.key);
    // A missing picture is stored as null, so a key without an icon is remembered and not asked
    // for again.
    ImTextureID texture = reply.picture ? texture_create(reply.picture->rgba.data(), reply.picture->side) : nullptr;
    if (auto it = icons_.find(reply.key); it != icons_.end()) {
        if (it->second) retired_.push_back(it->second);
        it->second = texture;
        return;
    }
    // Eviction goes by age of arrival, not by last use. At 2048 icons the oldest leaves before the
    // new one enters; if a row needs it again, get requests it anew.
    while (icons_.size() >= kMaxIcons && !order_.empty()) {
        auto old = icons_.find(order_.front());
        order_.pop_front();
        if (old == icons_.end()) continue;
        if (old->second) retired_.push_back(old->second);
        icons_.erase(old);
    }
    // Copied here first, because the next line moves the key away.
    order_.push_back(reply.key);
    icons_.emplace(std::move(reply.key), texture);
}

void FileIconCache::frame_start() {
    // Must precede the replies: store may retire further textures, and those have to last until
    // the next call.
    for (ImTextureID t : retired_) texture_destroy(t);
    retired_.clear();
    Reply reply;
    while (replies_.try_recv(reply) == RecvStatus::Value) store(std::move(reply));
}

ImTextureID FileIconCache::get(const FileIconKey& key) {
    if (auto it = icons_.find(key); it != icons_.end()) return it->second;
    // A key becomes pending only once it is sent. When 128 are waiting, the request is dropped and
    // made again by a later frame that draws the entry.
    if (pending_.size() < kMaxPending && !pending_.count(key) && requests_.send(key)) pending_.insert(key);
    return nullptr;
}

void set_frame_file_icons(FileIconCache* cache) { frame_cache() = cache; }

void file_icons_frame(std::unique_ptr<FileIconCache>& cache, bool on, const RepaintNotifier& repaint) {
    if (on && !cache) cache = std::make_unique<FileIconCache>(desktop_icon_lookup({}, 48), repaint);
    if (on) cache->frame_start();
    // Switching icons off only withdraws the pointer; the cache keeps its textures and worker for
    // when they are switched on again.
    set_frame_file_icons(on ? cache.get() : nullptr);
}

bool file_icon_draw(ImDrawList* dl, ImVec2 min, ImVec2 max, const FileEntry& entry) {
    FileIconCache* cache = frame_cache();
    if (!cache || entry.is_parent || entry.not_selectable) return false;
    ImTextureID t = cache->get(file_icon_key(entry));
    if (!t) return false;
    dl->AddImage(t, min, max);
    return true;
}

}  // namespace varnwick
