#pragma once
// What the "New" menu makes: a folder, an empty file, or a copy of one of the
// user's templates (the files of the XDG templates folder). A new item never
// replaces anything: when its name is taken, " (2)", " (3)"… is put before
// the extension until a free name is found, and the creation itself refuses
// to replace (O_EXCL, mkdir), so a file made meanwhile by someone else is
// kept too.
#include <optional>
#include <string>
#include <vector>

#include "domain/result.hpp"

namespace varnwick::platform {

// The templates folder of "user-dirs.dirs" (XDG_TEMPLATES_DIR), else
// ~/Templates; nothing when it is set to the home folder (unused).
std::optional<std::string> templates_folder();

struct FileTemplate {
    std::string label;  // the file name without its last extension
    std::string path;
};

// The regular files of the folder (links to files count), hidden ones left
// out, sorted by label; an absent folder has none.
std::vector<FileTemplate> list_templates(const std::string& folder);

// "name (n).ext" for n >= 2; a name starting with its only dot keeps it.
std::string numbered_name(const std::string& name, unsigned n);

// Each returns the path of the item made inside `folder`.
Result<std::string> create_new_folder(const std::string& folder, const std::string& name);
Result<std::string> create_empty_file(const std::string& folder, const std::string& name);
// The copy is named as the template file.
Result<std::string> create_from_template(const std::string& folder, const std::string& template_path);

}  // namespace varnwick::platform
