#include "app/icons/icon_library.hpp"

namespace varnwick {
namespace {

constexpr std::array<LibraryIcon, 22> library{{
    {"folder", IconKind::Folder},     {"home", IconKind::Home},     {"pc", IconKind::Pc},
    {"desktop", IconKind::Desktop},   {"document", IconKind::Document}, {"download", IconKind::Download},
    {"image", IconKind::Image},       {"music", IconKind::Music},   {"video", IconKind::Video},
    {"drive", IconKind::Drive},       {"star", IconKind::Star},     {"heart", IconKind::Heart},
    {"bookmark", IconKind::Bookmark}, {"cloud", IconKind::Cloud},   {"code", IconKind::Code},
    {"work", IconKind::Work},         {"book", IconKind::Book},     {"archive", IconKind::Archive},
    {"game", IconKind::Game},         {"gear", IconKind::Gear},     {"trash", IconKind::Trash},
    {"copy", IconKind::Copy},
}};

}  // namespace

const std::array<LibraryIcon, 22>& icon_library() { return library; }

std::string_view icon_library_name(IconKind kind) {
  for (const LibraryIcon& icon : library) {
    if (icon.kind == kind) return icon.name;
  }
  return "folder";
}

IconKind icon_library_parse(std::string_view name) {
  for (const LibraryIcon& icon : library) {
    if (icon.name == name) return icon.kind;
  }
  return IconKind::Folder;
}

}  // namespace varnwick
