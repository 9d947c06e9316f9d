/*
 * Offers the favourites' icon table as glyph kinds. The table is converted at compile time, and
 * the name functions pass the kind's number to the settings' own lookups. The plain casts between
 * the two are right only while both sides use the same numbers, which the assertion below
 * enforces.
 */
#include "app/icons/icon_library.hpp"

#include <cstdint>

namespace varnwick {
namespace {

// A favourite's stored icon value is the glyph kind's value.
constexpr bool same(IconKind kind, std::uint8_t icon) { return static_cast<std::uint8_t>(kind) == icon; }
// Moving one of these kinds in the enum stops the build here instead of changing the icons of
// saved favourites. Only the listed pairs are compared, so a new library icon needs its own line.
static_assert(same(IconKind::Folder, place_icon::folder) && same(IconKind::Home, place_icon::home) &&
                  same(IconKind::Pc, place_icon::pc) && same(IconKind::Desktop, place_icon::desktop) &&
                  same(IconKind::Document, place_icon::document) && same(IconKind::Download, place_icon::download) &&
                  same(IconKind::Image, place_icon::image) && same(IconKind::Music, place_icon::music) &&
                  same(IconKind::Video, place_icon::video) && same(IconKind::Drive, place_icon::drive) &&
                  same(IconKind::Star, place_icon::star) && same(IconKind::Heart, place_icon::heart) &&
                  same(IconKind::Bookmark, place_icon::bookmark) && same(IconKind::Cloud, place_icon::cloud) &&
                  same(IconKind::Code, place_icon::code) && same(IconKind::Work, place_icon::work) &&
                  same(IconKind::Book, place_icon::book) && same(IconKind::Archive, place_icon::archive) &&
                  same(IconKind::Game, place_icon::game) && same(IconKind::Gear, place_icon::gear) &&
                  same(IconKind::Trash, place_icon::trash) && same(IconKind::Copy, place_icon::copy),
              "the favourites' icon values must be the glyph kinds");

// Keeps the order and size of the settings' table, so an index means the same icon in both.
constexpr std::array<LibraryIcon, place_icon_library.size()> as_kinds() {
    std::array<LibraryIcon, place_icon_library.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = LibraryIcon{place_icon_library[i].name, static_cast<IconKind>(place_icon_library[i].icon)};
    }
    return out;
}

// Has static storage, so the reference that icon_library returns stays valid for the whole run.
constexpr auto library = as_kinds();

}  // namespace

const std::array<LibraryIcon, place_icon_library.size()>& icon_library() { return library; }

std::string_view icon_library_name(IconKind kind) { return place_icon_name(static_cast<std::uint8_t>(kind)); }

IconKind icon_library_parse(std::string_view name) { return static_cast<IconKind>(place_icon_from_name(name)); }

}  // namespace varnwick
