#pragma once
// Opening Pack ("Create ZIP archive…" and its 7z and tar.gz twins): the
// proposed archive path, and the "Where" row of the name dialog that moves
// the archive between this panel's folder and the other panel's.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/container_kind.hpp"

namespace varnwick {

struct App;
struct CommandScope;

struct PackProposal {
    std::vector<std::string> sources;
    bool single_source_is_folder = false;
    std::string tab_title;
    std::string folder;                       // the active tab's folder
    std::optional<std::string> other_folder;  // a local folder in the other pane
    bool zip_here = false;                    // the last choice was this panel
};

// The archive's path as first shown: the source's name (without its last
// extension for a file) or the tab's title for several, in the other
// panel's folder unless the last choice was this panel.
std::string pack_proposed_path(const PackProposal& proposal, ArchiveFormat format);

// The text naming the same file in `folder`: its last component joined to it.
std::string path_text_in_folder(std::string_view text, std::string_view folder);

// Opens the name dialog for packing the scope's targets ("Nothing selected"
// when there are none).
void open_pack_dialog(App& app, const CommandScope& scope, ArchiveFormat format);

// The "Where" row under the field: highlights the panel whose folder the
// text names; a click moves the text to that folder and remembers the choice.
void pack_destination_choice(std::string& text, const std::string& folder, const std::string& other_folder);

}  // namespace varnwick
