/*
 * Turns directory entries into files that a panel can list. Each name passes through
 * replace_unsafe and member_stem, gets the extension of its type, and is numbered if an earlier
 * member already holds it. The finished names then serve as keys: d64_find_member searches them,
 * and d64_member_entry joins them to the folder's location.
 */
#include "infra/d64/members.hpp"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "domain/file_name_check.hpp"
#include "domain/message.hpp"
#include "domain/path_text.hpp"
#include "domain/remote.hpp"
#include "domain/shared_text.hpp"
#include "domain/unicode_text.hpp"

namespace varnwick {
namespace {

bool unsafe_in_file_name(char32_t cp) {
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
    switch (cp) {
        case U'"':
        case U'*':
        case U'/':
        case U':':
        case U'<':
        case U'>':
        case U'?':
        case U'\\':
        case U'|':
            return true;
        default:
            return false;
    }
}

std::string replace_unsafe(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    std::size_t pos = 0;
    while (pos < name.size()) {
        const std::size_t start = pos;
        const auto cp = next_code_point(name, pos);
        if (cp && unsafe_in_file_name(*cp)) {
            out += '_';
        } else {
            // Copies the bytes just read unchanged, even where next_code_point gave no value; the
            // loop relies on that call to advance `pos`.
            out.append(name.substr(start, pos - start));
        }
    }
    return out;
}

// The stem of a member's file name: its own ".prg" (any case) is not doubled,
// trailing dots and spaces go, and nothing left becomes "unnamed".
std::string member_stem(std::string name, std::string_view ext) {
    const auto dot = name.rfind('.');
    // A PRG named "GAME.PRG" becomes "GAME", while a PRG named "GAME.SEQ" keeps its suffix and is
    // listed as "GAME.SEQ.prg".
    if (dot != std::string::npos && ascii_equal_ignore_case(std::string_view(name).substr(dot + 1), ext)) {
        name.resize(dot);
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty()) name = "unnamed";
    // Tested with the extension attached and after the "unnamed" step, so the check sees the name
    // as it would be listed.
    if (check_file_name(fmt::format("{}.{}", name, ext))) name.insert(0, "_");
    return name;
}

}  // namespace

Result<std::vector<D64Member>> d64_members(const std::vector<D64DirEntry>& entries, const CancelFlag* cancel) {
    std::vector<D64Member> members;
    members.reserve(entries.size());
    std::unordered_set<std::string> taken;
    std::unordered_map<std::string, unsigned> counters;  // by lower-case stem
    for (const auto& entry : entries) {
        if (cancel && cancel->is_cancelled()) return Error(ErrorKind::Interrupted, "");
        const std::string_view ext = cbm_file_type_extension(entry.file_type);
        const std::string stem = member_stem(replace_unsafe(entry.name), ext);
        std::string file_name = fmt::format("{}.{}", stem, ext);
        std::string lower = full_lower(file_name);
        if (taken.count(lower)) {
            // The counter belongs to the stem, whatever the extension, and is kept between
            // entries: three PRG files "GAME" become "GAME.prg", "GAME (2).prg" and "GAME
            // (3).prg". The loop is needed because an earlier entry may itself be named "GAME
            // (2)".
            unsigned& counter = counters.try_emplace(full_lower(stem), 2).first->second;
            do {
                file_name = fmt::format("{} ({}).{}", stem, counter++, ext);
                lower = full_lower(file_name);
            } while (taken.count(lower));
        }
        taken.insert(std::move(lower));
        members.push_back({std::move(file_name), entry});
    }
    return members;
}

Result<const D64Member*> d64_find_member(const std::vector<D64Member>& members, std::string_view name) {
    for (const auto& m : members) {
        // The pointer leads into `members`, so it holds only while that vector is alive and
        // unchanged.
        if (paths_equal(m.file_name, name)) return &m;
    }
    return Error(ErrorKind::NotFound, msg("Archive member not found"));
}

EntryInfo d64_member_entry_info(const D64Member& member) {
    EntryInfo info;
    info.attributes = "R";
    info.size = member.entry.size.value_or(0);
    return info;
}

FileEntry d64_member_entry(const D64Member& member, std::string_view folder_path) {
    // Addresses of images on servers join by their own form, whatever the name holds.
    std::string os_name = is_ftp_disk_image_location(folder_path)
                              ? disk_image_member_location(folder_path, member.file_name)
                              : path_join(folder_path, member.file_name);
    FileEntry e =
        entry_from_info(member.file_name, member.file_name, std::move(os_name), d64_member_entry_info(member));
    // A missing size means that no sound chain was found, so it also selects the unavailable text.
    e.type_text = shared_text(member.entry.size ? fmt::format("C64 {}", member.entry.type_text)
                                                : unavailable_c64_type_text(member.entry.type_text));
    return e;
}

}  // namespace varnwick
