#include "core/job.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "domain/language.hpp"

namespace varnwick {
namespace {

enum class PathForm { Posix, Windows, Url, Relative };

// A path cut into its root (kept as written) and its components.
struct PathParts {
    PathForm form = PathForm::Relative;
    std::string_view root;
    std::vector<std::string_view> components;
};

bool is_sep(PathForm form, char c) {
    return c == '/' || (form != PathForm::Posix && c == '\\');
}

PathParts split_path(std::string_view p) {
    PathParts parts;
    std::size_t root_len = 0;
    std::size_t scheme = p.find("://");
    bool scheme_ok = scheme != std::string_view::npos && scheme > 0 &&
                     std::all_of(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(scheme),
                                 [](char c) {
                                     return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                            (c >= '0' && c <= '9') || c == '+' || c == '-' ||
                                            c == '.';
                                 });
    if (scheme_ok) {
        parts.form = PathForm::Url;
        std::size_t slash = p.find_first_of("/\\", scheme + 3);
        root_len = slash == std::string_view::npos ? p.size() : slash;
    } else if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
        // \\server\share is the root of a UNC path.
        parts.form = PathForm::Windows;
        std::size_t server_end = p.find_first_of("/\\", 2);
        if (server_end == std::string_view::npos) {
            root_len = p.size();
        } else {
            std::size_t share_end = p.find_first_of("/\\", server_end + 1);
            root_len = share_end == std::string_view::npos ? p.size() : share_end;
        }
    } else if (!p.empty() && p[0] == '/') {
        parts.form = PathForm::Posix;
        root_len = 1;
    } else if (p.size() >= 2 && p[1] == ':' &&
               ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
        parts.form = PathForm::Windows;
        root_len = p.size() >= 3 && (p[2] == '\\' || p[2] == '/') ? 3 : 2;
    }
    parts.root = p.substr(0, root_len);
    std::size_t i = root_len;
    while (i < p.size()) {
        std::size_t j = i;
        while (j < p.size() && !is_sep(parts.form, p[j])) ++j;
        std::string_view c = p.substr(i, j - i);
        if (!c.empty() && c != ".") parts.components.push_back(c);
        i = j + 1;
    }
    return parts;
}

char separator(PathForm form) { return form == PathForm::Windows ? '\\' : '/'; }

std::string display_of(const std::string& path) { return path_display_name(path); }

std::string fmt1(std::string_view pattern, const std::string& a) {
    return fmt::format(fmt::runtime(pattern), a);
}
std::string fmt2(std::string_view pattern, const std::string& a, const std::string& b) {
    return fmt::format(fmt::runtime(pattern), a, b);
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string image_format_label(const ConvertSettings& s) {
    static constexpr std::string_view kNames[] = {"JPEG", "PNG", "WebP", "AVIF", "BMP",
                                                  "TIFF", "GIF", "ICO",  "TGA",  "QOI"};
    std::string name(kNames[static_cast<std::size_t>(s.format)]);
    if (s.format == ImageFormat::WebP && s.lossless) {
        return name + std::string(tr(" lossless", " без потерь"));
    }
    if (s.format == ImageFormat::Jpeg || s.format == ImageFormat::WebP ||
        s.format == ImageFormat::Avif) {
        return fmt::format("{} {}%", name, std::clamp(s.quality, 1, 100));
    }
    return name;
}

std::string path_display_name(std::string_view path) {
    PathParts parts = split_path(path);
    if (parts.components.empty()) return std::string(path);
    return std::string(parts.components.back());
}

std::string job_item_count_text(const std::vector<std::string>& paths) {
    if (paths.size() == 1) return "«" + path_display_name(paths.front()) + "»";
    const std::uint64_t n = paths.size();
    return fmt::format("{} {}", n, plural(n, "item", "items", "элемент", "элемента", "элементов"));
}

std::optional<std::string> job_path_parent(std::string_view path) {
    PathParts parts = split_path(path);
    if (parts.components.empty()) return std::nullopt;
    std::string out(parts.root);
    if (parts.components.size() == 1) {
        if (out.empty()) return std::nullopt;
        if (parts.form == PathForm::Url) out += '/';
        if (parts.form == PathForm::Windows && out.size() == 2 && out[1] == ':') out += '\\';
        return out;
    }
    const char sep = separator(parts.form);
    for (std::size_t i = 0; i + 1 < parts.components.size(); ++i) {
        if (!out.empty() && out.back() != '/' && out.back() != '\\') out += sep;
        out += parts.components[i];
    }
    return out;
}

bool job_paths_equal(std::string_view a, std::string_view b) {
    if (a == b) return true;
    PathParts pa = split_path(a), pb = split_path(b);
    auto root_key = [](const PathParts& p) {
        std::string r(p.root);
        std::replace(r.begin(), r.end(), '\\', '/');
        while (r.size() > 1 && r.back() == '/') r.pop_back();
        return r;
    };
    return root_key(pa) == root_key(pb) && pa.components == pb.components;
}

bool job_path_less(std::string_view a, std::string_view b) {
    PathParts pa = split_path(a), pb = split_path(b);
    std::vector<std::string_view> ka{pa.root}, kb{pb.root};
    ka.insert(ka.end(), pa.components.begin(), pa.components.end());
    kb.insert(kb.end(), pb.components.begin(), pb.components.end());
    return std::lexicographical_compare(ka.begin(), ka.end(), kb.begin(), kb.end());
}

std::string job_describe(const JobKind& kind) {
    return std::visit(
        Overloaded{
            [](const CopyJob& j) {
                return fmt2(tr("Copying {} to “{}”", "Копирование {} в «{}»"),
                            job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const AddToArchiveJob& j) {
                return fmt2(tr("Copying {} to “{}”", "Копирование {} в «{}»"),
                            job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const MoveInArchiveJob& j) {
                return fmt2(tr("Moving {} into “{}”", "Перемещение {} в «{}»"),
                            job_item_count_text(j.members), display_of(j.destination));
            },
            [](const SaveArchiveMemberJob& j) {
                return fmt1(tr("Saving “{}” in archive", "Сохранение «{}» в архиве"),
                            display_of(j.member));
            },
            [](const NewArchiveFileJob& j) {
                return fmt1(tr("Creating archive file “{}”", "Создание файла «{}»"), j.name);
            },
            [](const NewArchiveFolderJob& j) {
                return fmt1(tr("Creating archive folder “{}”", "Создание папки «{}»"), j.name);
            },
            [](const RenameInArchiveJob& j) {
                return fmt2(tr("Renaming {} to “{}”", "Переименование {} в «{}»"),
                            display_of(j.member), j.new_name);
            },
            [](const DeleteFromArchiveJob& j) {
                return fmt2(tr("Deleting {} from “{}”", "Удаление {} из «{}»"),
                            job_item_count_text(j.members), display_of(j.archive));
            },
            [](const ImportToDiskImageJob& j) {
                return fmt2(tr("Copying {} into disk image “{}”", "Копирование {} в образ «{}»"),
                            job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const MoveJob& j) {
                return fmt2(tr("Moving {} to “{}”", "Перемещение {} в «{}»"),
                            job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const DeleteJob& j) {
                return fmt1(tr("Deleting {}", "Удаление {}"), job_item_count_text(j.paths));
            },
            [](const RecycleJob& j) {
                return fmt1(tr("To Trash: {}", "В корзину: {}"), job_item_count_text(j.paths));
            },
            [](const RestoreFromRecycleBinJob& j) {
                return fmt1(tr("Restoring {} from Trash", "Восстановление {} из корзины"),
                            job_item_count_text(j.paths));
            },
            [](const UndoMoveJob& j) {
                std::vector<std::string> moved;
                for (const auto& r : j.records) moved.push_back(r.destination);
                return fmt1(tr("Undoing move of {}", "Отмена перемещения {}"),
                            job_item_count_text(moved));
            },
            [](const PackJob& j) {
                return fmt2(tr("Packing {} to “{}”", "Архивация {} в «{}»"),
                            job_item_count_text(j.sources), display_of(j.destination));
            },
            [](const ExtractJob& j) {
                return fmt2(tr("Extracting “{}” to “{}”", "Распаковка «{}» в «{}»"),
                            display_of(j.archive), display_of(j.destination));
            },
            [](const ConvertJob& j) {
                if (j.output_folder) {
                    return fmt::format(
                        fmt::runtime(tr("Converting {} to {} → “{}”", "Конвертация {} в {} → «{}»")),
                        job_item_count_text(j.sources), image_format_label(j.settings),
                        display_of(*j.output_folder));
                }
                return fmt2(tr("Converting {} to {}", "Конвертация {} в {}"),
                            job_item_count_text(j.sources), image_format_label(j.settings));
            },
        },
        kind);
}

std::vector<std::string> job_paths(const JobKind& kind) {
    std::vector<std::string> out;
    auto add_all = [&](const std::vector<std::string>& v) { out.insert(out.end(), v.begin(), v.end()); };
    std::visit(Overloaded{
                   [&](const CopyJob& j) { add_all(j.sources); out.push_back(j.destination); },
                   [&](const AddToArchiveJob& j) { add_all(j.sources); out.push_back(j.destination); },
                   [&](const ImportToDiskImageJob& j) { add_all(j.sources); out.push_back(j.destination); },
                   [&](const MoveJob& j) { add_all(j.sources); out.push_back(j.destination); },
                   [&](const PackJob& j) { add_all(j.sources); out.push_back(j.destination); },
                   [&](const MoveInArchiveJob& j) {
                       out.push_back(j.archive);
                       out.push_back(j.destination);
                       add_all(j.members);
                   },
                   [&](const SaveArchiveMemberJob& j) {
                       out.push_back(j.member);
                       out.push_back(j.edited_copy);
                   },
                   [&](const NewArchiveFileJob& j) { out.push_back(j.archive_folder); },
                   [&](const NewArchiveFolderJob& j) { out.push_back(j.archive_folder); },
                   [&](const RenameInArchiveJob& j) {
                       out.push_back(j.archive);
                       out.push_back(j.member);
                   },
                   [&](const DeleteFromArchiveJob& j) {
                       out.push_back(j.archive);
                       add_all(j.members);
                   },
                   [&](const DeleteJob& j) { add_all(j.paths); },
                   [&](const RecycleJob& j) { add_all(j.paths); },
                   [&](const RestoreFromRecycleBinJob& j) { add_all(j.paths); },
                   [&](const UndoMoveJob& j) {
                       for (const auto& r : j.records) {
                           out.push_back(r.source);
                           out.push_back(r.destination);
                       }
                   },
                   [&](const ExtractJob& j) {
                       out.push_back(j.archive);
                       out.push_back(j.destination);
                   },
                   [&](const ConvertJob& j) {
                       add_all(j.sources);
                       if (j.output_folder) out.push_back(*j.output_folder);
                   },
               },
               kind);
    return out;
}

std::vector<std::string> job_affected_locations(const JobKind& kind, const FolderTest& is_folder) {
    std::vector<std::string> direct;
    auto parent_of = [&](const std::string& p) {
        if (auto parent = job_path_parent(p)) direct.push_back(*parent);
    };
    auto parents_of = [&](const std::vector<std::string>& v) {
        for (const auto& p : v) parent_of(p);
    };
    std::visit(Overloaded{
                   [&](const CopyJob& j) { direct.push_back(j.destination); },
                   [&](const AddToArchiveJob& j) { direct.push_back(j.destination); },
                   [&](const ImportToDiskImageJob& j) { direct.push_back(j.destination); },
                   [&](const ExtractJob& j) { direct.push_back(j.destination); },
                   [&](const MoveJob& j) {
                       parents_of(j.sources);
                       direct.push_back(j.destination);
                   },
                   [&](const MoveInArchiveJob& j) {
                       parents_of(j.members);
                       direct.push_back(j.archive);
                       direct.push_back(j.destination);
                   },
                   [&](const SaveArchiveMemberJob& j) {
                       parent_of(j.member);
                       parent_of(j.edited_copy);
                   },
                   [&](const NewArchiveFileJob& j) { direct.push_back(j.archive_folder); },
                   [&](const NewArchiveFolderJob& j) { direct.push_back(j.archive_folder); },
                   [&](const RenameInArchiveJob& j) {
                       parent_of(j.member);
                       direct.push_back(j.archive);
                   },
                   [&](const DeleteFromArchiveJob& j) {
                       parents_of(j.members);
                       direct.push_back(j.archive);
                   },
                   [&](const DeleteJob& j) { parents_of(j.paths); },
                   [&](const RecycleJob& j) { parents_of(j.paths); },
                   [&](const RestoreFromRecycleBinJob& j) { parents_of(j.paths); },
                   [&](const UndoMoveJob& j) {
                       for (const auto& r : j.records) {
                           parent_of(r.source);
                           parent_of(r.destination);
                       }
                   },
                   [&](const PackJob& j) { parent_of(j.destination); },
                   [&](const ConvertJob& j) {
                       if (j.output_folder) {
                           direct.push_back(*j.output_folder);
                           return;
                       }
                       parents_of(j.sources);
                       for (const auto& s : j.sources) {
                           if (is_folder && is_folder(s)) direct.push_back(s);
                       }
                   },
               },
               kind);
    std::vector<std::string> all = direct;
    for (const auto& d : direct) {
        if (auto parent = job_path_parent(d)) all.push_back(*parent);
    }
    std::sort(all.begin(), all.end(),
              [](const std::string& a, const std::string& b) { return job_path_less(a, b); });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const std::string& a, const std::string& b) {
                              return job_paths_equal(a, b);
                          }),
              all.end());
    return all;
}

}  // namespace varnwick
