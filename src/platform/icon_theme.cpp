/*
 * Finds icon files in installed themes and turns them into square RGBA pictures. On the lookup
 * side, a file name or its first bytes give a MIME type, the type gives a list of icon names from
 * specific to general, and an IconThemeChain looks those names up through the theme, its parents,
 * hicolor and the pixmaps folders. On the picture side, icon_picture_load reads a file and sends
 * it to the SVG, ICO or raster decoder. The order of the base folders matters, since theme
 * descriptions are taken in that order.
 */
#include "platform/icon_theme.hpp"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/svg_picture.hpp"

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_NO_STDIO
#include <stb_image.h>
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>

namespace varnwick {
namespace {

// Takes the variable only when it holds an absolute path; unset, empty and relative values give
// the fallback.
std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return v && *v == '/' ? std::string(v) : fallback;
}

std::string home_dir() {
    const char* h = std::getenv("HOME");
    return h && *h == '/' ? std::string(h) : std::string();
}

bool is_dir(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// stat follows links, so a theme icon that is a link to another icon counts as a file, while a
// dangling link does not.
bool is_file(const std::string& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Changes the bytes A to Z and leaves the rest alone, so UTF-8 names stay intact and the locale
// has no influence.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Carriage return is among the trimmed characters, so files with CRLF line ends parse the same
// way.
std::string trim(std::string s) {
    const auto b = s.find_first_not_of(" \t\r");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Parts are trimmed and blank ones dropped: "16x16/apps, ,22x22/apps," gives two parts.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string part;
    std::istringstream in(s);
    while (std::getline(in, part, sep))
        if (!(part = trim(part)).empty()) out.push_back(part);
    return out;
}

// The sections and keys of an index.theme file.
using IniFile = std::map<std::string, std::map<std::string, std::string>>;
// A key given twice in a section keeps its last value, and a file that cannot be opened gives an
// empty map. The line is cut at the first "=", so a value may contain more of them.
IniFile read_ini(const std::string& path) {
    IniFile ini;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        ini[section][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return ini;
}

// The fallback stands for a missing key. A value that is present but not a number comes out of
// atoi as 0.
int to_int(const std::map<std::string, std::string>& keys, const char* key, int fallback) {
    const auto it = keys.find(key);
    if (it == keys.end()) return fallback;
    return std::atoi(it->second.c_str());
}

// How far a theme folder is from the wanted size, 0 being a fit. For 48, a Fixed folder of 32
// gives 16 and a Scalable one from 16 to 256 gives 0. A Threshold folder of size 48 with threshold
// 2 fits 46 to 50; with min_size left at its default of 48, a wanted size of 44 gives 4.
int size_distance(const IconThemeDir& d, int size) {
    switch (d.kind) {
        case IconThemeDir::Kind::Fixed:
            return std::abs(d.size - size);
        case IconThemeDir::Kind::Scalable:
            if (size < d.min_size) return d.min_size - size;
            if (size > d.max_size) return size - d.max_size;
            return 0;
        case IconThemeDir::Kind::Threshold:
            if (size < d.size - d.threshold) return d.min_size - size;
            if (size > d.size + d.threshold) return size - d.max_size;
            return 0;
    }
    return 0;
}

// A theme may be spread over several base folders. Each one that has it adds a root, but the
// folder list comes from the first index.theme that yields usable entries. Without a root or
// without such entries there is no theme.
std::optional<IconThemeInfo> load_theme(const std::vector<std::string>& icon_dirs, const std::string& name) {
    IconThemeInfo info;
    info.name = name;
    for (const auto& base : icon_dirs) {
        const std::string root = base + "/" + name;
        if (!is_dir(root)) continue;
        info.roots.push_back(root);
        // The description is already known, so this base folder contributes its root and nothing
        // else.
        if (!info.dirs.empty()) continue;
        const std::string index = root + "/index.theme";
        if (!is_file(index)) continue;
        const IniFile ini = read_ini(index);
        const auto head = ini.find("Icon Theme");
        if (head == ini.end()) continue;
        const auto dirs = head->second.find("Directories");
        if (dirs == head->second.end()) continue;
        std::vector<std::string> subdirs = split(dirs->second, ',');
        if (auto scaled = head->second.find("ScaledDirectories"); scaled != head->second.end())
            for (auto& s : split(scaled->second, ',')) subdirs.push_back(s);
        for (const auto& sub : subdirs) {
            const auto sec = ini.find(sub);
            // A folder that is listed but has no section of its own has no known size and is left
            // out.
            if (sec == ini.end()) continue;
            IconThemeDir d;
            d.subdir = sub;
            d.size = to_int(sec->second, "Size", 0);
            // Folders drawn for a scaled display are dropped here, including those that came in
            // through ScaledDirectories; a missing Scale counts as 1.
            if (to_int(sec->second, "Scale", 1) != 1) continue;
            // The size must be read before this, because it is the default for both ends of the
            // range.
            d.min_size = to_int(sec->second, "MinSize", d.size);
            d.max_size = to_int(sec->second, "MaxSize", d.size);
            d.threshold = to_int(sec->second, "Threshold", 2);
            if (auto ctx = sec->second.find("Context"); ctx != sec->second.end()) d.context = ctx->second;
            const auto type = sec->second.find("Type");
            // A missing or unknown Type is treated as Threshold.
            const std::string t = type == sec->second.end() ? "Threshold" : type->second;
            d.kind = t == "Fixed"      ? IconThemeDir::Kind::Fixed
                     : t == "Scalable" ? IconThemeDir::Kind::Scalable
                                       : IconThemeDir::Kind::Threshold;
            info.dirs.push_back(std::move(d));
        }
        if (auto inh = head->second.find("Inherits"); inh != head->second.end())
            info.inherits = split(inh->second, ',');
    }
    if (info.roots.empty() || info.dirs.empty()) return std::nullopt;
    return info;
}

// O_NONBLOCK keeps the open from hanging on a FIFO, and checking the open descriptor rather than
// the path means the file tested is the file read. The 16 MiB limit also keeps the length within
// the int that decode_raster passes on.
Result<std::vector<std::uint8_t>, std::string> read_small_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::string(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 16 * 1024 * 1024) {
        ::close(fd);
        return std::string("not a regular file of at most 16 MiB");
    }
    // The length is fixed here: a file that grows meanwhile is read up to this size, and one that
    // shrinks ends as a short read.
    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The reason is put into words before close, which may change errno.
            const std::string e = n < 0 ? std::strerror(errno) : "short read";
            ::close(fd);
            return e;
        }
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return data;
}

// The top byte is widened to unsigned before the shift, because shifting it as an int could reach
// the sign bit. The bytes 28 00 00 00 in hex give 40.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

Result<IconPicture, std::string> decode_raster(const std::vector<std::uint8_t>& data, unsigned side) {
    int w = 0, h = 0, n = 0;
    // The final 4 asks for RGBA whatever the file holds, so the buffer has w * h * 4 bytes even
    // for a grey or palette picture.
    stbi_uc* px = stbi_load_from_memory(data.data(), static_cast<int>(data.size()), &w, &h, &n, 4);
    if (!px) return std::string(stbi_failure_reason() ? stbi_failure_reason() : "unknown image format");
    std::vector<std::uint8_t> rgba(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    stbi_image_free(px);
    // A side of 0 means the picture's own size: 48 by 32 gives a square of 48.
    if (side == 0) side = static_cast<unsigned>(std::max(w, h));
    return picture_fit_square(rgba, static_cast<unsigned>(w), static_cast<unsigned>(h), side);
}

Result<IconPicture, std::string> render_svg(const std::vector<std::uint8_t>& data, unsigned side) {
    // These two bytes begin a gzip stream, which is told apart here so that the caller gets a
    // clear reason.
    if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B) return std::string("compressed SVG is not read");
    auto drawn = render_svg_picture(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), side, side);
    if (!drawn.ok()) return drawn.error();
    return IconPicture{side, std::move(drawn->rgba)};
}

}  // namespace

// The user's data folder comes first, then the system ones in their given order; the standard pair
// is used when XDG_DATA_DIRS yields no parts. Relative entries are skipped.
std::vector<std::string> xdg_data_dirs() {
    std::vector<std::string> out;
    const std::string home = home_dir();
    out.push_back(env_or("XDG_DATA_HOME", home.empty() ? std::string() : home + "/.local/share"));
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::vector<std::string> rest = dirs && *dirs ? split(dirs, ':') : std::vector<std::string>{};
    if (rest.empty()) rest = {"/usr/local/share", "/usr/share"};
    for (auto& d : rest)
        if (!d.empty() && d[0] == '/') out.push_back(d);
    // Without a usable HOME or XDG_DATA_HOME the first entry is empty, and it is removed here.
    out.erase(std::remove(out.begin(), out.end(), std::string()), out.end());
    return out;
}

std::vector<std::string> icon_base_dirs() {
    std::vector<std::string> out;
    const std::string home = home_dir();
    if (!home.empty()) out.push_back(home + "/.icons");
    for (const auto& d : xdg_data_dirs()) out.push_back(d + "/icons");
    return out;
}

MimeGlobs MimeGlobs::load(const std::vector<std::string>& data_dirs) {
    MimeGlobs g;
    for (const auto& dir : data_dirs) {
        std::ifstream in(dir + "/mime/globs2");
        if (!in) continue;
        std::string line;
        while (std::getline(in, line)) {
            // A line reads weight:type:pattern with optional flags after it, such as
            // "50:image/png:*.png". Lines with fewer than three parts are skipped.
            if (line.empty() || line[0] == '#') continue;
            const auto parts = [&] {
                std::vector<std::string> v;
                std::string p;
                std::istringstream s(line);
                while (std::getline(s, p, ':')) v.push_back(p);
                return v;
            }();
            if (parts.size() < 3) continue;
            const bool cs = parts.size() > 3 && parts[3].find("cs") != std::string::npos;
            g.add(std::atoi(parts[0].c_str()), parts[1], parts[2], cs);
        }
        break;
    }
    return g;
}

// A pattern that ignores case is stored in lower case, because type_of_name matches it against the
// lowered name.
void MimeGlobs::add(int weight, std::string type, std::string glob, bool case_sensitive) {
    globs_.push_back(
        Glob{weight, std::move(type), case_sensitive ? std::move(glob) : lower_ascii(glob), case_sensitive});
}

// Tries all patterns and keeps the best. For "a.tar.gz", "*.tar.gz" beats "*.gz" at equal weight
// because it is longer; on a full tie the pattern added first stays.
std::optional<std::string> MimeGlobs::type_of_name(std::string_view name) const {
    const std::string exact(name), lower = lower_ascii(name);
    const Glob* best = nullptr;
    for (const Glob& g : globs_) {
        const std::string& subject = g.case_sensitive ? exact : lower;
        if (::fnmatch(g.pattern.c_str(), subject.c_str(), FNM_NOESCAPE) != 0) continue;
        // Higher weight wins, then the longer (more specific) pattern.
        if (!best || g.weight > best->weight || (g.weight == best->weight && g.pattern.size() > best->pattern.size()))
            best = &g;
    }
    if (!best) return std::nullopt;
    return best->type;
}

// Guesses from at most the first 512 bytes, for a file whose name tells nothing. Signatures are
// tested before the text check, since a script or the start of a PDF may hold no zero byte and
// would pass as plain text.
std::string mime_type_of_content(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return "application/octet-stream";
    // Starting from zeros matters: if fstat fails, the mode is not that of a regular file and the
    // answer below is the generic type.
    struct stat st {};
    std::uint8_t head[512];
    ssize_t n = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n <= 0) return st.st_size == 0 && S_ISREG(st.st_mode) ? "application/x-zerosize" : "application/octet-stream";
    const auto len = static_cast<std::size_t>(n);
    // The literal is in two pieces because "E" is a hex digit and would otherwise be read as part
    // of the \x7f escape.
    if (len >= 4 && std::memcmp(head,
                                "\x7f"
                                "ELF",
                                4) == 0)
        return (st.st_mode & 0111) ? "application/x-executable" : "application/x-object";
    if (len >= 2 && head[0] == '#' && head[1] == '!') return "application/x-shellscript";
    if (len >= 8 && std::memcmp(head, "\x89PNG", 4) == 0) return "image/png";
    if (len >= 3 && std::memcmp(head, "\xff\xd8\xff", 3) == 0) return "image/jpeg";
    if (len >= 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) return "application/zip";
    if (len >= 5 && std::memcmp(head, "%PDF-", 5) == 0) return "application/pdf";
    // With no signature found, a zero byte within the bytes read is what separates binary from
    // text.
    if (std::memchr(head, 0, len) == nullptr) return "text/plain";
    return "application/octet-stream";
}

// Lists names from specific to general, for find to try in order. "image/png" gives image-png,
// image-x-generic and text-x-generic; the last one ends the list for all types.
std::vector<std::string> mime_icon_names(const std::string& type) {
    std::vector<std::string> names;
    std::string icon = type;
    std::replace(icon.begin(), icon.end(), '/', '-');
    names.push_back(icon);
    const std::string media = type.substr(0, type.find('/'));
    if (type == "application/x-executable" || type == "application/x-sharedlib")
        names.push_back("application-x-executable");
    if (type == "application/x-shellscript") names.push_back("text-x-script");
    // Matching on parts of the type covers families at once: "zip" is found in application/zip and
    // in application/gzip.
    if (type.find("zip") != std::string::npos || type.find("compressed") != std::string::npos ||
        type.find("tar") != std::string::npos || type.find("7z") != std::string::npos ||
        type.find("rar") != std::string::npos)
        names.push_back("package-x-generic");
    if (media == "text" || media == "image" || media == "audio" || media == "video" || media == "font")
        names.push_back(media + "-x-generic");
    else if (media == "inode" && type == "inode/directory")
        names.push_back("folder");
    names.push_back("text-x-generic");
    return names;
}

// Walks the inheritance depth first. If A inherits B and C, and B inherits D, the order is A, B,
// D, C and then hicolor.
IconThemeChain IconThemeChain::load(const std::vector<std::string>& icon_dirs, const std::string& theme) {
    IconThemeChain chain;
    std::vector<std::string> queue{theme};
    std::set<std::string> seen;
    while (!queue.empty()) {
        const std::string name = queue.front();
        queue.erase(queue.begin());
        // The set of seen names ends inheritance loops. hicolor is held back here so that it comes
        // last even when a theme names it as a parent.
        if (name.empty() || name == "hicolor" || !seen.insert(name).second) continue;
        auto info = load_theme(icon_dirs, name);
        if (!info) continue;
        // Parents are searched after the whole chain of the theme itself.
        queue.insert(queue.begin(), info->inherits.begin(), info->inherits.end());
        // The parents must be queued before this line, which moves the theme's contents away.
        chain.themes_.push_back(std::move(*info));
    }
    if (auto hicolor = load_theme(icon_dirs, "hicolor")) chain.themes_.push_back(std::move(*hicolor));
    for (const auto& base : icon_dirs) {
        // "/usr/share/icons" gives "/usr/share/pixmaps"; a base such as "~/.icons" does not end in
        // "/icons" and adds nothing.
        const auto slash = base.rfind('/');
        if (slash != std::string::npos && base.substr(slash) == "/icons")
            chain.fallback_dirs_.push_back(base.substr(0, slash) + "/pixmaps");
    }
    return chain;
}

// Themes are the outer loop, so a general name found in the first theme wins over an exact name in
// a parent. This keeps the icons in one style as far as possible.
std::optional<std::string> IconThemeChain::find(const std::vector<std::string>& names, int size) const {
    static constexpr const char* kExtensions[] = {".png", ".svg"};
    for (const auto& theme : themes_) {
        for (const auto& name : names) {
            std::optional<std::string> best;
            int best_distance = 1 << 30;
            for (const auto& dir : theme.dirs) {
                // Doubling the distance leaves room for a tie-break of one. For 48, Fixed folders
                // of 32 and 64 are both 16 away, but they rank 33 and 32, so the larger is taken.
                const int distance = size_distance(dir, size);
                // A larger picture scaled down looks better than a smaller one scaled up.
                const int rank = distance * 2 + (dir.size < size && dir.kind == IconThemeDir::Kind::Fixed ? 1 : 0);
                // On equal rank the folder listed earlier stays, and the file checks are skipped
                // for folders that cannot win.
                if (rank >= best_distance) continue;
                for (const auto& root : theme.roots)
                    for (const char* ext : kExtensions) {
                        std::string file = root + "/" + dir.subdir + "/" + name + ext;
                        if (is_file(file)) {
                            best = std::move(file);
                            best_distance = rank;
                            break;
                        }
                    }
            }
            if (best) return best;
        }
    }
    // These folders are searched once no theme has any of the names. They have no size folders, so
    // the wanted size plays no part here.
    for (const auto& name : names)
        for (const auto& dir : fallback_dirs_)
            for (const char* ext : kExtensions)
                if (is_file(dir + "/" + name + ext)) return dir + "/" + name + ext;
    return std::nullopt;
}

// An unreadable folder gives an empty list, as the error code form of the iterator does not throw.
// Extensions match in any case, and the result is sorted because the iteration order is
// unspecified.
std::vector<std::string> icon_library_files(const std::string& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto dot = name.rfind('.');
        if (dot == std::string::npos) continue;
        const std::string ext = lower_ascii(name.substr(dot));
        if ((ext == ".png" || ext == ".svg") && is_file(it->path().string())) out.push_back(it->path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<IconLibrary> icon_libraries(const std::vector<std::string>& icon_dirs, int size) {
    // A set, so a theme present under several base folders is loaded once and the result is
    // ordered by theme name.
    std::set<std::string> names;
    for (const auto& base : icon_dirs) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec))
            if (is_file(it->path().string() + "/index.theme")) names.insert(it->path().filename().string());
    }
    std::vector<IconLibrary> out;
    for (const auto& name : names) {
        auto theme = load_theme(icon_dirs, name);
        if (!theme) continue;
        // The best folder of each context that holds icons.
        std::map<std::string, std::pair<int, std::string>> best;
        for (const auto& dir : theme->dirs) {
            if (dir.context.empty()) continue;
            // The same scale as in find, except that the extra one is added for smaller folders of
            // any kind.
            const int rank = size_distance(dir, size) * 2 + (dir.size < size ? 1 : 0);
            auto found = best.find(dir.context);
            // This comes before the folder is listed, which saves reading folders that could not
            // win.
            if (found != best.end() && found->second.first <= rank) continue;
            for (const auto& root : theme->roots) {
                const std::string folder = root + "/" + dir.subdir;
                // A folder without icons is not recorded, so a worse-ranked one of the same
                // context can still be chosen.
                if (is_dir(folder) && !icon_library_files(folder).empty()) {
                    best[dir.context] = {rank, folder};
                    break;
                }
            }
        }
        for (auto& [context, choice] : best) out.push_back(IconLibrary{name, context, choice.second});
    }
    return out;
}

// Scales the picture until its longer edge equals `side`, enlarging if needed, and centres it on a
// transparent square. 200 by 100 into 64 becomes 64 by 32 with 16 empty rows above and below.
// `rgba` must hold width * height * 4 bytes; a zero dimension gives an empty or fully transparent
// picture.
IconPicture picture_fit_square(const std::vector<std::uint8_t>& rgba, unsigned width, unsigned height, unsigned side) {
    IconPicture out{side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 4, 0)};
    if (width == 0 || height == 0 || side == 0) return out;
    const double factor = static_cast<double>(side) / std::max(width, height);
    // The lower bound keeps very thin pictures visible: 1000 by 1 into 16 would round to a height
    // of 0.
    const unsigned w2 = std::max(1u, static_cast<unsigned>(std::lround(width * factor)));
    const unsigned h2 = std::max(1u, static_cast<unsigned>(std::lround(height * factor)));
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(w2) * h2 * 4);
    // The strides of 0 mean tightly packed rows, and 4 and 3 are the channel count and the index
    // of alpha. Naming the alpha channel makes the scaler weight colours by it, so hidden colours
    // do not bleed into the edges.
    stbir_resize_uint8_srgb(rgba.data(), static_cast<int>(width), static_cast<int>(height), 0, scaled.data(),
                            static_cast<int>(w2), static_cast<int>(h2), 0, 4, 3, 0);
    const unsigned ox = (side - w2) / 2, oy = (side - h2) / 2;
    for (unsigned y = 0; y < h2; ++y)
        std::memcpy(&out.rgba[((oy + y) * side + ox) * 4], &scaled[static_cast<std::size_t>(y) * w2 * 4],
                    static_cast<std::size_t>(w2) * 4);
    return out;
}

// Picks the largest picture in the file and decodes it, either as an embedded PNG or as a BMP
// without its file header. Offsets and lengths come from the file, so they are compared with the
// data before use.
Result<IconPicture, std::string> ico_decode(const std::vector<std::uint8_t>& data) {
    if (data.size() < 6 || le16(&data[0]) != 0 || le16(&data[2]) != 1) return std::string("not an ICO file");
    const unsigned count = le16(&data[4]);
    if (count == 0) return std::string("the ICO file holds no pictures");
    // The directory has 6 bytes and then 16 per entry, so three pictures need at least 54 bytes.
    if (data.size() < 6 + static_cast<std::size_t>(count) * 16) return std::string("the ICO file is truncated");
    // The largest entry; the later one of equal size.
    unsigned best = 0, best_side = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint8_t* e = &data[6 + i * 16];
        // The width is a single byte, in which 0 stands for 256.
        const unsigned side = e[0] == 0 ? 256 : e[0];
        if (side >= best_side) {
            best = i;
            best_side = side;
        }
    }
    const std::uint8_t* e = &data[6 + best * 16];
    const std::uint32_t size = le32(e + 8), offset = le32(e + 12);
    // Testing the offset first keeps the subtraction from wrapping. At least 40 bytes are
    // required, so the header fields read below lie inside the entry.
    if (offset > data.size() || size > data.size() - offset || size < 40)
        return std::string("the ICO file is truncated");
    const std::uint8_t* p = &data[offset];
    if (std::memcmp(p, "\x89PNG", 4) == 0) {
        std::vector<std::uint8_t> png(p, p + size);
        return decode_raster(png, 0);
    }
    // A BMP entry: header, then the colour rows bottom up, then the AND mask.
    const std::uint32_t header = le32(p);
    const auto w = static_cast<std::int32_t>(le32(p + 4));
    // The height in the header counts the colour rows and the mask rows together, so 64 means a
    // picture 32 high.
    const auto h2 = static_cast<std::int32_t>(le32(p + 8));
    const unsigned bpp = le16(p + 14);
    // The upper limits keep the row and buffer sizes below small, and a height that is zero or
    // negative is refused.
    if (header < 40 || w <= 0 || w > 1024 || h2 <= 0 || h2 > 2048 || (bpp != 32 && bpp != 24))
        return std::string("unsupported ICO picture");
    const auto width = static_cast<unsigned>(w), height = static_cast<unsigned>(h2 / 2);
    // Rows are padded to a multiple of 4 bytes: 17 pixels at 24 bits take 51 bytes and are stored
    // in 52.
    const std::size_t row = ((width * bpp + 31) / 32) * 4;
    const std::size_t mask_row = ((width + 31) / 32) * 4;
    // A 24-bit picture has no other source of transparency, so its mask must be present; a 32-bit
    // one may lack it.
    const std::size_t need = header + row * height + (bpp == 24 ? mask_row * height : 0);
    if (need > size) return std::string("the ICO file is truncated");
    IconPicture pic{std::max(width, height), {}};
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    bool any_alpha = false;
    for (unsigned y = 0; y < height; ++y) {
        // The rows are stored bottom up, so y = 0 reads the last one.
        const std::uint8_t* src = p + header + row * (height - 1 - y);
        for (unsigned x = 0; x < width; ++x) {
            std::uint8_t* d = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            const std::uint8_t* s = src + x * (bpp / 8);
            // Pixels are stored as blue, green, red, hence the swapped order.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = bpp == 32 ? s[3] : 255;
            any_alpha = any_alpha || (bpp == 32 && s[3] != 0);
        }
    }
    const std::size_t mask_at = header + row * height;
    // The mask also serves a 32-bit picture whose alpha bytes are all 0, which is taken to mean
    // that alpha was not filled in.
    if ((bpp == 24 || !any_alpha) && mask_at + mask_row * height <= size)
        for (unsigned y = 0; y < height; ++y) {
            const std::uint8_t* m = p + mask_at + mask_row * (height - 1 - y);
            // A set mask bit makes the pixel transparent. The leftmost pixel is the highest bit: x
            // = 10 is bit 5 of byte 1.
            for (unsigned x = 0; x < width; ++x)
                rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = (m[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
        }
    if (width == height) {
        pic.rgba = std::move(rgba);
        return pic;
    }
    // The side equals the longer edge, so the picture is padded here and not resized.
    return picture_fit_square(rgba, width, height, pic.side);
}

// The extension, in any case, selects SVG or ICO; all other files go to the raster decoder, which
// recognises the format from the content.
Result<IconPicture, std::string> icon_picture_load(const std::string& path, unsigned side) {
    auto data = read_small_file(path);
    if (!data) return data.error();
    const std::string lower = lower_ascii(path);
    auto ends = [&](const char* ext) {
        const std::size_t n = std::strlen(ext);
        return lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    if (ends(".svg")) return render_svg(*data, side);
    if (ends(".ico")) {
        auto pic = ico_decode(*data);
        if (!pic) return pic.error();
        // ico_decode returns a square at the icon's own size, so it still has to be brought to the
        // requested one.
        return picture_fit_square(pic->rgba, pic->side, pic->side, side);
    }
    return decode_raster(*data, side);
}

}  // namespace varnwick
